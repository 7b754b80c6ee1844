// /proc/vmstat: the whole-key lookup, the virtual memory pad and the VM lines.
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "kelp/data.h"
#include "kelp/kelp.h"
#include "kelp/sections.h"
#include "procfs/numbers.h"
#include "procfs/procfs.h"
#include "screen/screen.h"
#include "stats/cpu/cpu.h"
#include "stats/memory/memory.h"
#include "stats/memory/memory_screen.h"

namespace {

// Used only in the messages; the file itself is read through proc_read(PROC_VMSTAT).
const char vmstat_file[] = "/proc/vmstat";

// Ties a key's text and length to the member it fills, so that parsing stores through a pointer to
// member.
struct vm_key {
    const char *key;
    size_t len;
    int64_t vm_stat::*field;
};

// The member's own name becomes the key text, so a member must be spelt exactly as the kernel
// spells the word. The length leaves out the terminating NUL: nr_slab gives 7. allocstall_zones
// has no entry because it is a sum over several lines.
#define VM_KEY(f) {#f, sizeof(#f) - 1, &vm_stat::f}
// In the record's order.
const vm_key vm_keys[] = {
    VM_KEY(nr_dirty),           VM_KEY(nr_writeback),         VM_KEY(nr_unstable),
    VM_KEY(nr_page_table_pages), VM_KEY(nr_mapped),           VM_KEY(nr_slab),
    VM_KEY(pgpgin),             VM_KEY(pgpgout),              VM_KEY(pswpin),
    VM_KEY(pswpout),            VM_KEY(pgalloc_high),         VM_KEY(pgalloc_normal),
    VM_KEY(pgalloc_dma),        VM_KEY(pgfree),               VM_KEY(pgactivate),
    VM_KEY(pgdeactivate),       VM_KEY(pgfault),              VM_KEY(pgmajfault),
    VM_KEY(pgrefill_high),      VM_KEY(pgrefill_normal),      VM_KEY(pgrefill_dma),
    VM_KEY(pgsteal_high),       VM_KEY(pgsteal_normal),       VM_KEY(pgsteal_dma),
    VM_KEY(pgscan_kswapd_high), VM_KEY(pgscan_kswapd_normal), VM_KEY(pgscan_kswapd_dma),
    VM_KEY(pgscan_direct_high), VM_KEY(pgscan_direct_normal), VM_KEY(pgscan_direct_dma),
    VM_KEY(pginodesteal),       VM_KEY(slabs_scanned),        VM_KEY(kswapd_steal),
    VM_KEY(kswapd_inodesteal),  VM_KEY(pageoutrun),           VM_KEY(allocstall),
    VM_KEY(pgrotated),
    VM_KEY(nr_slab_reclaimable), VM_KEY(nr_slab_unreclaimable), VM_KEY(pgsteal_kswapd),
    VM_KEY(pgsteal_direct),     VM_KEY(pgscan_kswapd),        VM_KEY(pgscan_direct),
    VM_KEY(pgrefill),           VM_KEY(compact_stall),         VM_KEY(oom_kill),
    VM_KEY(workingset_refault), VM_KEY(workingset_refault_anon),
    VM_KEY(workingset_refault_file),
};
#undef VM_KEY
// 49 keys. The count must stay below VM_SLOTS, since a probe for an unknown word stops only at an
// empty slot, and must fit the signed char that a slot holds.
constexpr int VM_KEYS = (int)(sizeof vm_keys / sizeof vm_keys[0]);

// The counters in the order of the VM header and lines: the levels, the
// single counters, then the zone groups.
int64_t vm_stat::*const vm_line_order[] = {
    &vm_stat::nr_dirty,           &vm_stat::nr_writeback,         &vm_stat::nr_unstable,
    &vm_stat::nr_page_table_pages, &vm_stat::nr_mapped,           &vm_stat::nr_slab,
    &vm_stat::pgpgin,             &vm_stat::pgpgout,              &vm_stat::pswpin,
    &vm_stat::pswpout,            &vm_stat::pgfree,               &vm_stat::pgactivate,
    &vm_stat::pgdeactivate,       &vm_stat::pgfault,              &vm_stat::pgmajfault,
    &vm_stat::pginodesteal,       &vm_stat::slabs_scanned,        &vm_stat::kswapd_steal,
    &vm_stat::kswapd_inodesteal,  &vm_stat::pageoutrun,           &vm_stat::allocstall,
    &vm_stat::pgrotated,          &vm_stat::pgalloc_high,         &vm_stat::pgalloc_normal,
    &vm_stat::pgalloc_dma,        &vm_stat::pgrefill_high,        &vm_stat::pgrefill_normal,
    &vm_stat::pgrefill_dma,       &vm_stat::pgsteal_high,         &vm_stat::pgsteal_normal,
    &vm_stat::pgsteal_dma,        &vm_stat::pgscan_kswapd_high,   &vm_stat::pgscan_kswapd_normal,
    &vm_stat::pgscan_kswapd_dma,  &vm_stat::pgscan_direct_high,   &vm_stat::pgscan_direct_normal,
    &vm_stat::pgscan_direct_dma,
};
// The first six entries of vm_line_order are written as they stand, the rest as changes; a new
// level has to go in front of pgpgin and raise this number.
constexpr int VM_LEVELS = 6;
constexpr int VM_COLUMNS = (int)(sizeof vm_line_order / sizeof vm_line_order[0]);
// The buffer size in vm_record_line and the hand-written names in vm_header_line both count on 37
// columns.
static_assert(VM_COLUMNS == 37);

const char allocstall_prefix[] = "allocstall_";
constexpr size_t ALLOCSTALL_PREFIX = sizeof allocstall_prefix - 1;

// A line whose first word is the prefix and more.
bool has_prefix_word(const char *line, size_t word_len, const char *prefix, size_t len)
{
    // The length test comes first, which keeps memcmp inside the word, and it is strict:
    // allocstall_normal (17 characters against 11) passes, a bare "allocstall_" does not.
    return word_len > len && memcmp(line, prefix, len) == 0;
}

// Adds without overflow: absurd counters wrap.
int64_t wrapping_sum(int64_t a, int64_t b)
{
    // Signed overflow is undefined in C++, unsigned arithmetic wraps, hence the detour.
    return (int64_t)((uint64_t)a + (uint64_t)b);
}

// The number after the key and its blank, as strtoll reads it; -1 with a
// message when there is none.
int64_t vm_value(const char *line, size_t len)
{
    // Steps over the key and one blank, so the caller must already know that line[len] is a blank.
    const char *start = line + len + 1;
    long long v;
    if (!scan_number(start, &v)) {
        fprintf(stderr, "%s has an unexpected format: >%s<\n", vmstat_file, line);
        // The same value as for an absent key, so later code treats an unreadable number as a
        // counter the kernel lacks.
        return -1;
    }
    return v;
}

// Open-addressed table from a key to its index in vm_keys.
constexpr int VM_SLOTS = 128;
// Each slot holds an index into vm_keys, or -1 when it is empty.
struct vm_index {
    signed char slot[VM_SLOTS];
};

// A few characters and the length, not the whole word: the probe compares
// the length and the text anyway, and this spreads the kernel's two hundred
// words well enough (under two probes each).
unsigned vm_hash(const char *s, size_t len)
{
    // A line that starts with a blank has an empty first word, and at(len - 1) would then read far
    // outside it.
    if (len == 0)
        return 0;
    // Going through unsigned char gives the same hash whether plain char is signed or not.
    auto at = [s](size_t i) { return (unsigned)(unsigned char)s[i]; };
    // For pgfree: 'p' 112 * 31 + 'e' 101 * 7 + 'r' 114 * 3 + 'f' 102 * 5 + 6 = 5037, and 5037 %
    // 128 makes 45 the first slot tried.
    return at(0) * 31 + at(len - 1) * 7 + at(len / 2) * 3 + at(len / 3) * 5 + (unsigned)len;
}

// The table is built on the first call and only read afterwards.
const vm_index &index_of_keys()
{
    static const vm_index index = [] {
        vm_index t;
        // Filling every byte with 0xFF makes each signed char -1, the empty mark.
        memset(t.slot, -1, sizeof t.slot);
        for (int k = 0; k < VM_KEYS; k++) {
            unsigned h = vm_hash(vm_keys[k].key, vm_keys[k].len) % VM_SLOTS;
            // On a collision the key moves to the next free slot, from 127 back to 0. There are
            // more slots than keys, so one is always found.
            while (t.slot[h] >= 0)
                h = (h + 1) % VM_SLOTS;
            t.slot[h] = (signed char)k;
        }
        return t;
    }();
    return index;
}

// Index in vm_keys of a word given by pointer and length, or -1. The word needs no terminator, so
// the parser can pass the start of a line without copying it.
int key_of_word(const char *word, size_t len)
{
    const vm_index &t = index_of_keys();
    // The probe takes the same steps as the insertion. No key is ever removed, so the first empty
    // slot proves that the word is not in the table.
    for (unsigned h = vm_hash(word, len) % VM_SLOTS; t.slot[h] >= 0; h = (h + 1) % VM_SLOTS) {
        const vm_key &k = vm_keys[t.slot[h]];
        if (k.len == len && memcmp(k.key, word, len) == 0)
            return t.slot[h];
    }
    return -1;
}

} // namespace

