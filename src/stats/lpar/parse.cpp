// /proc/ppc64/lparcfg: reading at most once per interval, the key lookups,
// the counter pairs, the SMT mode and the timebase.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kelp/data.h"
#include "kelp/kelp.h"
#include "kelp/sections.h"
#include "procfs/procfs.h"
#include "stats/cpu/cpu.h"
#include "stats/lpar/lpar.h"

lparcfg_info lparcfg;
char lpar_buffer[LPAR_LINES][LPAR_WIDTH];
int lpar_count;
int lparcfg_processed;

static int lpar_unavailable;   // the first attempt failed: no partition, not tried again
static int lpar_tried;         // a read was attempted in this run
static int lpar_ever_read;     // a read succeeded in this run
static int lpar_result;        // of this interval's attempt

static const char lpar_file[] = "/proc/ppc64/lparcfg";

void lpar_load_text(const char *text, size_t len)
{
    // At most 78 characters a piece, the line end included, as a read of a
    // line into 79 bytes would give.
    lpar_count = 0;
    size_t at = 0;
    while (lpar_count < LPAR_LINES - 1 && at < len) {
        char *line = lpar_buffer[lpar_count];
        size_t n = 0;
        while (n < 78 && at < len) {
            char c = text[at++];
            line[n++] = c;
            if (c == '\n')
                break;
        }
        line[n] = '\0';
        size_t shown = strlen(line);
        if (shown > 0 && line[shown - 1] == '\n')
            line[shown - 1] = '\0';
        lpar_count++;
    }
}

// A key matches the whole name before "=" (or before the blank of the
// "lparcfg 1.9" line): kernels list unallocated_capacity_weight before
// unallocated_capacity, and a bare prefix match would read the weight twice.
static bool key_at(const char *line, const char *key, size_t len)
{
    if (strncmp(line, key, len) != 0)
        return false;
    char next = line[len];
    return next == '=' || next == ' ' || next == '\t' || next == '\0';
}

const char *locate(const char *key)
{
    size_t len = strlen(key);
    for (int i = 0; i < lpar_count; i++)
        if (key_at(lpar_buffer[i], key, len))
            return lpar_buffer[i];
    return "";
}

// read_longlong on a line already located for key.
static int64_t longlong_of(const char *line, const char *key)
{
    if (line[0] == '\0')
        return -999;
    const char *eq = strchr(line, '=');
    if (!eq) {
        fprintf(stderr, "read_long_long failed returned line=%s\n", line);
        return -2;
    }
    // "%lld": blanks, a sign and digits. strtoll reads the same and saturates
    // instead of overflowing.
    const char *start = eq + 1;
    char *end = nullptr;
    long long v = strtoll(start, &end, 10);
    if (end == start) {
        const char *rest = start + strspn(start, " \t\n\v\f\r");
        int result = *rest == '\0' ? -1 : 0;   // what sscanf would have returned
        fprintf(stderr, "sscanf for %s failed returned = %d line=%s\n", key, result, line);
        return -1;
    }
    return v;
}

int64_t read_longlong(const char *key)
{
    return longlong_of(locate(key), key);
}

