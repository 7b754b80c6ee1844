// Recording file: naming, opening, the AAA block, header order and snapshot framing.
#pragma once

#include <cstdio>
#include <ctime>

extern const char *const month[12];

// File name by the -z, -F and default rules, for the local time `when`.
void recording_filename(char *out, size_t size, const struct tm *when);
// Opens the file or exits with 42; sets timer and fp.
void open_recording();
void write_aaa(FILE *out, int argc, char **argv, const struct tm *created);
// AAA block (unless -R), every section's header line and the configuration capture.
void write_header(FILE *out, int argc, char **argv);
void write_zzzz(FILE *out);
