// Styles and script of the HTML page, and the charting library it embeds.
#pragma once

#include <cstdio>
#include <string>

extern const char page_css[];
extern const char page_error_catcher[];
extern const char page_script[];

// Writes the charting library's styles and scripts into the page.
bool write_chart_library(FILE *out, std::string *err);
