// Cost of one network pass (16 and 32 interfaces), one NFS pass (client and
// server files of a current kernel) and one file-system pass (30 mounts):
// the reads alone against the parse and the formatting of the lines, and the
// file-system queries through the helper process against direct ones.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

#include "kelp/data.h"
#include "kelp/kelp.h"
#include "kelp/sections.h"
#include "procfs/procfs.h"
#include "stats/fs/fs.h"
#include "stats/fs/query.h"
#include "stats/net/net.h"

namespace {

std::string net_dev_file(int n)
{
    std::string s = "Inter-|   Receive                                                |  Transmit\n"
                    " face |bytes    packets errs drop fifo frame compressed multicast|bytes    "
                    "packets errs drop fifo colls carrier compressed\n";
    char line[256];
    for (int i = 0; i < n; i++) {
        snprintf(line, sizeof line,
                 "%6s: %7llu %7llu %4d %4d %4d %5d %10d %9d %8llu %7llu %4d %4d %4d %5d %7d %10d\n",
                 ("eth" + std::to_string(i)).c_str(), 812345678901ull + 7919ull * i,
                 912345678ull + i, i, 0, 0, 0, 0, 12345, 71234567890ull + 31ull * i,
                 81234567ull + i, 0, 0, 0, 0, 0, 0);
        s += line;
    }
    return s;
}

std::string values(int n, long base)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += " " + std::to_string(base + 7919L * i);
    return s;
}

const std::string nfs_client = "net 0 0 0 0\nrpc 51207123 0 51207123\nproc3 22" +
                               values(22, 1234567) + "\nproc4 70" + values(70, 234567) + "\n";
const std::string nfs_server = "rc 0 35 51172\nfh 0 0 0 0 0\nio 104857600 52428800\n"
                               "th 8 0 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 "
                               "0.000\nnet 51207 0 51207 12\nrpc 51207 0 0 0 0\nproc3 22" +
                               values(22, 3234567) + "\nproc4 2 3 51204\nproc4ops 76" +
                               values(76, 434567) + "\nwdeleg_getattr 0\n";

