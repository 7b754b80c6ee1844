// Partition configuration and hypervisor counters of /proc/ppc64/lparcfg.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// "int" fields take the low 32 bits of the value read; -999 = key absent.
struct lparcfg_info {
    char version_string[16];
    char serial_number[16];
    char system_type[16];
    int partition_id;
    int BoundThrds;
    int CapInc;                   // hundredths of a processor
    int64_t DisWheRotPer;
    int MinEntCap;                // hundredths of a processor
    int MinEntCapPerVP;
    int MinMem;
    int DesMem;
    int MinProcs;
    int partition_max_entitled_capacity;  // hundredths of a processor
    int system_potential_processors;
    int partition_entitled_capacity;      // hundredths of a processor
    int system_active_processors;
    int pool_capacity;
    int unallocated_capacity_weight;
    int capacity_weight;
    int capped;
    int unallocated_capacity;
    int64_t pool_idle_time;       // cumulative
    int64_t pool_idle_saved;
    int64_t pool_idle_diff;
    int pool_num_procs;
    int64_t purr;                 // cumulative, timebase ticks
    int64_t purr_saved;
    int64_t purr_diff;
    int64_t timebase;             // ticks per second; -1 = not looked up yet
    int partition_active_processors;
    int partition_potential_processors;
    int shared_processor_mode;
    int smt_mode;                 // cpus / partition_active_processors
    int cmo_enabled;
    int entitled_memory_pool_number;
    int entitled_memory_weight;
    int64_t cmo_faults;
    int64_t cmo_faults_save;
    int64_t cmo_faults_diff;
    int64_t cmo_fault_time_usec;
    int64_t cmo_fault_time_usec_save;
    int64_t cmo_fault_time_usec_diff;
    int64_t backing_memory;       // bytes
    int64_t cmo_page_size;
    int64_t entitled_memory_pool_size;
    int64_t entitled_memory_loan_request;
};

extern lparcfg_info lparcfg;

// ---- reading and parsing (parse.cpp) ----

// The lines of the last read: at most 255 entries, each a piece of at most 78
// characters of the file (a longer line goes on in the next entry), line
// ends removed. A partition with shared memory, or firmware that reports
// memory coalescing, lists over 49 keys before purr and
// shared_processor_mode, so the room is well past today's files.
constexpr int LPAR_LINES = 256;
constexpr int LPAR_WIDTH = 80;
extern char lpar_buffer[LPAR_LINES][LPAR_WIDTH];
extern int lpar_count;
extern int lparcfg_processed;   // read in this interval; cleared by switcher

void lpar_load_text(const char *text, size_t len);
// First entry that begins with key, or "".
const char *locate(const char *key);
// The number after the first "=" of locate(key): -999 without such a line,
// -2 when it has no "=", -1 when no number follows (both with a message).
int64_t read_longlong(const char *key);
// Every field of *rec from lpar_buffer, in one pass over its entries with the
// results of locate and read_longlong; the three counter pairs move on.
void lpar_parse(lparcfg_info *rec, int ncpus);
// ncpus / active, or 0 without active processors.
int smt_mode_of(int ncpus, int active);
const char *smt_text(int smt);
// "timebase : N" from the first of lines 0..n-2 beginning with "timebase"; 0 when none.
int64_t timebase_of(char *const *line, int n);
// Looks the timebase up in /proc/cpuinfo when it is still -1; 1 when it did.
int lpar_timebase();
// Processors consumed: ticks / timebase / seconds; 0.0 without a timebase or
// time, or for a counter that went down.
double lpar_per_second(int64_t ticks, int64_t timebase, double secs);
// Forgets the record, the lines and the "not available" flag (tests).
void lpar_reset();

// ---- recording lines (lpar.cpp) ----

void lpar_header_line(FILE *out);
extern int lpar_header_done;   // the LPAR header line is in the file
void lpar_record_line(FILE *out, const char *tag, const lparcfg_info &l, int ncpus, double secs);
