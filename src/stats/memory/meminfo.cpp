// /proc/meminfo: the key search, the memory and huge page pads, and the MEM,
// MEMZMS and HUGEPAGES lines.
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "kelp/data.h"
#include "kelp/kelp.h"
#include "kelp/sections.h"
#include "procfs/numbers.h"
#include "procfs/procfs.h"
#include "screen/screen.h"
#include "stats/cpu/cpu.h"
#include "stats/lpar/lpar.h"
#include "stats/memory/memory.h"
#include "stats/memory/memory_screen.h"

// Turns the cached lines of /proc/meminfo into the mem_stat of the current sample and shows it as
// pads on the screen or as lines in the recording file. proc_mem refreshes the cache, notes the
// time of the reading and has mem_parse fill p->mem, so it must run before anything is drawn or
// written. The ZMS figures come from the partition record instead, with the elapsed time of that
// record's own readings. Flags shared between calls keep the late headers to one each, and
// huge_peak carries the highest huge page use from one drawing to the next.
long huge_peak = 0;
// Stays 1 until huge_record_line has written the HUGEPAGES header in front of its first line.
int first_huge = 1;

namespace {

// One key of the file and the mem_stat member that takes its number. Without whole, a key matches
// any line it begins, so the first such line in the file counts: "Writeback" must meet its own
// line before "WritebackTmp".
struct mem_key {
    const char *key;
    size_t len;
    int64_t mem_stat::*field;
    bool whole;   // the key and its ':' (Shmem is not ShmemHugePages)
};

// sizeof counts the closing zero of the literal, hence the - 1: "Dirty" gives 5. The key must be a
// string literal, as a pointer would give the size of the pointer.
#define MEM_KEY(k, f) {k, sizeof(k) - 1, &mem_stat::f, false}
#define MEM_WHOLE(k, f) {k, sizeof(k) - 1, &mem_stat::f, true}
const mem_key mem_keys[] = {
    MEM_KEY("MemTotal", memtotal),       MEM_KEY("MemFree", memfree),
    MEM_KEY("MemShared", memshared),     MEM_KEY("Buffers", buffers),
    MEM_KEY("Cached", cached),           MEM_KEY("SwapCached", swapcached),
    MEM_KEY("Active", active),           MEM_KEY("Inactive", inactive),
    MEM_KEY("HighTotal", hightotal),     MEM_KEY("HighFree", highfree),
    MEM_KEY("LowTotal", lowtotal),       MEM_KEY("LowFree", lowfree),
    MEM_KEY("SwapTotal", swaptotal),     MEM_KEY("SwapFree", swapfree),
    MEM_KEY("Dirty", dirty),             MEM_KEY("Writeback", writeback),
    MEM_KEY("Mapped", mapped),           MEM_KEY("Slab", slab),
    MEM_KEY("Committed_AS", committed_as), MEM_KEY("PageTables", pagetables),
    MEM_KEY("HugePages_Total", hugetotal), MEM_KEY("HugePages_Free", hugefree),
    MEM_KEY("Hugepagesize", hugesize),
    // Keys of today's kernels, matched whole.
    MEM_WHOLE("MemAvailable", memavailable), MEM_WHOLE("Shmem", shmem),
    MEM_WHOLE("SReclaimable", sreclaimable), MEM_WHOLE("SUnreclaim", sunreclaim),
    MEM_WHOLE("AnonPages", anonpages),     MEM_WHOLE("KernelStack", kernelstack),
    MEM_WHOLE("CommitLimit", commitlimit),
};
#undef MEM_KEY
#undef MEM_WHOLE
constexpr int MEM_KEYS = (int)(sizeof mem_keys / sizeof mem_keys[0]);

// The number after the key: letters, ':' and the like are skipped (a blank or
// a digit ends the skip), then a decimal number as strtol reads it.
long mem_value(const char *line, size_t len)
{
    // For "MemTotal:   16384 kB" and a length of 8 this starts at the ':', which sorts just after
    // '9' and is skipped; the blank then ends the skip and 16384 is read. The cast makes bytes
    // above 127 count as large, where a signed char would be negative and end the skip.
    const char *at = line + len;
    while (*at && (unsigned char)*at > '9')
        at++;
    long long v;
    // A key without a number gives 0, which keeps it apart from the -1 of a key that was not
    // found.
    if (!scan_number(at, &v))
        return 0;
    // strtol saturates at the limits of long.
    return v > LONG_MAX ? LONG_MAX : v < LONG_MIN ? LONG_MIN : (long)v;
}

// 1536 KB gives 1.5. 1/1024 is a power of two, so multiplying by it loses nothing against a
// division.
double mb(int64_t kb)
{
    return (double)kb * (1.0 / 1024.0);
}

// Rates of the hypervisor counters; an interval of no length has none, nor
// has a counter that went down.
double per_second(double v, double secs)
{
    return secs > 0.0 && v > 0.0 ? v / secs : 0.0;
}

} // namespace

