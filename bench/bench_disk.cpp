// Cost of one disk pass on /proc/diskstats files of 16, 1,000 and 4,000 devices:
// the read alone, the parse alone, the seven kinds of DISK* line alone, the
// group lines, the group file resolved against the table, and the whole pass
// (with -D, and without it).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kelp/data.h"
#include "kelp/kelp.h"
#include "kelp/sections.h"
#include "procfs/procfs.h"
#include "stats/disk/disk.h"

namespace {

// A SAN-attached partition: multipath devices with counters of 6 to 10 digits,
// in the 20-column layout of current kernels.
std::string diskstats_file(int n, int step)
{
    std::string s;
    char line[256];
    for (int i = 0; i < n; i++) {
        unsigned long long k = (unsigned long long)i + 1 + (unsigned long long)step * 997;
        snprintf(line, sizeof line,
                 " %4d %7d sd%c%c%c %llu %llu %llu %llu %llu %llu %llu %llu 0 %llu %llu 0 0 0 0 %llu %llu\n",
                 8 + i / 256, i % 256 * 16, 'a' + i / 676 % 26, 'a' + i / 26 % 26, 'a' + i % 26,
                 1234567 + k * 31, 2345 + k, 98765432 + k * 511, 456789 + k * 7, 765432 + k * 17,
                 3456 + k, 87654321 + k * 301, 345678 + k * 5, 1234567 + k * 3, 2345678 + k * 9,
                 12345 + k, 67890 + k);
        s += line;
    }
    return s;
}

// Groups of the devices in order, as many as fit: 64 groups of up to 512 names.
std::string group_file(int n)
{
    std::string s;
    int per = n / 64 + 1;
    for (int g = 0; g < 64 && g * per < n; g++) {
        s += "group" + std::to_string(g);
        for (int i = g * per; i < n && i < (g + 1) * per; i++) {
            char name[8];
            snprintf(name, sizeof name, "sd%c%c%c", 'a' + i / 676 % 26, 'a' + i / 26 % 26,
                     'a' + i % 26);
            s += " ";
            s += name;
        }
        s += "\n";
    }
    return s;
}

void write_text(const std::string &path, const std::string &text)
{
    FILE *f = fopen(path.c_str(), "w");
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

struct bench_tree {
    std::string root;
    std::string groups;
    FILE *sink;
    int devices;
    explicit bench_tree(int n) : devices(n)
    {
        char tmpl[] = "/tmp/kelp-bench-XXXXXX";
        root = mkdtemp(tmpl);
        mkdir((root + "/proc").c_str(), 0755);
        write_text(root + "/proc/diskstats", diskstats_file(n, 1));
        groups = group_file(n);
        write_text(root + "/groups", groups);
        setenv("KELP_ROOT", root.c_str(), 1);
        proc_init();
        disk_collect_reset();
        sink = fopen("/dev/null", "w");
        fp = sink;
        diskmax = n > 256 ? n : 256;   // as with -d
        disks_per_line = 150;
        extended_disk = 1;
        show_rrd = 0;
        cursed = 0;
        for (data &d : database) {
            free(d.dk);
            d.dk = (dsk_stat *)calloc((size_t)diskmax, sizeof(dsk_stat));
        }
        // The previous snapshot from an older file, so every rate is worked out.
        std::string older = diskstats_file(n, 0);
        int before = parse_diskstats(older.data(), q->dk, diskmax);
        disk_place(disk_items, disk_places[snapshot_index(q)], q->dk, before);
        proc_disk(0.0);
        dgroup_reset();
        FILE *g = fmemopen(groups.data(), groups.size(), "r");
        dgroup_read(g, disk_items);
        fclose(g);
        dgroup_loaded = 2;
    }
    // p and q of a 300-second interval.
    disk_pair pair() const
    {
        return {&disk_items, p->dk, &disk_places[snapshot_index(p)], q->dk,
                &disk_places[snapshot_index(q)], 300.0};
    }
    ~bench_tree()
    {
        fclose(sink);
        dgroup_reset();
        disk_collect_reset();
        unsetenv("KELP_ROOT");
        proc_init();
        std::string cmd = "rm -rf '" + root + "'";
        if (system(cmd.c_str()) != 0) {
        }
    }
};

void devices(benchmark::State &state, const bench_tree &tree)
{
    state.counters["devices"] = tree.devices;
    state.SetItemsProcessed((int64_t)state.iterations() * tree.devices);
}

void BM_disk_read(benchmark::State &state)
{
    bench_tree tree((int)state.range(0));
    std::vector<char> buf;
    int fd = kelp_open("/proc/diskstats");
    for (auto _ : state) {
        lseek(fd, 0, SEEK_SET);
        benchmark::DoNotOptimize(read_whole(fd, buf));
    }
    close(fd);
    devices(state, tree);
}

// The live /proc/diskstats of this machine: the kernel formats every line at
// each read, which is what a real pass pays per device.
void BM_disk_read_kernel(benchmark::State &state)
{
    std::vector<char> buf;
    int fd = open("/proc/diskstats", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        state.SkipWithError("no /proc/diskstats");
        return;
    }
    int lines = 0;
    for (auto _ : state) {
        lseek(fd, 0, SEEK_SET);
        benchmark::DoNotOptimize(read_whole(fd, buf));
    }
    for (char c : buf)
        lines += c == '\n';
    close(fd);
    state.counters["devices"] = lines;
    state.SetItemsProcessed((int64_t)state.iterations() * lines);
}

void BM_disk_parse(benchmark::State &state)
{
    bench_tree tree((int)state.range(0));
    std::string text = diskstats_file((int)state.range(0), 1);
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back('\0');
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(text.begin(), text.end(), copy.begin());
        state.ResumeTiming();
        benchmark::DoNotOptimize(parse_diskstats(copy.data(), p->dk, diskmax));
    }
    devices(state, tree);
}

void BM_disk_lines(benchmark::State &state)
{
    bench_tree tree((int)state.range(0));
    for (auto _ : state)
        disk_record_lines(tree.sink, tree.pair(), "T0005");
    devices(state, tree);
}

void BM_disk_group_lines(benchmark::State &state)
{
    bench_tree tree((int)state.range(0));
    for (auto _ : state)
        dgroup_record_lines(tree.sink, tree.pair(), "T0005");
    devices(state, tree);
}

void BM_disk_group_file(benchmark::State &state)
{
    bench_tree tree((int)state.range(0));
    for (auto _ : state) {
        FILE *g = fmemopen(tree.groups.data(), tree.groups.size(), "r");
        dgroup_read(g, disk_items);
        fclose(g);
    }
    devices(state, tree);
}

// The busy map of interactive mode on a pad of a dummy terminal.
void BM_disk_busy_map(benchmark::State &state)
{
    bench_tree tree((int)state.range(0));
    FILE *out = fopen("/dev/null", "w");
    FILE *in = fopen("/dev/null", "r");
    SCREEN *scr = newterm("xterm", out, in);
    set_term(scr);
    WINDOW *pad = newpad(24, 150);
    for (auto _ : state)
        benchmark::DoNotOptimize(draw_diskmap(pad, tree.pair()));
    delwin(pad);
    endwin();
    delscreen(scr);
    fclose(out);
    fclose(in);
    devices(state, tree);
}

// What the disk and group sections do per interval in data-collect mode.
void BM_disk_pass(benchmark::State &state)
{
    bench_tree tree((int)state.range(0));
    for (auto _ : state) {
        proc_disk(300.0);
        disk_record_lines(tree.sink, tree.pair(), "T0005");
        dgroup_record_lines(tree.sink, tree.pair(), "T0005");
    }
    devices(state, tree);
}

// The same without -D: the five kinds every recording has, and the groups.
void BM_disk_pass_plain(benchmark::State &state)
{
    bench_tree tree((int)state.range(0));
    extended_disk = 0;
    for (auto _ : state) {
        proc_disk(300.0);
        disk_record_lines(tree.sink, tree.pair(), "T0005");
        dgroup_record_lines(tree.sink, tree.pair(), "T0005");
    }
    extended_disk = 1;
    devices(state, tree);
}

} // namespace

BENCHMARK(BM_disk_read_kernel);
BENCHMARK(BM_disk_read)->Arg(16)->Arg(1000)->Arg(4000);
BENCHMARK(BM_disk_parse)->Arg(16)->Arg(1000)->Arg(4000);
BENCHMARK(BM_disk_lines)->Arg(16)->Arg(1000)->Arg(4000);
BENCHMARK(BM_disk_group_lines)->Arg(16)->Arg(1000)->Arg(4000);
BENCHMARK(BM_disk_group_file)->Arg(16)->Arg(1000)->Arg(4000);
BENCHMARK(BM_disk_busy_map)->Arg(16)->Arg(1000)->Arg(4000);
BENCHMARK(BM_disk_pass)->Arg(16)->Arg(1000)->Arg(4000);
BENCHMARK(BM_disk_pass_plain)->Arg(4000);
