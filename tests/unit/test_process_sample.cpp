// The stat and statm parsers on kernel texts, and the census of a fixture /proc.
#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstring>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "process_test_util.h"

namespace {

// Checks how processes are read from /proc. The stat and statm parsers run on text first; then
// getprocs, proc_census and proc_procsinfo run on a fixture tree whose files add_process writes,
// and the last test runs the census on the real /proc. Records land in the procs array of a
// snapshot, sized by procs_grow, and errorstr tells the last file that failed. A refused line
// gives result 0, and a process that cannot be read is left out while the rest are kept.
struct stat_case {
    const char *what;
    std::string text;
    int result;
    std::string comm;      // when result is 1
    std::string message;   // on the diagnostic stream, "" for none
};

TEST(proc_stat_parse, names_and_malformed_lines)
{
    stat_values busy;
    busy.state = 'R';
    busy.utime = 1234;
    busy.stime = 56;
    busy.blkio = 789;
    stat_values old_kernel;
    // The parser wants 40 fields counted from the state letter, which is fields 3 to 42 of the
    // line; 39 end one short, at field 41.
    old_kernel.fields = 39;   // before the block I/O delay field
    const std::string long_name(80, 'n');
    const std::string old_line = stat_line(7, "old", old_kernel);

    // The name runs to the last closing parenthesis: in 12 (evil) R 1 2) the first one would give
    // the name evil and shift the fields after it. A message ends in two newlines where the line
    // brings one of its own.
    const stat_case cases[] = {
        {"plain name", stat_line(10, "bash", busy), 1, "bash", ""},
        {"blank in the name", stat_line(11, "my app", busy), 1, "my app", ""},
        {"\") \" in the name", stat_line(12, "evil) R 1 2", busy), 1, "evil) R 1 2", ""},
        {"parentheses in the name", stat_line(13, "(sd-pam)", busy), 1, "(sd-pam)", ""},
        {"empty name", stat_line(14, "", busy), 1, "", ""},
        {"name cut to 63", stat_line(15, long_name, busy), 1, std::string(63, 'n'), ""},
        {"too few fields", old_line, 0, "",
         "procsinfo2 sscanf wanted 40 returned = 39 pid=7 line=" + old_line + "\n"},
        {"no parenthesis", "16 bash S 1\n", 0, "",
         "procsinfo sscanf returned = 1 line=16 bash S 1\n\n"},
        {"no pid", "bash\n", 0, "", "procsinfo sscanf returned = 0 line=bash\n\n"},
        {"nothing after the name", "17 (cut", 0, "", ""},
        {"name not followed by a blank", "18 (x)S 1", 0, "", ""},
    };
    for (const auto &c : cases) {
        procsinfo rec{};
        memfile diag;
        EXPECT_EQ(parse_proc_stat(c.text.c_str(), &rec, diag.f), c.result) << c.what;
        EXPECT_EQ(diag.text(), c.message) << c.what;
        if (c.result != 1)
            continue;
        EXPECT_EQ(std::string(rec.pi_comm), c.comm) << c.what;
        EXPECT_EQ(rec.pi_state, 'R') << c.what;
        EXPECT_EQ(rec.pi_utime, 1234u) << c.what;
        EXPECT_EQ(rec.pi_stime, 56u) << c.what;
        // This is 2 to the power 64 minus 1, which the kernel gives for no limit; a signed 64-bit
        // field could not hold it.
        EXPECT_EQ(rec.pi_rlim_cur, 18446744073709551615ul) << c.what;
        EXPECT_EQ(rec.pi_delayacct_blkio_ticks, 789u) << c.what;
    }
}

TEST(proc_stat_parse, every_field_in_its_place)
{
    // Field n holds 100 + n, signed fields negative where the kernel allows it.
    std::string text = "4242 (w) R";
    // Field 3, the state, is already in the text. A value names its field, so a shift by one shows
    // at once: the parent pid is field 4 and must be 104.
    for (int n = 4; n <= 52; n++) {
        long v = 100 + n;
        if (n == 18 || n == 19)
            v = -v;   // priority and nice
        text += " " + std::to_string(v);
    }
    procsinfo r{};
    ASSERT_EQ(parse_proc_stat(text.c_str(), &r, nullptr), 1);
    EXPECT_EQ(r.pi_pid, 4242);
    EXPECT_EQ(r.pi_ppid, 104);
    EXPECT_EQ(r.pi_tty_pgrp, 108);
    EXPECT_EQ(r.pi_flags, 109u);
    EXPECT_EQ(r.pi_minflt, 110u);
    EXPECT_EQ(r.pi_cmaj_flt, 113u);
    EXPECT_EQ(r.pi_cstime, 117);
    EXPECT_EQ(r.pi_pri, -118);
    EXPECT_EQ(r.pi_nice, -119);
    EXPECT_EQ(r.pi_num_threads, 120);
    EXPECT_EQ(r.pi_start_time, 122u);
    EXPECT_EQ(r.pi_rss, 124);
    EXPECT_EQ(r.pi_eip, 130u);
    EXPECT_EQ(r.pi_cnswap, 137u);
    EXPECT_EQ(r.pi_exit_signal, 138);
    EXPECT_EQ(r.pi_cpu, 139);
    EXPECT_EQ(r.pi_policy, 141u);
    EXPECT_EQ(r.pi_delayacct_blkio_ticks, 142u);

    // A form the fast scan leaves to sscanf gives the same values.
    procsinfo a{}, b{};
    std::string plus = text;
    // 104 is the parent pid. sscanf takes a leading plus sign, so the value must come out
    // unchanged.
    plus.replace(plus.find(" 104 "), 5, " +104 ");
    ASSERT_EQ(parse_proc_stat(plus.c_str(), &a, nullptr), 1);
    EXPECT_EQ(a.pi_ppid, 104);
    ASSERT_EQ(parse_proc_stat_sscanf(text.c_str(), &b), 1);
    // The range starts at pi_state and stops before statm_size. Both records began zeroed, so a
    // field that neither scan sets compares equal.
    EXPECT_EQ(memcmp(&r.pi_state, &b.pi_state,
                     offsetof(procsinfo, statm_size) - offsetof(procsinfo, pi_state)),
              0);
}

TEST(proc_statm_parse, seven_numbers_with_library_before_data)
{
    procsinfo r{};
    memfile diag;
    ASSERT_EQ(parse_proc_statm("10 20 30 40 50 60 70\n", &r, diag.f), 1);
    EXPECT_EQ(r.statm_size, 10u);
    EXPECT_EQ(r.statm_resident, 20u);
    EXPECT_EQ(r.statm_share, 30u);
    EXPECT_EQ(r.statm_trs, 40u);
    EXPECT_EQ(r.statm_lrs, 50u);
    EXPECT_EQ(r.statm_drs, 60u);
    EXPECT_EQ(r.statm_dt, 70u);
    EXPECT_EQ(diag.text(), "");

    // sscanf returns -1 when the text ends before the first conversion, as for the empty text, and
    // 0 when the first conversion fails, as for x.
    const struct {
        const char *text, *message;
    } bad[] = {
        {"1 2 3 4 5 6\n", "sscanf wanted 7 returned = 6 line=1 2 3 4 5 6\n\n"},
        {"", "sscanf wanted 7 returned = -1 line=\n"},
        {"x", "sscanf wanted 7 returned = 0 line=x\n"},
    };
    for (const auto &c : bad) {
        memfile d;
        EXPECT_EQ(parse_proc_statm(c.text, &r, d.f), 0) << c.text;
        EXPECT_EQ(d.text(), c.message);
    }
}

struct census : process_fixture {};

TEST_F(census, counts_numeric_directories_and_reads_the_processes_that_are_there)
{
    add_process(1, stat_line(1, "init"));
    add_process(22, stat_line(22, "my app"), "7 6 5 4 3 2 1\n");
    tree.write("proc/333/.gone", "");   // listed, then ended: no files
    tree.write("proc/self/stat", stat_line(1, "init"));
    tree.write("proc/12a/stat", stat_line(12, "x"));
    tree.write("proc/4444", "not a directory\n");

    // Counted are 1, 22 and 333, the directories named by digits alone; 12a and self are not
    // numbers and 4444 is a plain file. 333 has no stat file, so the detailed pass gets one less.
    EXPECT_EQ(getprocs(0), 3);
    procs_grow(*p, 3);
    ASSERT_EQ(getprocs(1), 2);
    EXPECT_STREQ(errorstr, "failed to open file /proc/333/stat");
    std::vector<int> pids = {p->procs[0].pi_pid, p->procs[1].pi_pid};
    std::sort(pids.begin(), pids.end());
    EXPECT_EQ(pids, (std::vector<int>{1, 22}));
    const procsinfo &app = p->procs[0].pi_pid == 22 ? p->procs[0] : p->procs[1];
    EXPECT_STREQ(app.pi_comm, "my app");
    EXPECT_EQ(app.statm_lrs, 3u);
}

TEST_F(census, statm_that_is_missing_or_empty_skips_the_process)
{
    // An empty third argument leaves statm out, so the open fails; the file written later exists
    // but holds nothing, so the read fails instead.
    add_process(5, stat_line(5, "a"), "");
    procs_grow(*p, 1);
    EXPECT_EQ(getprocs(1), 0);
    EXPECT_STREQ(errorstr, "failed to open file /proc/5/statm");
    tree.write("proc/5/statm", "");
    EXPECT_EQ(getprocs(1), 0);
    EXPECT_STREQ(errorstr, "failed to read file /proc/5/statm");
}

TEST_F(census, no_proc_directory)
{
    setenv("KELP_ROOT", (tree.root + "/nowhere").c_str(), 1);
    // KELP_ROOT has to be set before this call for the new root to take effect.
    proc_init();
    testing::internal::CaptureStdout();
    EXPECT_EQ(getprocs(0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "opendir(/proc) failed");
}

TEST_F(census, arrays_are_sized_at_start_and_grow_with_slack_without_overrun)
{
    add_process(1, stat_line(1, "init"));
    add_process(2, stat_line(2, "two"));
    process_first_sample();
    EXPECT_EQ(database[0].nprocs, 2);
    EXPECT_EQ(database[1].nprocs, 2);
    EXPECT_EQ(database[0].proc_records, 0);
    EXPECT_EQ(topper_size, 200);

    // Started after the counting pass: the detailed pass finds 300 more.
    for (int pid = 100; pid < 400; pid++)
        add_process(pid, stat_line(pid, "new"));
    // Both arrays were sized for 2 processes, so this pass has to enlarge the one it fills while
    // it reads.
    EXPECT_EQ(getprocs(1), 302);
    EXPECT_GE(p->nprocs, 302);
    std::vector<int> seen;
    for (int i = 0; i < 302; i++)
        seen.push_back(p->procs[i].pi_pid);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen.front(), 1);
    EXPECT_EQ(seen.back(), 399);
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());

