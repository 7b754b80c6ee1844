// Pressure stall information of /proc/pressure: the share of time in which
// some tasks waited for a resource (some) or all of them were stalled on it
// (full), per resource; its parser, the PRESSURE line and the pad.
#pragma once

#include <cstdint>
#include <cstdio>

enum { PSI_CPU, PSI_MEMORY, PSI_IO, PSI_IRQ, PSI_RESOURCES };
enum { PSI_SOME, PSI_FULL, PSI_KINDS };

extern const char *const psi_names[PSI_RESOURCES];   // "cpu", "memory", "io", "irq"

struct psi_line {
    bool present;
    double avg10, avg60, avg300;   // percent, the kernel's running averages
    int64_t total;                 // microseconds stalled since boot
};

struct psi_stat {
    psi_line line[PSI_RESOURCES][PSI_KINDS];
    int resources;   // files read; 0: the kernel has no pressure files
};

// Shares of an interval at or above this percentage show in the warning colour.
constexpr double PSI_WARNING_SHARE = 10.0;

// The "some" and "full" lines of one pressure file into r; returns the kinds
// found. A line counts with its avg10 and total; the words may come in any order.
int psi_parse(const char *text, psi_line r[PSI_KINDS]);

// Share of the interval stalled, in percent (0 to 100): the change of total
// over secs. False when the kind is absent now; 0 without an earlier value,
// without time, or for a total that went down.
bool psi_share(const psi_line &now, const psi_line &before, double secs, double *share);

// Reads the files into *s (the held descriptors from the start); returns
// false when a file that was read before cannot be read now.
bool pressure_read(psi_stat *s);
// Closes the files and forgets which exist (tests).
void pressure_reset();

extern int first_pressure;   // the header line is still to be written
void pressure_header_line(FILE *out);
void pressure_record_line(FILE *out, const char *tag, const psi_stat &now, const psi_stat &before,
                          double secs);
