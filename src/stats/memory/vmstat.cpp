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
#include "stats/memory/memory.h"
#include "stats/memory/memory_screen.h"

namespace {

const char vmstat_file[] = "/proc/vmstat";

struct vm_key {
    const char *key;
    size_t len;
    int64_t vm_stat::*field;
};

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
};
#undef VM_KEY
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
constexpr int VM_LEVELS = 6;
static_assert(sizeof vm_line_order / sizeof vm_line_order[0] == VM_KEYS);

// The number after the key and its blank, as strtoll reads it; -1 with a
// message when there is none.
int64_t vm_value(const char *line, size_t len)
{
    const char *start = line + len + 1;
    long long v;
    if (!scan_number(start, &v)) {
        fprintf(stderr, "%s has an unexpected format: >%s<\n", vmstat_file, line);
        return -1;
    }
    return v;
}

// Open-addressed table from a key to its index in vm_keys.
constexpr int VM_SLOTS = 128;
struct vm_index {
    signed char slot[VM_SLOTS];
};

// A few characters and the length, not the whole word: the probe compares
// the length and the text anyway, and this spreads the kernel's two hundred
// words well enough (under two probes each).
unsigned vm_hash(const char *s, size_t len)
{
    if (len == 0)
        return 0;
    auto at = [s](size_t i) { return (unsigned)(unsigned char)s[i]; };
    return at(0) * 31 + at(len - 1) * 7 + at(len / 2) * 3 + at(len / 3) * 5 + (unsigned)len;
}

const vm_index &index_of_keys()
{
    static const vm_index index = [] {
        vm_index t;
        memset(t.slot, -1, sizeof t.slot);
        for (int k = 0; k < VM_KEYS; k++) {
            unsigned h = vm_hash(vm_keys[k].key, vm_keys[k].len) % VM_SLOTS;
            while (t.slot[h] >= 0)
                h = (h + 1) % VM_SLOTS;
            t.slot[h] = (signed char)k;
        }
        return t;
    }();
    return index;
}

int key_of_word(const char *word, size_t len)
{
    const vm_index &t = index_of_keys();
    for (unsigned h = vm_hash(word, len) % VM_SLOTS; t.slot[h] >= 0; h = (h + 1) % VM_SLOTS) {
        const vm_key &k = vm_keys[t.slot[h]];
        if (k.len == len && memcmp(k.key, word, len) == 0)
            return t.slot[h];
    }
    return -1;
}

} // namespace

int64_t vm_search(char *const *line, int n, const char *key)
{
    size_t len = strlen(key);
    for (int i = 0; i < n; i++)
        if (strncmp(line[i], key, len) == 0 && line[i][len] == ' ')
            return vm_value(line[i], len);
    return -1;
}

void vm_parse(char *const *line, int n, vm_stat *v)
{
    // One pass: a key matches the line whose first word it is (the word ends
    // at the first blank), and keeps the first such line.
    bool found[VM_KEYS] = {};
    int left = VM_KEYS;
    for (int k = 0; k < VM_KEYS; k++)
        v->*vm_keys[k].field = -1;
    for (int i = 0; i < n && left > 0; i++) {
        const char *blank = strchr(line[i], ' ');
        if (!blank)
            continue;
        int k = key_of_word(line[i], (size_t)(blank - line[i]));
        if (k < 0 || found[k])
            continue;
        found[k] = true;
        left--;
        v->*vm_keys[k].field = vm_value(line[i], vm_keys[k].len);
    }
}

int64_t get_vm_value(const char *key)
{
    return vm_search(proc[PROC_VMSTAT].line.data(), proc_line_count(PROC_VMSTAT), key);
}

int read_vmstat()
{
    proc_read(PROC_VMSTAT);
    const proc_file &f = proc[PROC_VMSTAT];
    int n = proc_line_count(PROC_VMSTAT);
    if (!f.read_this_interval || n == 0) {
        // An unreadable interval repeats the previous values: no change, rather
        // than a change against two intervals back.
        p->vm = q->vm;
        return -1;
    }
    vm_parse(f.line.data(), n, &p->vm);
    return 1;
}