    // The interval's growth: room for the count and 128 more.
    data d{};
    procs_grow(d, 10);
    EXPECT_EQ(d.nprocs, 138);
    procs_grow(d, 100);   // fits: unchanged
    EXPECT_EQ(d.nprocs, 138);
    free(d.procs);
}

} // namespace

namespace {

TEST_F(census, one_listing_with_statm_for_all_or_the_sizes_from_stat)
{
    add_process(3, stat_line(3, "a"), "9 8 7 6 5 4 3\n");
    add_process(4, stat_line(4, "b"));
    tree.write("proc/5/.gone", "");
    int statm_read = -1;
    // Three directories are listed and 5 has no files: room is made for the 3 listed, and 2 are
    // read.
    EXPECT_EQ(proc_census(*p, &statm_read), 2);
    EXPECT_EQ(statm_read, 1);
    EXPECT_EQ(p->nprocs, 3 + 128);   // grown from nothing to the count listed
    procsinfo *a = p->procs[0].pi_pid == 3 ? &p->procs[0] : &p->procs[1];
    EXPECT_EQ(a->statm_resident, 8u);
    EXPECT_EQ(a->statm_drs, 4u);

    // Past STATM_FOR_ALL processes only stat is read for each.
    for (int pid = 1000; pid < 1000 + STATM_FOR_ALL; pid++)
        add_process(pid, stat_line(pid, "many"));
    EXPECT_EQ(proc_census(*p, &statm_read), 2 + STATM_FOR_ALL);
    EXPECT_EQ(statm_read, 0);
    a = nullptr;
    for (int i = 0; i < p->proc_records || i < 2 + STATM_FOR_ALL; i++)
        if (p->procs[i].pi_pid == 3)
            a = &p->procs[i];
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->statm_resident, 2560u);   // rss of the stat line
    // stat gives the virtual size in bytes and rss in pages, so the size is divided by the page
    // size: 10485760 / 4096 = 2560 with 4 KiB pages.
    EXPECT_EQ(a->statm_size, 10485760u / (unsigned long)sysconf(_SC_PAGESIZE));
    EXPECT_EQ(a->statm_drs, 0u);
    // A record filled from stat alone can be completed later for a single process: the resident
    // size goes from 2560 to the 8 of its statm file.
    ASSERT_EQ(proc_statm_read(3, a), 1);
    EXPECT_EQ(a->statm_resident, 8u);
    EXPECT_EQ(a->statm_drs, 4u);
}

} // namespace

