// Command line, environment and run modes.
#pragma once

#include <cstdio>

void settings_defaults();     // start values of every setting (tests reuse it)
void set_progname(const char *argv0);
void read_environment();
void find_hostname();
void set_hostname(const char *raw);   // up to the first '.'; also the run name
void parse_options(int argc, char **argv);   // getopt, then the defaults after it
void go_background(int def_loops, int def_secs);
void hint();                  // the short usage on standard output
void hint_to(FILE *out);
[[noreturn]] void help();
