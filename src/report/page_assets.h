// Styles and script of the HTML page.
#pragma once

extern const char page_css[];
extern const char page_error_catcher[];
extern const char page_script[];