// The blank after the key makes it a whole-word match: pgscan_direct does not stop at a
// pgscan_direct_dma line. Reading line[i][len] is within the string because strncmp has just
// matched len characters. The first matching line decides, even when its number cannot be read.
int64_t vm_search(char *const *line, int n, const char *key)
{
    size_t len = strlen(key);
    for (int i = 0; i < n; i++)
        if (strncmp(line[i], key, len) == 0 && line[i][len] == ' ')
            return vm_value(line[i], len);
    return -1;
}

// The sum starts at -1 for "no such line", so the first number replaces it instead of being added:
// 3 and 4 give 3, then 7. A single line with 0 gives 0, which still counts as present. A line
// without a readable number is reported and left out.
int64_t vm_prefix_sum(char *const *line, int n, const char *prefix)
{
    size_t len = strlen(prefix);
    int64_t sum = -1;
    for (int i = 0; i < n; i++) {
        const char *blank = strchr(line[i], ' ');
        if (!blank || !has_prefix_word(line[i], (size_t)(blank - line[i]), prefix, len))
            continue;
        long long v;
        const char *start = blank + 1;
        if (!scan_number(start, &v)) {
            fprintf(stderr, "%s has an unexpected format: >%s<\n", vmstat_file, line[i]);
            continue;
        }
        sum = sum < 0 ? v : wrapping_sum(sum, v);
    }
    return sum;
}