// The number of the first line that begins with key, or -1 without one. A longer name with the
// same beginning matches too, so the order of the lines decides.
long mem_search(char *const *line, int n, const char *key)
{
    size_t len = strlen(key);
    for (int i = 0; i < n; i++)
        if (strncmp(line[i], key, len) == 0)
            return mem_value(line[i], len);
    return -1;
}

// As mem_search, but the ':' must follow at once, so "Shmem" passes over "ShmemHugePages:".
// Reading line[i][len] stays inside the text: the first len characters matched, so at worst it is
// the closing zero.
long mem_search_whole(char *const *line, int n, const char *key)
{
    size_t len = strlen(key);
    for (int i = 0; i < n; i++)
        if (strncmp(line[i], key, len) == 0 && line[i][len] == ':')
            return mem_value(line[i], len);
    return -1;
}

namespace {

// The keys by their first letter, so a line is only compared with the few
// keys that can prefix it.
constexpr int MEM_PER_LETTER = 12;
// A list has room for twelve keys, and the longest, for 'S', holds seven. An index must fit a
// signed char, so mem_keys can't grow past 128 entries.
struct mem_first_letter {
    signed char key[256][MEM_PER_LETTER];   // indexes into mem_keys, -1 ends each list
};

const mem_first_letter &keys_by_letter()
{
    // Built on the first call and kept for the rest of the run, so later parses only look it up.
    static const mem_first_letter table = [] {
        mem_first_letter t;
        // Filling with -1 bytes works because each element is a single byte; a wider type would
        // need the same care with its value.
        memset(t.key, -1, sizeof t.key);
        for (int k = 0; k < MEM_KEYS; k++) {
            signed char *list = t.key[(unsigned char)mem_keys[k].key[0]];
            int j = 0;
            // Finds the first free place. The bound keeps the write inside the array, but a
            // thirteenth key of one letter would replace the twelfth.
            while (j < MEM_PER_LETTER - 1 && list[j] >= 0)
                j++;
            list[j] = (signed char)k;
        }
        return t;
    }();
    return table;
}

} // namespace

// Sets every member named in mem_keys, to -1 where the file lacks the key, so callers can tell a
// missing key from a value of 0.
void mem_parse(char *const *line, int n, mem_stat *m)
{
    // One pass over the lines; each key keeps the first line it prefixes.
    bool found[MEM_KEYS] = {};
    // Counts the keys still to be found, so the pass can stop early. If the kernel lacks even one
    // of them, all n lines are read.
    int left = MEM_KEYS;
    for (int k = 0; k < MEM_KEYS; k++)
        m->*mem_keys[k].field = -1;
    const mem_first_letter &letter = keys_by_letter();
    for (int i = 0; i < n && left > 0; i++) {
        const char *l = line[i];
        // The cast keeps the index from being negative. An empty line picks the list of character
        // 0, which has no keys.
        const signed char *keys = letter.key[(unsigned char)l[0]];
        for (int j = 0; j < MEM_PER_LETTER && keys[j] >= 0; j++) {
            int k = keys[j];
            // The first match stands: "Active:" comes before "Active(anon):", which begins with
            // the same key and would otherwise replace the value.
            if (found[k])
                continue;
            if (strncmp(l, mem_keys[k].key, mem_keys[k].len) == 0 &&
                (!mem_keys[k].whole || l[mem_keys[k].len] == ':')) {
                m->*mem_keys[k].field = mem_value(l, mem_keys[k].len);
                found[k] = true;
                left--;
            }
        }
    }
}

// Takes in one entry past f.lines when it exists and holds text: with lines at 50, text in
// line[50] gives 51 and an empty line[50] gives 50. The size is tested first, so the entry is not
// read outside the vector.
int proc_line_count(int num)
{
    const proc_file &f = proc[num];
    int n = f.lines;
    if (n < (int)f.line.size() && f.line[n][0] != '\0')
        n++;
    return n;
}

// Searches the cache as it stands and does not read the file, so the caller must have done that.
// Keys match as prefixes, and -1 means not found.
long proc_mem_search(const char *key)
{
    return mem_search(proc[PROC_MEMINFO].line.data(), proc_line_count(PROC_MEMINFO), key);
}