namespace {

enum {
    K_LPARCFG, K_SERIAL, K_TYPE,
    K_PARTITION_ID, K_BOUNDTHRDS, K_CAPINC, K_DISWHEROTPER, K_MINENTCAP, K_MINENTCAPPERVP,
    K_MINMEM, K_DESMEM, K_MINPROCS, K_MAX_ENT_CAP, K_SYS_POTENTIAL, K_ENT_CAP, K_SYS_ACTIVE,
    K_POOL_CAPACITY, K_UNALLOC_WEIGHT, K_CAPACITY_WEIGHT, K_CAPPED, K_UNALLOC_CAPACITY,
    K_POOL_IDLE_TIME, K_POOL_NUM_PROCS, K_PURR, K_PART_ACTIVE, K_PART_POTENTIAL, K_SHARED_MODE,
    K_CMO_ENABLED, K_POOL_NUMBER, K_MEM_WEIGHT, K_CMO_FAULTS, K_CMO_FAULT_TIME, K_BACKING,
    K_PAGE_SIZE, K_POOL_SIZE, K_LOAN_REQUEST,
    K_COUNT
};

const char *const lpar_keys[K_COUNT] = {
    "lparcfg", "serial_number", "system_type",
    "partition_id", "BoundThrds", "CapInc", "DisWheRotPer", "MinEntCap", "MinEntCapPerVP",
    "MinMem", "DesMem", "MinProcs", "partition_max_entitled_capacity",
    "system_potential_processors", "partition_entitled_capacity", "system_active_processors",
    "pool_capacity", "unallocated_capacity_weight", "capacity_weight", "capped",
    "unallocated_capacity", "pool_idle_time", "pool_num_procs", "purr",
    "partition_active_processors", "partition_potential_processors", "shared_processor_mode",
    "cmo_enabled", "entitled_memory_pool_number", "entitled_memory_weight", "cmo_faults",
    "cmo_fault_time_usec", "backing_memory", "cmo_page_size", "entitled_memory_pool_size",
    "entitled_memory_loan_request",
};

// One pass over the entries: each key gets the first entry it names.
void locate_all(const char *at[K_COUNT])
{
    size_t len[K_COUNT];
    int left = K_COUNT;
    for (int k = 0; k < K_COUNT; k++) {
        at[k] = "";
        len[k] = strlen(lpar_keys[k]);
    }
    for (int i = 0; i < lpar_count && left > 0; i++) {
        const char *line = lpar_buffer[i];
        for (int k = 0; k < K_COUNT; k++) {
            if (at[k][0] != '\0' || line[0] != lpar_keys[k][0])
                continue;
            if (key_at(line, lpar_keys[k], len[k])) {
                at[k] = line;
                left--;
            }
        }
    }
}

// The low 32 bits, as the int fields take them.
int low32(int64_t v)
{
    return (int)(uint32_t)(uint64_t)v;
}

void move_on(int64_t v, int64_t &now, int64_t &saved, int64_t &diff)
{
    saved = now;
    now = v;
    diff = (int64_t)((uint64_t)now - (uint64_t)saved);
}

void scan_word(const char *line, const char *format, char *field)
{
    char word[LPAR_WIDTH];
    if (sscanf(line, format, word) == 1) {
        size_t n = strnlen(word, 15);   // cut to fit
        memcpy(field, word, n);
        field[n] = '\0';
    }
}

} // namespace

void lpar_parse(lparcfg_info *r, int ncpus)
{
    const char *at[K_COUNT];
    locate_all(at);
    auto value = [&](int k) { return longlong_of(at[k], lpar_keys[k]); };

    scan_word(at[K_LPARCFG], "lparcfg %79s", r->version_string);
    scan_word(at[K_SERIAL], "serial_number=%79s", r->serial_number);
    scan_word(at[K_TYPE], "system_type=%79s", r->system_type);
    r->partition_id = low32(value(K_PARTITION_ID));
    r->BoundThrds = low32(value(K_BOUNDTHRDS));
    r->CapInc = low32(value(K_CAPINC));
    r->DisWheRotPer = value(K_DISWHEROTPER);
    r->MinEntCap = low32(value(K_MINENTCAP));
    r->MinEntCapPerVP = low32(value(K_MINENTCAPPERVP));
    r->MinMem = low32(value(K_MINMEM));
    r->DesMem = low32(value(K_DESMEM));
    r->MinProcs = low32(value(K_MINPROCS));
    r->partition_max_entitled_capacity = low32(value(K_MAX_ENT_CAP));
    r->system_potential_processors = low32(value(K_SYS_POTENTIAL));
    r->partition_entitled_capacity = low32(value(K_ENT_CAP));
    r->system_active_processors = low32(value(K_SYS_ACTIVE));
    r->pool_capacity = low32(value(K_POOL_CAPACITY));
    r->unallocated_capacity_weight = low32(value(K_UNALLOC_WEIGHT));
    r->capacity_weight = low32(value(K_CAPACITY_WEIGHT));
    r->capped = low32(value(K_CAPPED));
    r->unallocated_capacity = low32(value(K_UNALLOC_CAPACITY));
    move_on(value(K_POOL_IDLE_TIME), r->pool_idle_time, r->pool_idle_saved, r->pool_idle_diff);
    r->pool_num_procs = low32(value(K_POOL_NUM_PROCS));
    move_on(value(K_PURR), r->purr, r->purr_saved, r->purr_diff);
    r->partition_active_processors = low32(value(K_PART_ACTIVE));
    r->partition_potential_processors = low32(value(K_PART_POTENTIAL));
    r->shared_processor_mode = low32(value(K_SHARED_MODE));
    r->smt_mode = smt_mode_of(ncpus, r->partition_active_processors);

    int64_t cmo = value(K_CMO_ENABLED);
    r->cmo_enabled = cmo == -999 ? 0 : low32(cmo);
    if (r->cmo_enabled) {
        r->entitled_memory_pool_number = low32(value(K_POOL_NUMBER));
        r->entitled_memory_weight = low32(value(K_MEM_WEIGHT));
        move_on(value(K_CMO_FAULTS), r->cmo_faults, r->cmo_faults_save, r->cmo_faults_diff);
        move_on(value(K_CMO_FAULT_TIME), r->cmo_fault_time_usec, r->cmo_fault_time_usec_save,
                r->cmo_fault_time_usec_diff);
        r->backing_memory = value(K_BACKING);
        r->cmo_page_size = value(K_PAGE_SIZE);
        r->entitled_memory_pool_size = value(K_POOL_SIZE);
        r->entitled_memory_loan_request = value(K_LOAN_REQUEST);
    }
}