void vm_parse(char *const *line, int n, vm_stat *v)
{
    // One pass: a key matches the line whose first word it is (the word ends
    // at the first blank), and keeps the first such line. The per-zone stall
    // lines are summed as vm_prefix_sum sums them.
    bool found[VM_KEYS] = {};
    // Fields are cleared first, so a key missing from these lines reads as absent rather than
    // keeping what the record held before.
    for (int k = 0; k < VM_KEYS; k++)
        v->*vm_keys[k].field = -1;
    v->allocstall_zones = -1;
    for (int i = 0; i < n; i++) {
        const char *blank = strchr(line[i], ' ');
        if (!blank)
            continue;
        size_t word = (size_t)(blank - line[i]);
        int k = key_of_word(line[i], word);
        // Words outside the table are passed over, except the per-zone stalls. The old plain
        // allocstall is itself a key and so never enters this sum.
        if (k < 0) {
            if (has_prefix_word(line[i], word, allocstall_prefix, ALLOCSTALL_PREFIX)) {
                long long z;
                const char *start = blank + 1;
                if (scan_number(start, &z))
                    v->allocstall_zones =
                        v->allocstall_zones < 0 ? z : wrapping_sum(v->allocstall_zones, z);
                else
                    fprintf(stderr, "%s has an unexpected format: >%s<\n", vmstat_file, line[i]);
            }
            continue;
        }
        // A separate flag is needed because the field may still be -1 after its line was seen: a
        // first line with a bad number must win over a later duplicate, as it does in vm_search.
        if (found[k])
            continue;
        found[k] = true;
        v->*vm_keys[k].field = vm_value(line[i], vm_keys[k].len);
    }
}