void proc_mem()
{
    proc_read(PROC_MEMINFO);
    const proc_file &f = proc[PROC_MEMINFO];
    // An unreadable file leaves the last good text in the cache: its values
    // are repeated.
    if (f.read_this_interval)
        reading_taken_at(SEC_MEMORY, f.read_time, f.read_loop);
    else
        reading_repeated(SEC_MEMORY);
    mem_parse(f.line.data(), proc_line_count(PROC_MEMINFO), &p->mem);
}

double free_percent(int64_t free, int64_t total)
{
    // Without anything configured (total 0) there is no share to show either.
    if (free == 0 || total == 0)
        return 0.0;
    // 4096 free of 16384 gives 25.0.
    return (float)free * 100.0 / (float)total;
}

// Fills rows 0 to 10. secs is the time between partition readings and serves the ZMS rates alone;
// the memory figures are plain amounts.
void draw_mem(WINDOW *pad, const mem_stat &m, const lparcfg_info &lpar, double secs)
{
    werase(pad);
    draw_banner(pad, "Memory Stats");
    mvwprintw(pad, 1, 1, "               RAM     High      Low     Swap");
    mvwprintw(pad, 2, 1, "Total MB    %8.1f %8.1f %8.1f %8.1f ", mb(m.memtotal), mb(m.hightotal),
              mb(m.lowtotal), mb(m.swaptotal));
    mvwprintw(pad, 3, 1, "Free  MB    %8.1f %8.1f %8.1f %8.1f ", mb(m.memfree), mb(m.highfree),
              mb(m.lowfree), mb(m.swapfree));
    mvwprintw(pad, 4, 1, "Free Percent %7.1f%% %7.1f%% %7.1f%% %7.1f%% ",
              free_percent(m.memfree, m.memtotal), free_percent(m.highfree, m.hightotal),
              free_percent(m.lowfree, m.lowtotal), free_percent(m.swapfree, m.swaptotal));
    mvwprintw(pad, 5, 1, "            MB                  MB                  MB");
    mvwprintw(pad, 6, 1, "                     Cached=%8.1f     Active=%8.1f", mb(m.cached),
              mb(m.active));
    mvwprintw(pad, 7, 1, "Buffers=%8.1f Swapcached=%8.1f  Inactive =%8.1f", mb(m.buffers),
              mb(m.swapcached), mb(m.inactive));
    mvwprintw(pad, 8, 1, "Dirty  =%8.1f Writeback =%8.1f  Mapped   =%8.1f", mb(m.dirty),
              mb(m.writeback), mb(m.mapped));
    mvwprintw(pad, 9, 1, "Slab   =%8.1f Commit_AS =%8.1f PageTables=%8.1f", mb(m.slab),
              mb(m.committed_as), mb(m.pagetables));
    // The kernel's estimate of what can be had without swapping, beside the
    // free figures (kernels that have it).
    if (m.memavailable >= 0) {
        // Column 51 lies to the right of the Swap column: the rows printed before end by column 49
        // at their normal widths.
        mvwprintw(pad, 1, 51, "Available");
        mvwprintw(pad, 3, 51, " %8.1f", mb(m.memavailable));
        mvwprintw(pad, 4, 51, " %7.1f%%", free_percent(m.memavailable, m.memtotal));
    }
    // lpar_parse fills the memory pool fields only when cmo_enabled is not 0, so this return must
    // come before they are printed.
    if (lpar.cmo_enabled == 0) {
        mvwprintw(pad, 10, 1, "ZMS is not active");
        return;
    }
    // Pool and physical memory go from bytes to MB and the loan to KB. hpit is fault time per
    // second of the interval: 1000000 microseconds over 2 seconds show as 0.5.
    mvwprintw(pad, 10, 1,
              "ZMS id=%d Weight=%-3d pmem=%ldMB hpi=%.1f/s hpit=%.1f(sec) Pool=%ldMB Loan=%ldKB     ",
              lpar.entitled_memory_pool_number, lpar.entitled_memory_weight,
              (long)(lpar.backing_memory / (1024 * 1024)),
              per_second((double)lpar.cmo_faults_diff, secs),
              per_second((double)lpar.cmo_fault_time_usec_diff / 1000.0 / 1000.0, secs),
              (long)(lpar.entitled_memory_pool_size / (1024 * 1024)),
              (long)(lpar.entitled_memory_loan_request / 1024));
}

