// Where a recording goes: an automatic name never replaces a file (two
// recordings of one minute keep both), and no recording is written through a
// symbolic link someone planted under its name.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include <dirent.h>

#include "e2e_util.h"

namespace {

const std::string fixtures = KELP_FIXTURES;
const std::string basic_root = "KELP_ROOT=" + fixtures + "/basic";

// The name kelp gives a recording started at `t`, and its further forms.
std::string automatic_name(time_t t, int copy = 1)
{
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    *strchrnul(host, '.') = '\0';
    struct tm tm;
    localtime_r(&t, &tm);
    char name[512];
    snprintf(name, sizeof name, "%s_%02d%02d%02d_%02d%02d", host, tm.tm_year - 100,
             tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min);
    return std::string(name) + (copy > 1 ? "_" + std::to_string(copy) : "") + ".kelp";
}

std::vector<std::string> files_in(const std::string &dir)
{
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.')
            names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

TEST(recording_names, two_recordings_started_in_the_same_minute_keep_both)
{
    // Both must start in one minute: not in its last seconds.
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    if (tm.tm_sec >= 50)
        sleep((unsigned)(61 - tm.tm_sec));
    now = time(nullptr);

    scratch_dir dir;
    run_result first, second;
    std::thread a([&] {
        first = run_kelp({"-f", "-t", "-r", "Test1", "-s1", "-c3"}, {basic_root, "KELPDEBUG=1"},
                         dir.path);
    });
    std::thread b([&] {
        second = run_kelp({"-f", "-t", "-C", "ksh:vi:syncd", "-s1", "-c3"},
                          {basic_root, "KELPDEBUG=1"}, dir.path);
    });
    a.join();
    b.join();
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(second.status, 0) << second.err;

    std::vector<std::string> expected = {automatic_name(now), automatic_name(now, 2)};
    ASSERT_EQ(files_in(dir.path), expected);
    std::vector<std::string> run_names;
    for (const auto &name : expected) {
        std::string text = read_file(dir / name);
        auto lines = split_lines(text);
        ASSERT_FALSE(lines.empty()) << name;
        EXPECT_EQ(lines[0], "AAA,progname,kelp") << name;
        EXPECT_EQ(lines_starting(text, "AAA,progname").size(), 1u) << name;
        std::vector<std::string> tags;
        for (const auto &l : lines_starting(text, "ZZZZ,"))
            tags.push_back(l.substr(5, 5));
        EXPECT_EQ(tags, (std::vector<std::string>{"T0001", "T0002", "T0003"})) << name;
        EXPECT_EQ(lines_starting(text, "CPU_ALL,T0003").size(), 1u) << name;
        auto run = lines_starting(text, "AAA,runname,");
        ASSERT_EQ(run.size(), 1u) << name;
        run_names.push_back(run[0]);
    }
    // One file per recording, not one written twice.
    EXPECT_NE(run_names[0], run_names[1]);
    EXPECT_TRUE(run_names[0] == "AAA,runname,Test1" || run_names[1] == "AAA,runname,Test1");
}

TEST(recording_names, planted_names_and_links_are_never_written_through)
{
    scratch_dir dir;
    const std::string victim = dir / "victim";
    const std::string precious = "a file of root's\n";
    const std::string earlier = "an earlier recording\n";
    {
        std::ofstream(victim) << precious;
    }
    // Under the names of this minute and the next: a link, then a file.
    time_t now = time(nullptr);
    for (time_t t : {now, now + 60}) {
        ASSERT_EQ(symlink(victim.c_str(), (dir / automatic_name(t)).c_str()), 0);
        std::ofstream(dir / automatic_name(t, 2)) << earlier;
    }
    run_result r = run_kelp({"-f", "-s", "0", "-c", "1"}, {basic_root, "KELPDEBUG=1"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(victim), precious);
    std::string third;
    for (time_t t : {now, now + 60}) {
        EXPECT_EQ(read_file(dir / automatic_name(t, 2)), earlier);
        std::string text = read_file(dir / automatic_name(t, 3));
        if (!text.empty())
            third = text;
    }
    EXPECT_EQ(third.rfind("AAA,progname,kelp\n", 0), 0u) << "the next free name, _3";

    // -F never follows a link either; the message names the file.
    ASSERT_EQ(symlink(victim.c_str(), (dir / "db1.kelp").c_str()), 0);
    r = run_kelp({"-F", "db1.kelp", "-s", "0", "-c", "1"}, {basic_root, "KELPDEBUG=1"},
                 dir.path);
    EXPECT_EQ(r.status, 42);
    EXPECT_EQ(r.err, "kelp: failed to open output file db1.kelp: it is a symbolic link, which "
                     "kelp does not write through\n");
    EXPECT_EQ(r.out, "kelp: output filename=db1.kelp\n");
    EXPECT_EQ(read_file(victim), precious);

    // A regular file named with -F is the user's choice: it is replaced.
    r = run_kelp({"-F", automatic_name(now, 2), "-s", "0", "-c", "1"},
                 {basic_root, "KELPDEBUG=1"}, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir / automatic_name(now, 2)).rfind("AAA,progname,kelp\n", 0), 0u);
}

} // namespace