// Runs on a record that vm_parse has filled. A counter the kernel does report, even as 0, is never
// replaced.
void vm_fill_today(vm_stat *v)
{
    // One slab counter is enough, the missing one counting as 0: 300 and absent give 300. With
    // both absent nr_slab stays -1.
    if (v->nr_slab < 0 && (v->nr_slab_reclaimable >= 0 || v->nr_slab_unreclaimable >= 0))
        v->nr_slab = wrapping_sum(v->nr_slab_reclaimable < 0 ? 0 : v->nr_slab_reclaimable,
                                  v->nr_slab_unreclaimable < 0 ? 0 : v->nr_slab_unreclaimable);
    if (v->allocstall < 0 && v->allocstall_zones >= 0)
        v->allocstall = v->allocstall_zones;
    if (v->kswapd_steal < 0 && v->pgsteal_kswapd >= 0)
        v->kswapd_steal = v->pgsteal_kswapd;
}

// Any one of the four will do, and a value of 0 counts as present.
bool vm_has_reclaim(const vm_stat &v)
{
    return v.pgscan_kswapd >= 0 || v.pgscan_direct >= 0 || v.pgsteal_kswapd >= 0 ||
           v.pgsteal_direct >= 0;
}

// Works on the lines already in the cache and reads no file. It sees the kernel's own words,
// without vm_fill_today: where only per-zone stall lines exist, "allocstall" gives -1 here
// although the record holds their sum.
int64_t get_vm_value(const char *key)
{
    return vm_search(proc[PROC_VMSTAT].line.data(), proc_line_count(PROC_VMSTAT), key);
}

// Fills p->vm, the current record that is compared with q->vm. Returns 1 after a fresh parse and
// -1 when the previous values were repeated.
int read_vmstat()
{
    proc_read(PROC_VMSTAT);
    const proc_file &f = proc[PROC_VMSTAT];
    int n = proc_line_count(PROC_VMSTAT);
    if (!f.read_this_interval || n == 0) {
        // An unreadable interval repeats the previous values: no change, rather
        // than a change against two intervals back.
        p->vm = q->vm;
        reading_repeated(SEC_VM);
        return -1;
    }
    vm_parse(f.line.data(), n, &p->vm);
    // Done before anyone uses the record, so that changes are taken between two records filled by
    // the same rules.
    vm_fill_today(&p->vm);
    reading_taken_at(SEC_VM, f.read_time, f.read_loop);
    return 1;
}

// A counter that went down gives a negative change, 5 after 8 being -3. A counter absent from both
// records is -1 in each, so its change is 0.
int64_t vm_delta(int64_t now, int64_t before)
{
    return (int64_t)((uint64_t)now - (uint64_t)before);
}

// 1500 after 1000 over 2.0 seconds gives 250.0. The tests before the subtraction leave two
// non-negative values with now the larger, so it cannot overflow.
bool vm_rate(int64_t now, int64_t before, double secs, double *rate)
{
    // *rate is left unset here; callers must look at the result before using it.
    if (now < 0)
        return false;
    *rate = before < 0 || secs <= 0.0 || now < before ? 0.0 : (double)(now - before) / secs;
    return true;
}

