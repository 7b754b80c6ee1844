// Recordings with the top processes on: a fixture /proc of odd processes, and
// this machine with a busy process started by the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <thread>

#include <sys/stat.h>

#include "e2e/e2e_util.h"
#include "hung_sleep.h"

namespace {

const std::string procs_root = std::string("KELP_ROOT=") + KELP_FIXTURES + "/procs";

std::string record(const scratch_dir &dir, std::vector<std::string> args,
                   const std::vector<std::string> &env, run_result *result = nullptr)
{
    std::string file = dir / "run.kelp";
    args.insert(args.begin(), {"-F", file});
    std::vector<std::string> all_env = env;
    all_env.push_back("KELPDEBUG=1");   // stays in the foreground
    run_result r = run_kelp(args, all_env, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    if (result)
        *result = r;
    return read_file(file);
}

std::vector<std::string> sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

TEST(top_recording, fixture_processes_through_the_name_filter)
{
    scratch_dir dir;
    run_result r;
    std::string text = record(dir, {"-s", "1", "-c", "2", "-t", "-C", "init:bash:my:odd:a,b:(sd:short"},
                              {procs_root}, &r);
    EXPECT_EQ(lines_starting(text, "TOP,%CPU Utilisation").size(), 1u);
    EXPECT_EQ(lines_starting(text, "TOP,+PID,Time,%CPU,%Usr,%Sys,Size,ResSet,ResText,ResData,"
                                   "ShdLib,MinorFault,MajorFault,Command,Threads,IOwaitTm")
                  .size(),
              1u);
    EXPECT_LT(text.find("TOP,+PID"), text.find("ZZZZ,T0001"));
    // Nothing sampled before the first interval: nothing to pair.
    EXPECT_EQ(lines_starting(text, "TOP,").size(), 2u + 6u) << text;
    EXPECT_EQ(sorted(lines_starting(text, "TOP,0")),
              sorted({
                  "TOP,0000001,T0002,0.0,0.0,0.0,16384,6000,1200,2800,3600,0,0,init,1,0",
                  "TOP,0000210,T0002,0.0,0.0,0.0,8192,4800,1000,1600,3200,0,0,bash,1,0",
                  "TOP,0000305,T0002,0.0,0.0,0.0,32768,24000,400,20000,4000,0,0,my app,4,0",
                  "TOP,0000412,T0002,0.0,0.0,0.0,4096,1200,200,400,800,0,0,odd) name,2,0",
                  "TOP,0000518,T0002,0.0,0.0,0.0,0,0,0,0,0,0,0,a_b_c,1,0",
                  "TOP,0000623,T0002,0.0,0.0,0.0,20480,3200,480,1200,2800,0,0,(sd-pam),1,0",
              }));
    // The stat file of an old kernel is skipped with its message, once per pass.
    EXPECT_NE(r.err.find("procsinfo2 sscanf wanted 40 returned = 39 pid=808 line=808 (oldkern)"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(lines_starting(text, "UARG").size(), 0u);

    // Without a filter only busy processes are written: these are all idle.
    std::string idle = record(dir, {"-s", "1", "-c", "2", "-t"}, {procs_root});
    EXPECT_EQ(lines_starting(idle, "TOP,0").size(), 0u);
    EXPECT_EQ(lines_starting(idle, "TOP,").size(), 2u);

    // The same filter from the environment, with a gap.
    std::string env = record(dir, {"-s", "1", "-c", "2", "-t"},
                             {procs_root, "KELPCMD0=bash", "KELPCMD3=(sd"});
    EXPECT_EQ(lines_starting(env, "TOP,0").size(), 2u) << env;
}

TEST(top_recording, no_top_lines_without_the_section)
{
    scratch_dir dir;
    std::string text = record(dir, {"-s", "1", "-c", "2"}, {procs_root});
    EXPECT_EQ(lines_starting(text, "TOP").size(), 0u);
}

// A shell spinning in a loop, with a comma and a minus in its command line.
struct busy_process {
    pid_t pid;
    busy_process()
    {
        pid = fork();
        if (pid == 0) {
            execl("/bin/sh", "sh", "-c", "while :; do :; done", "kelp-e2e,-busy", (char *)nullptr);
            _exit(127);
        }
    }
    ~busy_process()
    {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
};

TEST(top_recording, busy_process_on_this_machine_with_its_command_line)
{
    busy_process busy;
    ASSERT_GT(busy.pid, 0);
    scratch_dir dir;
    std::string text = record(dir, {"-s", "1", "-c", "3", "-T"}, {"-KELP_ROOT"});

    char tag[32];
    snprintf(tag, sizeof tag, "TOP,%07d,", (int)busy.pid);
    auto tops = lines_starting(text, tag);
    ASSERT_EQ(tops.size(), 2u) << text;   // T0002 and T0003
    for (auto &l : tops) {
        std::vector<std::string> f;
        std::stringstream s(l);
        std::string field;
        while (std::getline(s, field, ','))
            f.push_back(field);
        ASSERT_EQ(f.size(), 16u) << l;
        EXPECT_GT(atof(f[3].c_str()), 20.0) << l;   // %CPU of a spinning shell
        EXPECT_EQ(f[14], "1") << l;                 // one thread
        EXPECT_EQ(f[13], "sh") << l;
    }
    EXPECT_EQ(tops[0].rfind(std::string(tag) + "T0002,", 0), 0u) << tops[0];

    char uarg[128];
    snprintf(uarg, sizeof uarg, "UARG,T0002,%07d,sh,sh -c while :; do :; done kelp-e2e_-busy",
             (int)busy.pid);
    char any_uarg[32];
    snprintf(any_uarg, sizeof any_uarg, "UARG,T0003,%07d,", (int)busy.pid);
    EXPECT_EQ(lines_starting(text, uarg).size(), 1u) << text;
    EXPECT_EQ(lines_starting(text, any_uarg).size(), 0u) << text;
    EXPECT_EQ(lines_starting(text, "UARG,+Time,PID,ProgName,FullCommand").size(), 1u);
    // The UARG heading is written in the body, not with the header lines.
    EXPECT_GT(text.find("UARG,+Time"), text.find("ZZZZ,T0002"));
}

// A fixture machine whose process files the test rewrites between snapshots.
struct process_tree {
    scratch_dir dir;
    std::string root = dir / "root";
    process_tree()
    {
        mkdir(root.c_str(), 0755);
        mkdir((root + "/proc").c_str(), 0755);
        for (auto f : {"stat", "cpuinfo", "meminfo", "vmstat", "loadavg", "uptime", "version"})
            symlink((std::string(KELP_FIXTURES) + "/basic/proc/" + f).c_str(),
                    (root + "/proc/" + f).c_str());
    }
    // A current kernel's stat line, and statm, for pid; each file put in place whole.
    void process(int pid, const char *name, unsigned long start, unsigned long utime,
                 unsigned long stime)
    {
        std::string pd = root + "/proc/" + std::to_string(pid);
        mkdir(pd.c_str(), 0755);
        char stat[512];
        snprintf(stat, sizeof stat,
                 "%d (%s) S 1 %d %d 0 -1 4194560 70 0 3 0 %lu %lu 0 0 20 0 1 0 %lu 10485760 "
                 "300 18446744073709551615 1 1 0 0 0 0 0 4096 65536 1 0 0 17 2 0 0 0 0 0 0 0 "
                 "0 0 0 0 0 0\n",
                 pid, name, pid, pid, utime, stime, start);
        put(pd + "/stat", stat);
        put(pd + "/statm", "2560 300 200 30 0 400 0\n");
    }
    void put(const std::string &path, const std::string &text)
    {
        std::string tmp = path + ".new";
        FILE *f = fopen(tmp.c_str(), "w");
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
        rename(tmp.c_str(), path.c_str());
    }
};

std::vector<std::string> split_fields(const std::string &line)
{
    std::vector<std::string> out;
    std::stringstream s(line);
    std::string field;
    while (std::getline(s, field, ','))
        out.push_back(field);
    return out;
}

TEST(top_recording, a_pid_used_again_by_a_new_process_is_a_new_process)
{
    process_tree t;
    // T0001: three processes.
    t.process(100, "keep", 1000, 1000, 500);
    t.process(200, "old", 2000, 5000, 0);
    t.process(300, "short", 3000, 100, 0);
    std::string file = t.dir / "run.kelp";
    run_result r;
    std::thread run([&] {
        r = run_kelp({"-F", file, "-s", "2", "-c", "3", "-t", "-C", "keep:old:new:short:hog"},
                     {"KELPDEBUG=1", "KELPBUG1=1", "KELP_ROOT=" + t.root}, t.dir.path);
    });
    auto seen = [&](const char *what) {
        return wait_for([&] { return read_file(file).find(what) != std::string::npos; }, 20);
    };
    // T0002: keep used 100 ticks; pids 200 and 300 belong to new processes, one
    // with less time than the old one had, one with far more.
    bool ok = seen("ZZZZ,T0001");
    t.process(100, "keep", 1000, 1080, 520);
    t.process(200, "new", 9000, 10, 0);
    t.process(300, "hog", 9100, 90000, 0);
    // T0003: each used its own share.
    ok = ok && seen("ZZZZ,T0002");
    t.process(100, "keep", 1000, 1160, 540);
    t.process(200, "new", 9000, 50, 0);
    t.process(300, "hog", 9100, 90200, 0);
    run.join();
    ASSERT_TRUE(ok);
    ASSERT_EQ(r.status, 0) << r.err;

    std::string text = read_file(file);
    auto heads = lines_starting(text, "TOP,+PID,");
    ASSERT_EQ(heads.size(), 1u);
    std::vector<std::string> names = split_fields(heads[0]);
    // Each data line by its header's names, with the snapshot tag and pid as key.
    std::map<std::string, std::map<std::string, std::string>> rows;
    for (auto &l : lines_starting(text, "TOP,0")) {
        auto f = split_fields(l);
        ASSERT_LE(f.size(), names.size()) << l;
        std::map<std::string, std::string> row;
        for (size_t i = 1; i < f.size(); i++)
            row[names[i]] = f[i];
        EXPECT_GE(atof(row["%CPU"].c_str()), 0.0) << l;
        EXPECT_LE(atof(row["%CPU"].c_str()), 100.5) << l;
        rows[row["Time"] + "/" + row["+PID"]] = row;
    }
    std::vector<std::string> keys;
    for (auto &kv : rows)
        keys.push_back(kv.first);
    // Nothing before the first snapshot; the new processes have no rate in
    // their first interval, so even the filter lists only keep then.
    EXPECT_EQ(keys, (std::vector<std::string>{"T0002/0000100", "T0003/0000100", "T0003/0000200",
                                              "T0003/0000300"}))
        << text;

    const struct {
        const char *key, *command;
        double cpu, usr, sys;
    } expect[] = {
        {"T0002/0000100", "keep", 50.0, 40.0, 10.0},
        {"T0003/0000100", "keep", 50.0, 40.0, 10.0},
        {"T0003/0000200", "new", 20.0, 20.0, 0.0},
        {"T0003/0000300", "hog", 100.0, 100.0, 0.0},
    };
    for (const auto &e : expect) {
        auto &row = rows[e.key];
        // About 2 s between the two readings of the processes.
        EXPECT_NEAR(atof(row["%CPU"].c_str()), e.cpu, e.cpu * 0.05 + 0.1) << e.key;
        EXPECT_NEAR(atof(row["%Usr"].c_str()), e.usr, e.usr * 0.05 + 0.1) << e.key;
        EXPECT_NEAR(atof(row["%Sys"].c_str()), e.sys, e.sys * 0.05 + 0.1) << e.key;
        EXPECT_EQ(row["Size"], "10240") << e.key;
        EXPECT_EQ(row["ResSet"], "1200") << e.key;
        EXPECT_EQ(row["ResText"], "120") << e.key;
        EXPECT_EQ(row["ResData"], "1600") << e.key;
        EXPECT_EQ(row["ShdLib"], "800") << e.key;
        EXPECT_EQ(row["MinorFault"], "0") << e.key;
        EXPECT_EQ(row["MajorFault"], "0") << e.key;
        EXPECT_EQ(row["Command"], e.command) << e.key;
        EXPECT_EQ(row["Threads"], "1") << e.key;
        EXPECT_EQ(row["IOwaitTm"], "0") << e.key;
    }
}

// A -T recording of the fixture processes with `script` as ps; *took is
// the run's wall time in seconds.
std::string record_with_ps(const scratch_dir &dir, const std::string &script, const char *secs,
                           double *took)
{
    mkdir((dir / "bin").c_str(), 0755);
    std::string ps = dir / "bin/ps";
    FILE *f = fopen(ps.c_str(), "w");
    fputs(script.c_str(), f);
    fclose(f);
    chmod(ps.c_str(), 0755);
    struct timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    std::string text = record(dir, {"-s", secs, "-c", "3", "-T", "-C", "init:bash"},
                              {procs_root, "PATH=" + dir.path + "/bin:" + getenv("PATH")});
    clock_gettime(CLOCK_MONOTONIC, &t1);
    *took = (double)(t1.tv_sec - t0.tv_sec) + (double)(t1.tv_nsec - t0.tv_nsec) * 1e-9;
    return text;
}

// A ps that never answers costs each interval about a second, not the run.
TEST(top_recording, a_ps_that_never_answers_is_given_up_for_the_interval)
{
    scratch_dir dir;
    hung_sleep hung;
    double took;
    std::string text =
        record_with_ps(dir, "#!/bin/sh\necho COMMAND\n" + hung.cmd() + "\n", "1", &took);
    EXPECT_EQ(lines_starting(text, "ZZZZ,T0003").size(), 1u) << text;
    EXPECT_EQ(lines_starting(text, "TOP,0").size(), 4u) << text;   // two processes, two intervals
    EXPECT_EQ(lines_starting(text, "UARG").size(), 0u) << text;
    // Two snapshots with ps calls, a second each, on top of a run of about 4 s.
    EXPECT_LT(took, 9.0);
    EXPECT_FALSE(hung.left_behind());
}

// Ctrl-C that comes while a snapshot is taken (here while kelp waits for ps)
// ends the run then, not after the interval's wait.
TEST(top_recording, sigint_during_the_snapshot_ends_without_the_wait)
{
    scratch_dir dir;
    double took;
    std::string text = record_with_ps(dir,
                                      "#!/bin/sh\n"
                                      "p=$PPID\n"
                                      "while [ \"$p\" -gt 1 ] && [ \"$(cat /proc/$p/comm)\" != kelp ]; do\n"
                                      "    p=$(cut -d' ' -f4 /proc/$p/stat)\n"
                                      "done\n"
                                      "kill -INT $p\n"
                                      "sleep 0.2\n"
                                      "echo COMMAND\necho stand-in\n",
                                      "10", &took);
    EXPECT_EQ(lines_starting(text, "ZZZZ,T0002").size(), 1u) << text;
    EXPECT_EQ(lines_starting(text, "ZZZZ,T0003").size(), 0u) << text;
    // One wait of 10 s before the second snapshot, none after it.
    EXPECT_LT(took, 17.0);
}

} // namespace