namespace {

TEST_F(census, proc_procsinfo_on_fixture_files)
{
    stat_values old_kernel;
    old_kernel.fields = 39;
    const struct {
        const char *what;
        std::string stat, statm;
        int result;
        const char *comm;
    } cases[] = {
        {"plain", stat_line(40, "bash"), "1 2 3 4 5 6 7\n", 1, "bash"},
        {"blanks", stat_line(40, "my app x"), "1 2 3 4 5 6 7\n", 1, "my app x"},
        {"\") \" inside", stat_line(40, "a) S 1 2 3"), "1 2 3 4 5 6 7\n", 1, "a) S 1 2 3"},
        {"sd-pam", stat_line(40, "(sd-pam)"), "1 2 3 4 5 6 7\n", 1, "(sd-pam)"},
        {"too few fields", stat_line(40, "old", old_kernel), "1 2 3 4 5 6 7\n", 0, ""},
        {"statm with six numbers", stat_line(40, "six"), "1 2 3 4 5 6\n", 0, ""},
        {"empty stat", "", "1 2 3 4 5 6 7\n", 0, ""},
    };
    procs_grow(*p, 1);
    for (const auto &c : cases) {
        add_process(40, c.stat, c.statm);
        // Clears what the row before left in the record, so the checks see this call's values.
        memset(&p->procs[0], 0, sizeof p->procs[0]);
        EXPECT_EQ(proc_procsinfo(40, 0), c.result) << c.what;
        if (c.result) {
            EXPECT_STREQ(p->procs[0].pi_comm, c.comm) << c.what;
            EXPECT_EQ(p->procs[0].statm_lrs, 5u) << c.what;
            EXPECT_EQ(p->procs[0].statm_drs, 6u) << c.what;
            EXPECT_EQ(p->procs[0].pi_rlim_cur, 18446744073709551615ul) << c.what;
        }
    }
    EXPECT_EQ(proc_procsinfo(41, 0), 0);   // no such process
    EXPECT_STREQ(errorstr, "failed to open file /proc/41/stat");
    EXPECT_EQ(proc_procsinfo(40, p->nprocs), 0);   // no room: nothing written
}

} // namespace