namespace {

// Refaults of file pages: the kernel's own counter, or the one it had before
// it counted anonymous refaults apart.
int64_t refault_file(const vm_stat &v)
{
    // The split counter wins even at 0. The result is -1 only when neither gives a value, which
    // vm_rate then reports as absent.
    return v.workingset_refault_file >= 0 ? v.workingset_refault_file : v.workingset_refault;
}

// The value comes from a function rather than a pointer to member, because the last column chooses
// between two fields.
struct reclaim_column {
    const char *name;
    int64_t (*value)(const vm_stat &);
    bool events;   // stalls and kills: rare, three decimals
};

// A lambda without captures converts to the plain function pointer the table needs, and the
// member's name doubles as the column name in the header.
#define RC(f, e) {#f, [](const vm_stat &v) { return v.f; }, e}
// This order sets the columns of the VMRECLAIM header and lines, and the enum in draw_reclaim
// indexes it by position; a change here must be made there too.
const reclaim_column reclaim_columns[] = {
    RC(pgscan_kswapd, false),  RC(pgscan_direct, false), RC(pgsteal_kswapd, false),
    RC(pgsteal_direct, false), RC(pgrefill, false),      RC(allocstall, true),
    RC(compact_stall, true),    RC(oom_kill, true),       RC(workingset_refault_anon, false),
    {"workingset_refault_file", refault_file, false},
};
#undef RC
constexpr int RECLAIM_COLUMNS = (int)(sizeof reclaim_columns / sizeof reclaim_columns[0]);

// The rate of column c as the pad shows it, or "-" for a counter the kernel lacks.
const char *reclaim_text(char *buf, size_t size, int width, int c, const vm_stat &now,
                         const vm_stat &before, double secs)
{
    // Set only when vm_rate returns true. Both branches pad to the same width, so a "-" keeps the
    // columns in place.
    double r;
    if (vm_rate(reclaim_columns[c].value(now), reclaim_columns[c].value(before), secs, &r))
        snprintf(buf, size, "%*.1f", width, r);
    else
        snprintf(buf, size, "%*s", width, "-");
    return buf;
}

void draw_reclaim(WINDOW *pad, const vm_stat &now, const vm_stat &before, double secs)
{
    // Indexes into reclaim_columns, in the same order.
    enum { SCAN_K, SCAN_D, STEAL_K, STEAL_D, REFILL, ALLOCSTALL, COMPACT, OOM, REF_ANON, REF_FILE };
    // One buffer for each value in a print call: the arguments are all evaluated before mvwprintw
    // formats them, so a shared buffer would show one rate several times.
    char a[24], b[24], c[24], d[24];
    auto t = [&](char *buf, int width, int col) {
        // 24 is the size of the buffers above; snprintf cuts off a longer text.
        return reclaim_text(buf, 24, width, col, now, before, secs);
    };
    mvwprintw(pad, 11, 0, "Reclaim/s  scan   kswapd=%s direct=%s  refill      =%s", t(a, 10, SCAN_K),
              t(b, 10, SCAN_D), t(c, 9, REFILL));
    // The buffers can be used again, as the previous call has already formatted its text.
    mvwprintw(pad, 12, 0, "           steal  kswapd=%s direct=%s  refault anon=%s", t(a, 10, STEAL_K),
              t(b, 10, STEAL_D), t(c, 9, REF_ANON));
    mvwprintw(pad, 13, 0, "           stalls alloc =%s compact=%s  refault file=%s  oom_kill=%s",
              t(a, 10, ALLOCSTALL), t(b, 9, COMPACT), t(c, 9, REF_FILE), t(d, 6, OOM));
}

} // namespace

