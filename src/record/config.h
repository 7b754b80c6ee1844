// Configuration capture of the recording file: the BBBP lines.
#pragma once

#include <cstdio>

struct capture_row {
    const char *title;
    const char *cmd;
};

extern const capture_row capture_table[];
extern const int capture_table_rows;
// The rows config_capture runs: the table above; the tests point them elsewhere.
extern const capture_row *capture_rows;
extern int capture_count;

extern const char capture_failure[];   // failure text of every row
extern int bbbp_lineno;                // running number, shared by all commands

// One line of command output as a BBBP line; its line feed and a leading
// formula character are changed in place.
void bbbp_line(FILE *out, const char *name, char *piece);
// At most 2048 pieces of at most 4095 characters from `in`, each a BBBP line.
void bbbp_copy(FILE *out, FILE *in, const char *name);
// Runs `cmd` through the shell: the title line and one line per output line,
// or the failure line when the shell cannot be started.
void linux_bbbp(FILE *out, const char *name, const char *cmd, const char *err);