int64_t vm_delta(int64_t now, int64_t before)
{
    return (int64_t)((uint64_t)now - (uint64_t)before);
}

void draw_vm(WINDOW *pad, const vm_stat &now, const vm_stat &before)
{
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
    mvwprintw(pad, 7, 0, "                       pgdeactivate=%8lld", d(&v::pgdeactivate));
    mvwprintw(pad, 8, 0, "allocstall  =%9lld pgfault     =%8lld  kswapd_steal     =%7lld",
              d(&v::allocstall), d(&v::pgfault), d(&v::kswapd_steal));
    mvwprintw(pad, 9, 0, "pageoutrun  =%9lld pgmajfault  =%8lld  kswapd_inodesteal=%7lld",
              d(&v::pageoutrun), d(&v::pgmajfault), d(&v::kswapd_inodesteal));
    mvwprintw(pad, 10, 0, "slabs_scanned=%8lld pgrotated   =%8lld  pginodesteal     =%7lld",
              d(&v::slabs_scanned), d(&v::pgrotated), d(&v::pginodesteal));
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
}

void vm_header_line(FILE *out)
{
    fprintf(out, "VM,Paging and Virtual Memory,nr_dirty,nr_writeback,nr_unstable,"
                 "nr_page_table_pages,nr_mapped,nr_slab,pgpgin,pgpgout,pswpin,pswpout,pgfree,"
                 "pgactivate,pgdeactivate,pgfault,pgmajfault,pginodesteal,slabs_scanned,"
                 "kswapd_steal,kswapd_inodesteal,pageoutrun,allocstall,pgrotated,pgalloc_high,"
                 "pgalloc_normal,pgalloc_dma,pgrefill_high,pgrefill_normal,pgrefill_dma,"
                 "pgsteal_high,pgsteal_normal,pgsteal_dma,pgscan_kswapd_high,"
                 "pgscan_kswapd_normal,pgscan_kswapd_dma,pgscan_direct_high,"
                 "pgscan_direct_normal,pgscan_direct_dma\n");
}

void vm_record_line(FILE *out, const char *tag, const vm_stat &now, const vm_stat &before)
{
    // 37 numbers of up to 20 characters each, and the tag.
    char line[64 + 37 * 22];
    int at = snprintf(line, sizeof line, show_rrd ? "rrdtool update vm.rrd %s" : "VM,%s", tag);
    if (at < 0 || at >= 64)
        at = 0;
    char sep = show_rrd ? ':' : ',';
    char *end = line + at;
    for (int i = 0; i < VM_KEYS; i++) {
        auto f = vm_line_order[i];
        long long v = i < VM_LEVELS ? (long long)(now.*f) : (long long)vm_delta(now.*f, before.*f);
        *end++ = sep;
        end = std::to_chars(end, line + sizeof line - 1, v).ptr;
    }
    *end++ = '\n';
    fwrite(line, 1, (size_t)(end - line), out);
}

void vm_first_sample()
{
    if (!cursed)
        read_vmstat();
}

void section_vm()
{
    int got = read_vmstat();
    if (cursed) {
        werase(padpage);
        draw_banner(padpage, "Virtual-Memory");
        if (got == -1) {
            mvwprintw(padpage, 2, 2, "Virtual Memory stats not supported with this kernel");
            mvwprintw(padpage, 3, 2, "/proc/vmstat only seems to appear in 2.6 onwards");
        } else if (vm_first_time) {
            mvwprintw(padpage, 2, 2, "Please wait - collecting data");
            vm_first_time = 0;
        } else {
            draw_vm(padpage, p->vm, q->vm);
        }
        place_pad(padpage, 11);
        return;
    }
    if (got == -1) {
        show_vm = 0;   // no VM lines for the rest of the run
        return;
    }
    if (vm_first_time) {
        vm_header_line(fp);
        vm_first_time = 0;
    }
    vm_record_line(fp, timestamp(loop, timer), p->vm, q->vm);
}
