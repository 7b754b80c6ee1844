// Machine details: the release texts found at start and the pad drawn from the
// cached /proc files, uname and the partition record.
#pragma once

#include <cstdio>
#include <string>

#include <curses.h>
#include <sys/utsname.h>

#include "procfs/procfs.h"

constexpr int RELEASE_ENTRIES = 5;   // four are filled and shown
extern std::string easy[RELEASE_ENTRIES];          // lines of the release files
extern std::string lsb_release[RELEASE_ENTRIES];   // lines of the release tool

// The two commands find_release runs; the tests point them elsewhere.
extern const char *release_commands[2];
// Each is ended after this long, keeping the lines it gave.
constexpr int RELEASE_LIMIT_MS = 5000;

// Reads up to `max` lines into entry[0..]: pieces of at most 69 characters of
// which the last (the line feed, or the 69th character of a longer line) is
// dropped, so a longer line goes on in the next entry. Returns the entries filled.
int read_release(FILE *in, std::string entry[], int max);

// Entry 0 "not found", the others empty.
void release_reset();

// The "Linux and Processor Details" pad, rows 0 to 19.
void draw_machine(WINDOW *pad, const proc_file &version, const proc_file &cpuinfo,
                  const struct utsname &u, int active_processors, int ncpus);