void draw_large(WINDOW *pad, const mem_stat &m)
{
    werase(pad);
    draw_banner(pad, "Large (Huge) Page Stats");
    // Covers both no pages (0) and a missing key (-1), and keeps the total out of the divisions
    // below when it is 0.
    if (m.hugetotal <= 0) {
        mvwprintw(pad, 1, 1, " There are no Huge Pages");
        mvwprintw(pad, 2, 1, " - see /proc/meminfo");
        return;
    }
    // Free as a share of the total: used is never negative nor above the total.
    int64_t free = huge_free_pages(m.hugefree, m.hugetotal);
    long used = (long)(m.hugetotal - free);
    // The peak is raised before row 2 prints it, so it is not shown below the current use. With a
    // total of 100 and 30 free, used is 70, and a peak of 60 becomes 70.
    if (used > huge_peak)
        huge_peak = used;
    mvwprintw(pad, 1, 1, "Total Pages=%7ld   100.0%%   Huge Page Size =%ld KB", (long)m.hugetotal,
              (long)m.hugesize);
    mvwprintw(pad, 2, 1, "Used  Pages=%7ld   %5.1f%%   Used Pages Peak=%-8ld", used,
              (float)used / (float)m.hugetotal * 100.0, huge_peak);
    mvwprintw(pad, 3, 1, "Free  Pages=%7ld   %5.1f%%", (long)free,
              (float)free / (float)m.hugetotal * 100.0);
}

// Limits free to the range 0 to total: -1 for a missing key gives 0, and 120 of 100 gives 100. The
// total itself must not be negative.
int64_t huge_free_pages(int64_t free, int64_t total)
{
    return free < 0 ? 0 : free > total ? total : free;
}

void huge_peak_reset()
{
    huge_peak = 0;
}

void mem_first_sample()
{
    if (!cursed)
        proc_mem();
}

void mem_headers(FILE *out)
{
    mem_header(out);
    memzms_header(out);
}

// These fifteen columns must stay in the order of the values array in mem_record_line.
void mem_header(FILE *out)
{
    fprintf(out,
            "MEM,Memory MB %s,memtotal,hightotal,lowtotal,swaptotal,memfree,highfree,lowfree,"
            "swapfree,memshared,cached,active,bigfree,buffers,swapcached,inactive\n",
            run_name);
}

int memzms_header_done = 0;

static void memzms_header_line(FILE *out)
{
    fprintf(out,
            "MEMZMS,ZMS %s,Poolid,Weight,Hypervisor-Page-in/s,HypervisorTime(seconds),"
            "not_available_1,not_available_2,not_available_3,Physical-Memory(MB),"
            "Page-Size(KB),Pool-Size(MB),Loan-Request(KB)\n",
            run_name);
    memzms_header_done = 1;
}

void memzms_header(FILE *out)
{
    // Called for its effect: if no read was tried yet it makes the first one, which fills
    // cmo_enabled. When that fails the member keeps its starting 0 and no header is written.
    lpar_available();
    if (lparcfg.cmo_enabled)
        memzms_header_line(out);
}

void mem_record_line(FILE *out, const char *tag, const mem_stat &m)
{
    // bigfree (the twelfth) is not counted: always -1.0.
    const double values[15] = {mb(m.memtotal), mb(m.hightotal),  mb(m.lowtotal), mb(m.swaptotal),
                               mb(m.memfree),  mb(m.highfree),   mb(m.lowfree),  mb(m.swapfree),
                               mb(m.memshared), mb(m.cached),    mb(m.active),   -1.0,
                               mb(m.buffers),  mb(m.swapcached), mb(m.inactive)};
    // With show_rrd the line becomes an rrdtool command, with ':' before each value in place of
    // ','.
    fputs(show_rrd ? "rrdtool update mem.rrd " : "MEM,", out);
    fputs(tag, out);
    char line[15 * 34 + 1];   // format_tenths writes at most 32 characters
    char *end = line;
    for (double v : values) {
        *end++ = show_rrd ? ':' : ',';
        end = format_tenths(end, v);
    }
    *end++ = '\n';
    // The buffer has no closing zero, so its length is passed instead.
    fwrite(line, 1, (size_t)(end - line), out);
}

// The three fixed zeros fill the not_available columns of the header. Page size goes from bytes to
// KB, so 4096 is written as 4.
void memzms_record_line(FILE *out, const char *tag, const lparcfg_info &lpar, double secs)
{
    fprintf(out, "MEMZMS,%s,%d,%d,%.1f,%.3lf,0,0,0,%.1f,%ld,%ld,%ld\n", tag,
            lpar.entitled_memory_pool_number, lpar.entitled_memory_weight,
            per_second((float)lpar.cmo_faults_diff, secs),
            per_second((float)lpar.cmo_fault_time_usec_diff / 1000 / 1000, secs),
            (double)lpar.backing_memory * (1.0 / 1024.0) * (1.0 / 1024.0),
            (long)(lpar.cmo_page_size / 1024), (long)(lpar.entitled_memory_pool_size / (1024 * 1024)),
            (long)(lpar.entitled_memory_loan_request / 1024));
}