int draw_vm(WINDOW *pad, const vm_stat &now, const vm_stat &before, double secs)
{
    // d gives the change since the earlier record, l the current value. An absent level therefore
    // shows as -1, while an absent counter shows a change of 0.
    auto d = [&](int64_t vm_stat::*f) { return (long long)vm_delta(now.*f, before.*f); };
    auto l = [&](int64_t vm_stat::*f) { return (long long)(now.*f); };
    using v = vm_stat;
    mvwprintw(pad, 1, 0, "nr_dirty    =%9lld pgpgin      =%8lld", l(&v::nr_dirty), d(&v::pgpgin));
    mvwprintw(pad, 2, 0, "nr_writeback=%9lld pgpgout     =%8lld", l(&v::nr_writeback),
              d(&v::pgpgout));
    mvwprintw(pad, 3, 0, "nr_unstable =%9lld pgpswpin    =%8lld", l(&v::nr_unstable),
              d(&v::pswpin));
    mvwprintw(pad, 4, 0, "nr_table_pgs=%9lld pgpswpout   =%8lld", l(&v::nr_page_table_pages),
              d(&v::pswpout));
    mvwprintw(pad, 5, 0, "nr_mapped   =%9lld pgfree      =%8lld", l(&v::nr_mapped), d(&v::pgfree));
    mvwprintw(pad, 6, 0, "nr_slab     =%9lld pgactivate  =%8lld", l(&v::nr_slab),
              d(&v::pgactivate));
    // The 23 blanks stand for the empty left column and keep pgdeactivate under the names above
    // it.
    mvwprintw(pad, 7, 0, "                       pgdeactivate=%8lld", d(&v::pgdeactivate));
    mvwprintw(pad, 8, 0, "allocstall  =%9lld pgfault     =%8lld  kswapd_steal     =%7lld",
              d(&v::allocstall), d(&v::pgfault), d(&v::kswapd_steal));
    mvwprintw(pad, 9, 0, "pageoutrun  =%9lld pgmajfault  =%8lld  kswapd_inodesteal=%7lld",
              d(&v::pageoutrun), d(&v::pgmajfault), d(&v::kswapd_inodesteal));
    mvwprintw(pad, 10, 0, "slabs_scanned=%8lld pgrotated   =%8lld  pginodesteal     =%7lld",
              d(&v::slabs_scanned), d(&v::pgrotated), d(&v::pginodesteal));
    // The left and middle columns take 44 characters at their normal widths, so the zone table at
    // column 46 leaves two blanks. It is drawn after them and overwrites whatever a very wide
    // number pushed that far.
    mvwprintw(pad, 1, 46, "              High Normal    DMA");
    mvwprintw(pad, 2, 46, "alloc      %7lld%7lld%7lld", d(&v::pgalloc_high), d(&v::pgalloc_normal),
              d(&v::pgalloc_dma));
    mvwprintw(pad, 3, 46, "refill     %7lld%7lld%7lld", d(&v::pgrefill_high),
              d(&v::pgrefill_normal), d(&v::pgrefill_dma));
    mvwprintw(pad, 4, 46, "steal      %7lld%7lld%7lld", d(&v::pgsteal_high), d(&v::pgsteal_normal),
              d(&v::pgsteal_dma));
    mvwprintw(pad, 5, 46, "scan_kswapd%7lld%7lld%7lld", d(&v::pgscan_kswapd_high),
              d(&v::pgscan_kswapd_normal), d(&v::pgscan_kswapd_dma));
    mvwprintw(pad, 6, 46, "scan_direct%7lld%7lld%7lld", d(&v::pgscan_direct_high),
              d(&v::pgscan_direct_normal), d(&v::pgscan_direct_dma));
    // Rows 0 to 10 are in use, or 0 to 13 with the reclaim rows. section_vm works out the same two
    // heights for itself, so a new row has to be counted in both places.
    if (!vm_has_reclaim(now))
        return 11;
    draw_reclaim(pad, now, before, secs);
    return 14;
}

void vm_header_line(FILE *out)
{
    // The names are typed out in the order of vm_line_order; nothing checks that they agree, so
    // both must be changed together.
    fprintf(out, "VM,Paging and Virtual Memory,nr_dirty,nr_writeback,nr_unstable,"
                 "nr_page_table_pages,nr_mapped,nr_slab,pgpgin,pgpgout,pswpin,pswpout,pgfree,"
                 "pgactivate,pgdeactivate,pgfault,pgmajfault,pginodesteal,slabs_scanned,"
                 "kswapd_steal,kswapd_inodesteal,pageoutrun,allocstall,pgrotated,pgalloc_high,"
                 "pgalloc_normal,pgalloc_dma,pgrefill_high,pgrefill_normal,pgrefill_dma,"
                 "pgsteal_high,pgsteal_normal,pgsteal_dma,pgscan_kswapd_high,"
                 "pgscan_kswapd_normal,pgscan_kswapd_dma,pgscan_direct_high,"
                 "pgscan_direct_normal,pgscan_direct_dma\n");
}

// The line is built in memory and written with one call. Levels go out as they are, the others as
// changes: nr_dirty at 50 writes 50, pgpgin going from 1000 to 1200 writes 200.
void vm_record_line(FILE *out, const char *tag, const vm_stat &now, const vm_stat &before)
{
    // 37 numbers of up to 20 characters each, and the tag.
    char line[64 + 37 * 22];
    // snprintf returns the length it wanted, which may exceed what was set aside. A prefix of 64
    // characters or more is dropped whole, so the numbers always have their room: 63 + 37 * 21 + 1
    // is 841 of 878 bytes.
    int at = snprintf(line, sizeof line, show_rrd ? "rrdtool update vm.rrd %s" : "VM,%s", tag);
    if (at < 0 || at >= 64)
        at = 0;
    char sep = show_rrd ? ':' : ',';
    char *end = line + at;
    for (int i = 0; i < VM_COLUMNS; i++) {
        auto f = vm_line_order[i];
        long long v = i < VM_LEVELS ? (long long)(now.*f) : (long long)vm_delta(now.*f, before.*f);
        *end++ = sep;
        // to_chars writes no terminator and returns the end of the digits, where the next
        // separator goes. The last byte is held back for the line feed.
        end = std::to_chars(end, line + sizeof line - 1, v).ptr;
    }
    *end++ = '\n';
    // The buffer has no terminating NUL, so it is written by length.
    fwrite(line, 1, (size_t)(end - line), out);
}

