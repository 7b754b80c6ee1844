// Recording file: naming, opening, the AAA block, header order and snapshot framing.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>

extern const char *const month[12];

// File name by the -z, -F and default rules, for the local time `when`; a
// `copy` above 1 gives the default name's further forms, host_YYMMDD_HHMM_2.kelp
// and on.
void recording_filename(char *out, size_t size, const struct tm *when, int copy = 1);
// Exit status of a run whose recording file could not be written.
constexpr int RECORD_WRITE_FAILED = 42;

// Opens the file or exits with 42 (never through a symbolic link; a default
// name is created new, taking the next free name); sets timer, and points fp
// at the unit being assembled.
void open_recording();
// Writes the assembled unit (the header block, a snapshot, an ERROR line) to
// the file whole. A failed or short write cuts a regular file back to the
// last whole unit, is reported on standard error and in the system log, and
// ends the run with RECORD_WRITE_FAILED after the end command. Nothing to do
// before open_recording.
void record_commit();
void write_aaa(FILE *out, int argc, char **argv, const struct tm *created);
// AAA block (unless -R), every section's header line and the configuration capture.
void write_header(FILE *out, int argc, char **argv);
void write_zzzz(FILE *out);

// A name from outside (a disk, an interface, a mount point, a process, a
// host) as written into a recording line: commas and control characters as
// '_', so no name can add a column or a line, and a leading '=' or '@' as
// '_', so no spreadsheet evaluates it as a formula. Cut to size - 1.
void csv_name(char *out, size_t size, const char *name);
std::string csv_name(const char *name);