int smt_mode_of(int ncpus, int active)
{
    return active > 0 ? ncpus / active : 0;
}

const char *smt_text(int smt)
{
    switch (smt) {
    case 1:
        return "off";
    case 2:
        return "SMT-2";
    case 4:
        return "SMT-4";
    case 8:
        return "SMT-8";
    default:
        return "unknown";
    }
}

int proc_lparcfg()
{
    if (lparcfg_processed)
        return lpar_result;
    if (lpar_unavailable)
        return 0;
    lpar_tried = 1;
    lparcfg_processed = 1;
    // Kept open and read whole (the kernel writes it in one piece), then split
    // from memory: one system call an interval.
    static kept_file file{lpar_file, -1, {}};
    static std::vector<char> text;
    size_t len = 0;
    if (!kept_read(file, text, &len, READ_ONCE)) {
        error("failed to open - /proc/ppc64/lparcfg");
        lpar_result = 0;
        if (!lpar_ever_read) {
            lpar_unavailable = 1;
            return 0;
        }
        // A partition whose file failed for a while: this interval has no
        // partition rates, and the next good read divides its changes by the
        // time since the last good one.
        lparcfg.purr_diff = lparcfg.pool_idle_diff = 0;
        lparcfg.cmo_faults_diff = lparcfg.cmo_fault_time_usec_diff = 0;
        reading_repeated(SEC_LPAR);
        return 0;
    }
    lpar_load_text(text.data(), len);
    lpar_parse(&lparcfg, cpus);
    reading_taken(SEC_LPAR);
    lpar_ever_read = 1;
    lpar_result = 1;
    return 1;
}

int lpar_available()
{
    return lpar_tried ? lpar_result : proc_lparcfg();
}

int64_t timebase_of(char *const *line, int n)
{
    for (int i = 0; i < n - 1; i++) {
        if (strncmp(line[i], "timebase", 8) != 0)
            continue;
        long long tb = 0;
        if (sscanf(line[i], "timebase : %lld", &tb) != 1)
            tb = 0;
        return tb;
    }
    return 0;
}

int lpar_timebase()
{
    if (lparcfg.timebase != -1)
        return 0;
    lparcfg.timebase = 0;
    proc_read(PROC_CPUINFO);
    lparcfg.timebase = timebase_of(proc[PROC_CPUINFO].line.data(), proc[PROC_CPUINFO].lines);
    return 1;
}

double lpar_per_second(int64_t ticks, int64_t timebase, double secs)
{
    // A counter that went down (a reset, a move to another machine) has no rate.
    if (timebase <= 0 || secs <= 0.0 || ticks < 0)
        return 0.0;
    return (double)ticks / (double)timebase / secs;
}

int smt_mode_value()
{
    return lparcfg.smt_mode;
}

int lpar_cmo_enabled()
{
    return lparcfg.cmo_enabled;
}

void lpar_loop_start()
{
    lparcfg.timebase = -1;
    // The first interval reads afresh: its changes span the time since the
    // start-up reading (the header only looks at what that reading found).
    lparcfg_processed = 0;
}

void lpar_new_interval()
{
    lparcfg_processed = 0;
}

void lpar_reset()
{
    memset(&lparcfg, 0, sizeof lparcfg);
    memset(lpar_buffer, 0, sizeof lpar_buffer);
    lpar_count = 0;
    lparcfg_processed = 0;
    lpar_unavailable = lpar_tried = lpar_ever_read = lpar_result = 0;
    lpar_header_done = 0;
}