// 1 while the VMRECLAIM header is still due.
int first_vmreclaim = 1;

// Takes the names from the table that also drives the record line, so the two cannot drift apart.
void vmreclaim_header_line(FILE *out)
{
    fprintf(out, "VMRECLAIM,Reclaim per second %s", run_name);
    for (const reclaim_column &c : reclaim_columns)
        fprintf(out, ",%s", c.name);
    fputc('\n', out);
}

void vmreclaim_record_line(FILE *out, const char *tag, const vm_stat &now, const vm_stat &before,
                           double secs)
{
    // Code that writes the header itself has to clear the flag, or the header comes twice.
    if (first_vmreclaim) {
        vmreclaim_header_line(out);
        first_vmreclaim = 0;
    }
    fputs(show_rrd ? "rrdtool update vmreclaim.rrd " : "VMRECLAIM,", out);
    fputs(tag, out);
    for (int i = 0; i < RECLAIM_COLUMNS; i++) {
        const reclaim_column &c = reclaim_columns[i];
        double r;
        fputc(show_rrd ? ':' : ',', out);
        // The separator is already out, so an absent counter still holds its place: nothing
        // between two commas, or U, which rrdtool takes as unknown.
        if (!vm_rate(c.value(now), c.value(before), secs, &r)) {
            if (show_rrd)
                fputc('U', out);
        } else {
            char text[48];
            // Three decimals keep rare events visible: one stall in 30 seconds is 0.033, which one
            // decimal would show as 0.0.
            fwrite(text, 1, (size_t)(format_fixed(text, r, c.events ? 3 : 1) - text), out);
        }
    }
    fputc('\n', out);
}

// Takes a reading and writes nothing; with the screen on it does not even read.
void vm_first_sample()
{
    if (!cursed)
        read_vmstat();
}

void section_vm()
{
    // The read comes first, because read_vmstat registers the reading that the two SEC_VM
    // questions below ask about.
    int got = read_vmstat();
    // The section writes changes, not rates: after a gap (the section was
    // off, or the file could not be read) there is no interval to give a
    // change to, and the changes are zero (the screen waits for the next one).
    bool consecutive = reading_consecutive(SEC_VM);
    double secs = reading_elapsed(SEC_VM);
    if (cursed) {
        werase(padpage);
        draw_banner(padpage, "Virtual-Memory");
        // The same height while waiting, so the sections below do not jump.
        int rows = vm_has_reclaim(p->vm) ? 14 : 11;
        if (got == -1) {
            mvwprintw(padpage, 2, 2, "Virtual Memory stats not supported with this kernel");
            mvwprintw(padpage, 3, 2, "/proc/vmstat only seems to appear in 2.6 onwards");
        } else if (!consecutive) {
            mvwprintw(padpage, 2, 2, "Please wait - collecting data");
        } else {
            // The returned height is not needed: rows comes from the same vm_has_reclaim test on
            // the same record.
            draw_vm(padpage, p->vm, q->vm, secs);
        }
        place_pad(padpage, rows);
        return;
    }
    // A kernel without the file has no VM lines; once they are written, an
    // unreadable interval repeats the values with no changes.
    if (got == -1 && vm_first_time)
        return;
    // The header goes out only once there is a first successful read to follow it.
    if (vm_first_time) {
        vm_header_line(fp);
        vm_first_time = 0;
    }
    // Both lines share one tag, so they can be matched to the same interval.
    const char *tag = timestamp(loop, timer);
    // Passing the current record as its own predecessor makes the 31 changes zero, while the six
    // levels are still written with their real values.
    vm_record_line(fp, tag, p->vm, consecutive ? q->vm : p->vm);
    // Without these counters neither the VMRECLAIM line nor its header is written.
    if (vm_has_reclaim(p->vm))
        vmreclaim_record_line(fp, tag, p->vm, q->vm, secs);
}