namespace {

// A child of the test named `name`, waiting to be killed.
pid_t named_child(const char *name)
{
    pid_t pid = fork();
    if (pid == 0) {
        // This sets the name that stat shows in parentheses. Until it runs the child still has the
        // test program's name, so the test below polls for the new one.
        prctl(PR_SET_NAME, name, 0, 0, 0);
        for (;;)
            pause();
    }
    return pid;
}

// n must be the count the census returned, since records past it may be left from an earlier pass.
// The pointer leads into d.procs and is good until that array grows or is freed.
const procsinfo *record_of(const data &d, int n, int pid)
{
    for (int i = 0; i < n; i++)
        if (d.procs[i].pi_pid == pid)
            return &d.procs[i];
    return nullptr;
}

// The census keeps each process's stat file open between intervals. When the
// process ends and its pid goes to a new one, the kept file says so (ESRCH)
// and the pid's file is opened again: the new process is read, not lost.
TEST(census_real_proc, a_kept_file_of_an_ended_process_is_opened_again_for_the_pid_new_owner)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to choose the next pid (/proc/sys/kernel/ns_last_pid)";
    unsetenv("KELP_ROOT");
    proc_init();
    data d{};
    int statm_read;
    pid_t first = named_child("kelp-first");
    ASSERT_GT(first, 0);
    const procsinfo *rec = nullptr;
    // Up to 100 tries 10 ms apart give the child about a second. Each try looks the record up
    // again, as the census may have moved the array.
    for (int tries = 0; tries < 100 && !(rec && strcmp(rec->pi_comm, "kelp-first") == 0); tries++) {
        usleep(10000);
        rec = record_of(d, proc_census(d, &statm_read), first);
    }
    ASSERT_TRUE(rec && strcmp(rec->pi_comm, "kelp-first") == 0);
    kill(first, SIGKILL);
    // The kernel keeps a pid taken until its process is reaped, so the pid cannot be given out
    // again before this.
    waitpid(first, nullptr, 0);
    // The same pid for the next child, unless another process takes it first.
    pid_t second = -1;
    for (int tries = 0; tries < 20 && second != first; tries++) {
        if (second > 0) {
            kill(second, SIGKILL);
            waitpid(second, nullptr, 0);
        }
        FILE *f = fopen("/proc/sys/kernel/ns_last_pid", "w");
        ASSERT_NE(f, nullptr);
        // The kernel looks for the next pid from the last one given plus 1, so first - 1 asks for
        // first. fclose must come before the fork, as stdio may hold the number until then.
        fprintf(f, "%d", first - 1);
        fclose(f);
        second = named_child("kelp-second");
    }
    if (second != first) {
        kill(second, SIGKILL);
        waitpid(second, nullptr, 0);
        free(d.procs);
        GTEST_SKIP() << "another process took the pid";
    }
    rec = nullptr;
    for (int tries = 0; tries < 100 && !(rec && strcmp(rec->pi_comm, "kelp-second") == 0); tries++) {
        usleep(10000);
        rec = record_of(d, proc_census(d, &statm_read), first);
    }
    // The child is ended before the checks, so a failed ASSERT leaves none behind; rec stays valid
    // until d.procs is freed.
    kill(second, SIGKILL);
    waitpid(second, nullptr, 0);
    ASSERT_NE(rec, nullptr) << "the pid's new process was not read";
    EXPECT_STREQ(rec->pi_comm, "kelp-second");
    free(d.procs);
}

} // namespace