namespace {

#define DETAIL(k, f) {k, &mem_stat::f}
// The header and the record line both walk this table, so names and values stay in step when a
// column is added or moved.
const struct {
    const char *name;
    int64_t mem_stat::*field;
} detail_columns[] = {
    DETAIL("MemAvailable", memavailable), DETAIL("Shmem", shmem),
    DETAIL("SReclaimable", sreclaimable), DETAIL("SUnreclaim", sunreclaim),
    DETAIL("AnonPages", anonpages),       DETAIL("Mapped", mapped),
    DETAIL("Dirty", dirty),               DETAIL("Writeback", writeback),
    DETAIL("KernelStack", kernelstack),   DETAIL("PageTables", pagetables),
    DETAIL("Committed_AS", committed_as), DETAIL("CommitLimit", commitlimit),
    DETAIL("SwapCached", swapcached),
};
#undef DETAIL

} // namespace

int first_memdetail = 1;

bool memdetail_has_values(const mem_stat &m)
{
    // A kernel older than MemAvailable (3.14) has little of the rest either.
    return m.memavailable >= 0;
}

void memdetail_header_line(FILE *out)
{
    fprintf(out, "MEMDETAIL,Memory Detail MB %s", run_name);
    for (const auto &c : detail_columns)
        fprintf(out, ",%s", c.name);
    fputc('\n', out);
}

void memdetail_record_line(FILE *out, const char *tag, const mem_stat &m)
{
    if (first_memdetail) {
        memdetail_header_line(out);
        first_memdetail = 0;
    }
    fputs(show_rrd ? "rrdtool update memdetail.rrd " : "MEMDETAIL,", out);
    fputs(tag, out);
    // Room for 16 columns of a separator and up to 32 characters, plus the line feed. The table
    // has 13, so a seventeenth would need a larger buffer.
    char line[16 * 34 + 1];
    char *end = line;
    for (const auto &c : detail_columns) {
        int64_t kb = m.*c.field;
        *end++ = show_rrd ? ':' : ',';
        // A key the kernel does not have is -1.0, not the -0.0 of -1 KB.
        end = format_tenths(end, kb < 0 ? -1.0 : mb(kb));
    }
    *end++ = '\n';
    fwrite(line, 1, (size_t)(end - line), out);
}

void huge_record_line(FILE *out, const char *tag, const mem_stat &m)
{
    if (first_huge) {
        fprintf(out, "HUGEPAGES,Huge Page Use %s,HugeTotal,HugeFree,HugeSizeMB\n", run_name);
        first_huge = 0;
    }
    // The two page counts are written as read, while the page size goes from KB to MB: 2048 gives
    // 2.0.
    fprintf(out, "HUGEPAGES,%s,%ld,%ld,%.1f\n", tag, (long)m.hugetotal, (long)m.hugefree,
            mb(m.hugesize));
}

void section_memory()
{
    proc_mem();
    // The hypervisor counters are the partition data's, with their readings.
    int lpar = proc_lparcfg();
    // Must follow proc_lparcfg, which records the reading this time is measured from. After a
    // failed read the fault differences are 0, so the pad shows rates of 0.0.
    double secs = reading_elapsed(SEC_LPAR);
    if (cursed) {
        draw_mem(padmem, p->mem, lparcfg, secs);
        place_pad(padmem, 11);
        return;
    }
    // One tag serves all lines of this snapshot, so they can be matched up later.
    const char *tag = timestamp(loop, timer);
    mem_record_line(fp, tag, p->mem);
    if (memdetail_has_values(p->mem))
        memdetail_record_line(fp, tag, p->mem);
    // No partition values while its file cannot be read.
    if (lparcfg.cmo_enabled && !show_rrd && lpar) {
        // The partition file read for the first time after the start.
        if (!memzms_header_done)
            memzms_header_line(fp);
        memzms_record_line(fp, tag, lparcfg, secs);
    }
}

void section_large()
{
    // Repeats the work of section_memory on purpose of its own: this section fills p->mem itself
    // and does not depend on the other having run.
    proc_mem();
    if (cursed) {
        draw_large(padlarge, p->mem);
        place_pad(padlarge, 4);
        return;
    }
    // A machine without huge pages, or without the key, gets neither a line nor a header.
    if (p->mem.hugetotal > 0)
        huge_record_line(fp, timestamp(loop, timer), p->mem);
}
