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
// Time limits of the capture: each command, and all of them together.
constexpr int CAPTURE_COMMAND_MS = 5000;
constexpr int CAPTURE_TOTAL_MS = 30000;

// Runs `cmd` through the shell (`shell`, or shell_path): the title line and one
// line per output line, or the failure line when the shell cannot be started.
// A command still running after `limit_ms` is ended; its output so far is kept
// and a "timed out after N s" line closes its block.
void linux_bbbp(FILE *out, const char *name, const char *cmd, const char *err,
                int limit_ms = CAPTURE_COMMAND_MS, const char *shell = nullptr);
// Runs rows[0..count) with linux_bbbp, each for at most `command_ms` and all for
// at most `total_ms`; the rows left when the time is up get their title and a
// line saying they were not run.
void capture_run(FILE *out, const capture_row *rows, int count, int command_ms, int total_ms,
                 const char *shell = nullptr);
