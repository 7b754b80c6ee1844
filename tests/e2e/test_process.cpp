// Recordings with the top processes on: a fixture /proc of odd processes, and
// this machine with a busy process started by the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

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
    snprintf(uarg, sizeof uarg, "UARG,T0002,%07d,sh,sh -c while :; do :; done kelp-e2e,_busy",
             (int)busy.pid);
    char any_uarg[32];
    snprintf(any_uarg, sizeof any_uarg, "UARG,T0003,%07d,", (int)busy.pid);
    EXPECT_EQ(lines_starting(text, uarg).size(), 1u) << text;
    EXPECT_EQ(lines_starting(text, any_uarg).size(), 0u) << text;
    EXPECT_EQ(lines_starting(text, "UARG,+Time,PID,ProgName,FullCommand").size(), 1u);
    // The UARG heading is written in the body, not with the header lines.
    EXPECT_GT(text.find("UARG,+Time"), text.find("ZZZZ,T0002"));
}

// A ps that never answers costs each interval about a second, not the run.
TEST(top_recording, a_ps_that_never_answers_is_given_up_for_the_interval)
{
    scratch_dir dir;
    hung_sleep hung;
    mkdir((dir / "bin").c_str(), 0755);
    std::string ps = dir / "bin/ps";
    FILE *f = fopen(ps.c_str(), "w");
    fprintf(f, "#!/bin/sh\necho COMMAND\n%s\n", hung.cmd().c_str());
    fclose(f);
    chmod(ps.c_str(), 0755);
    struct timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    std::string text = record(dir, {"-s", "1", "-c", "3", "-T", "-C", "init:bash"},
                              {procs_root, "PATH=" + dir.path + "/bin:" + getenv("PATH")});
    clock_gettime(CLOCK_MONOTONIC, &t1);
    double took = (double)(t1.tv_sec - t0.tv_sec) + (double)(t1.tv_nsec - t0.tv_nsec) * 1e-9;
    EXPECT_EQ(lines_starting(text, "ZZZZ,T0003").size(), 1u) << text;
    EXPECT_EQ(lines_starting(text, "TOP,0").size(), 4u) << text;   // two processes, two intervals
    EXPECT_EQ(lines_starting(text, "UARG").size(), 0u) << text;
    // Two snapshots with ps calls, a second each, on top of a run of about 4 s.
    EXPECT_LT(took, 9.0);
    EXPECT_FALSE(hung.left_behind());
}

} // namespace