struct bench_tree {
    std::string root;
    FILE *sink;
    bench_tree()
    {
        char tmpl[] = "/tmp/kelp-bench-XXXXXX";
        root = mkdtemp(tmpl);
        for (auto d : {"/proc", "/proc/net", "/proc/net/rpc", "/etc", "/m"})
            mkdir((root + d).c_str(), 0755);
        setenv("KELP_ROOT", root.c_str(), 1);
        proc_init();
        proc_net_reset();
        jfs_reset();
        sink = fopen("/dev/null", "w");
        fp = sink;
        cursed = 0;
    }
    void write(const std::string &rel, const std::string &text)
    {
        FILE *f = fopen((root + rel).c_str(), "w");
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
    ~bench_tree()
    {
        fclose(sink);
        proc_net_reset();
        jfs_reset();
        unsetenv("KELP_ROOT");
        proc_init();
        std::string cmd = "rm -rf '" + root + "'";
        if (system(cmd.c_str()) != 0) {
        }
    }
};

// The read as the collector does it: the handle kept open, rewound.
void read_rewound(benchmark::State &state)
{
    int fd = kelp_open("/proc/net/dev");
    std::vector<char> buf;
    for (auto _ : state) {
        lseek(fd, 0, SEEK_SET);
        benchmark::DoNotOptimize(read_whole(fd, buf));
    }
    close(fd);
}

void BM_net_read(benchmark::State &state)
{
    bench_tree tree;
    tree.write("/proc/net/dev", net_dev_file((int)state.range(0)));
    read_rewound(state);
}
BENCHMARK(BM_net_read)->Arg(16)->Arg(32);

// This machine's own file, as the kernel writes it (its few interfaces).
void BM_net_read_kernel(benchmark::State &state)
{
    read_rewound(state);
}
BENCHMARK(BM_net_read_kernel);

// What a pass does after the read: the interfaces placed by name, rates by
// column against the previous snapshot, the two lines.
item_table bench_items;

bool bench_place(const net_stat &rec, int index, void *places)
{
    return item_place(bench_items, *static_cast<item_places *>(places), index, rec.if_name) >= 0;
}

void BM_net_parse_format(benchmark::State &state)
{
    int n = (int)state.range(0);
    std::string text = net_dev_file(n);
    net_stat before[NET_MAX];
    FILE *sink = fopen("/dev/null", "w");
    item_table_reset(bench_items);
    bench_items.max_columns = NET_MAX;
    item_places pb, pn;
    item_places_begin(pb, bench_items);
    parse_net_dev(text.data(), text.size(), before, NET_MAX, sink, bench_place, &pb);
    net_column cols[NET_MAX];
    for (auto _ : state) {
        item_places_begin(pn, bench_items);
        parse_net_dev(text.data(), text.size(), p->ifnets, NET_MAX, sink, bench_place, &pn);
        int columns = item_count(bench_items);
        net_columns(cols, columns, p->ifnets, pn, before, pb, true, 1.0);
        net_data_lines(sink, "T0001", cols, columns, columns);
    }
    fclose(sink);
}
BENCHMARK(BM_net_parse_format)->Arg(16)->Arg(32);

void BM_net_parse_only(benchmark::State &state)
{
    std::string text = net_dev_file((int)state.range(0));
    FILE *sink = fopen("/dev/null", "w");
    for (auto _ : state)
        benchmark::DoNotOptimize(parse_net_dev(text.data(), text.size(), p->ifnets, NET_MAX, sink));
    fclose(sink);
}
BENCHMARK(BM_net_parse_only)->Arg(32);

void BM_nfs_read(benchmark::State &state)
{
    bench_tree tree;
    tree.write("/proc/net/rpc/nfs", nfs_client);
    tree.write("/proc/net/rpc/nfsd", nfs_server);
    for (auto _ : state) {
        proc_new_interval();
        proc_read(PROC_NFS);
        proc_read(PROC_NFSD);
    }
}
BENCHMARK(BM_nfs_read);

void BM_nfs_parse_format(benchmark::State &state)
{
    bench_tree tree;
    tree.write("/proc/net/rpc/nfs", nfs_client);
    tree.write("/proc/net/rpc/nfsd", nfs_server);
    proc_read(PROC_NFS);
    proc_read(PROC_NFSD);
    q->nfs = nfs_stat{};
    // As in a run: q holds the last reading of every kind, p an older one.
    proc_nfs();
    nfs_places[snapshot_index(q)] = nfs_places[snapshot_index(p)];
    q->read[SEC_NFS] = {1.0, 0};
    for (auto _ : state) {
        p->read[SEC_NFS] = {0.5, 0};
        proc_nfs();
        nfs_report();
    }
}
BENCHMARK(BM_nfs_parse_format);

// 30 mount points, all real directories.
void mounts(bench_tree &tree)
{
    std::string mtab;
    for (int i = 0; i < 30; i++) {
        std::string dir = tree.root + "/m/" + std::to_string(i);
        mkdir(dir.c_str(), 0755);
        mtab += "/dev/vd" + std::to_string(i) + " " + dir + " ext4 rw,relatime 0 0\n";
    }
    tree.write("/etc/mtab", mtab);
}

// CPU time the helper processes have used so far.
double helpers_cpu()
{
    int pids[FS_HELPERS_MAX];
    int n = fs_query_helpers(pids);
    double sum = 0;
    for (int i = 0; i < n; i++) {
        clockid_t clock;
        struct timespec ts;
        if (clock_getcpuclockid(pids[i], &clock) == 0 && clock_gettime(clock, &ts) == 0)
            sum += (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
    }
    return sum;
}

double thread_cpu()
{
    struct timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

// One interval of the file-system section in data-collect mode: the check of
// the mount table, the queries through the helper, the line. pass_cpu is
// kelp's CPU plus the helper's per pass (cpu_time is kelp's alone);
// bench/jfs_side_by_side.sh sets it beside the same pass of another tree.
void BM_jfs_pass(benchmark::State &state)
{
    bench_tree tree;
    mounts(tree);
    fs_query_end();
    jfs_header(tree.sink);   // reads the table and starts the helper
    double helper = helpers_cpu();
    double kelp = thread_cpu();
    for (auto _ : state)
        section_jfs();
    kelp = thread_cpu() - kelp;
    helper = helpers_cpu() - helper;
    state.counters["helper_cpu"] = benchmark::Counter(helper, benchmark::Counter::kAvgIterations);
    state.counters["pass_cpu"] = benchmark::Counter(kelp + helper, benchmark::Counter::kAvgIterations);
    if (jfs_table.size() != 30 || jfs_items.header_columns != 30 || jfs_table[0].status != JFS_OK)
        state.SkipWithError("the 30 mount points were not measured");
    fs_query_end();
}
BENCHMARK(BM_jfs_pass);

// The queries alone, and the same made directly (what the helper does).
void BM_jfs_queries(benchmark::State &state)
{
    bench_tree tree;
    mounts(tree);
    fs_query_end();
    jfs_refresh_table();
    std::vector<const char *> paths;
    for (auto &e : jfs_table)
        paths.push_back(e.path.c_str());
    std::vector<fs_answer> answers(paths.size());
    fs_query(paths.data(), (int)paths.size(), answers.data(), 1.0);
    double before = helpers_cpu();
    for (auto _ : state)
        fs_query(paths.data(), (int)paths.size(), answers.data(), 1.0);
    state.counters["helper_cpu"] =
        benchmark::Counter(helpers_cpu() - before, benchmark::Counter::kAvgIterations);
    fs_query_end();
}
BENCHMARK(BM_jfs_queries);

void BM_jfs_statfs_direct(benchmark::State &state)
{
    bench_tree tree;
    mounts(tree);
    jfs_refresh_table();
    for (auto _ : state)
        for (auto &e : jfs_table) {
            struct statfs st;
            benchmark::DoNotOptimize(statfs(e.path.c_str(), &st));
        }
}
BENCHMARK(BM_jfs_statfs_direct);

// What a change of the mount table costs: reading and parsing it again.
void BM_mtab_read(benchmark::State &state)
{
    bench_tree tree;
    mounts(tree);
    for (auto _ : state) {
        reread = 1;
        benchmark::DoNotOptimize(jfs_refresh_table());
    }
    reread = 0;
}
BENCHMARK(BM_mtab_read);

// The check made every interval when nothing changed.
void BM_mtab_check(benchmark::State &state)
{
    bench_tree tree;
    mounts(tree);
    jfs_refresh_table();
    for (auto _ : state)
        benchmark::DoNotOptimize(jfs_refresh_table());
}
BENCHMARK(BM_mtab_check);

} // namespace
