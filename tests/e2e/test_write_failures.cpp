// Recording files that cannot be written to the end: a full device, a file
// system that fills during the run, space freed again, a FIFO whose reader
// leaves, a file-size limit. The file keeps whole lines and whole snapshots,
// and kelp says so.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <regex>
#include <thread>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>

#include "e2e_util.h"

namespace {

const std::string fixtures = KELP_FIXTURES;

// A tmpfs of `size` mounted on a fresh directory; needs root.
struct small_fs {
    std::string path;
    std::string failure;   // why it could not be mounted
    explicit small_fs(size_t kilobytes)
    {
        char tmpl[] = "/tmp/kelp-fs-XXXXXX";
        path = mkdtemp(tmpl);
        std::string options = "size=" + std::to_string(kilobytes) + "k";
        if (mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) != 0)
            failure = strerror(errno);
    }
    ~small_fs()
    {
        if (failure.empty())
            umount2(path.c_str(), MNT_DETACH);
        rmdir(path.c_str());
    }
};

// Bytes before the first snapshot of a recording on the basic tree: the
// header block, so that the small file systems leave room for snapshots
// however long the header grows.
size_t header_bytes(const scratch_dir &dir)
{
    run_result r = run_kelp({"-F", "probe.kelp", "-s", "0", "-c", "1"},
                            {"KELPDEBUG=1", "KELP_ROOT=" + fixtures + "/basic"}, dir.path);
    std::string text = read_file(dir / "probe.kelp");
    size_t at = text.find("\nZZZZ,");
    return r.status == 0 && at != std::string::npos ? at + 1 : text.size();
}

std::string second_field(const std::string &line)
{
    size_t a = line.find(',');
    if (a == std::string::npos)
        return "";
    size_t b = line.find(',', a + 1);
    return line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
}

// What is wrong with a recording as a sorting consumer would meet it: a line
// cut short, two lines run together, or a last snapshot with lines missing.
std::string recording_faults(const std::string &text)
{
    if (text.empty())
        return "";
    const std::regex shapes[] = {
        std::regex(R"(ZZZZ,T\d{4,},\d\d:\d\d:\d\d,\d\d-[A-Z]{3}-\d{4})"),
        std::regex(R"(CPU\d{3},T\d{4,}(,\d+\.\d){4})"),
        std::regex(R"(CPU_ALL,T\d{4,}(,\d+\.\d){4},,\d+)"),
        std::regex(R"(PROC,T\d{4,},-?\d+,-?\d+(,-?\d+\.\d){8})"),
    };
    const std::regex tagged(R"([A-Z][A-Z0-9_]*,[^\n]*)");
    const std::regex ours(R"((ZZZZ|CPU\d{3}|CPU_ALL|PROC),T\d.*)");
    const std::regex snap_tag(R"(T\d{4,})");
    std::vector<std::string> tags;
    std::map<std::string, std::vector<std::string>> sections;   // per tag, in order
    for (const auto &l : split_lines(text)) {
        if (l.empty())   // the blank line after the disk headers
            continue;
        if (!std::regex_match(l, tagged))
            return "not a line of any section: " + l;
        if (std::regex_match(l, ours)) {
            bool whole = false;
            for (const auto &s : shapes)
                whole = whole || std::regex_match(l, s);
            if (!whole)
                return "torn or fused line: " + l;
        }
        std::string tag = second_field(l);
        if (!std::regex_match(tag, snap_tag))
            continue;
        if (l.rfind("ZZZZ,", 0) == 0)
            tags.push_back(tag);
        sections[tag].push_back(l.substr(0, l.find(',')));
    }
    if (text.back() != '\n')
        return "the file ends inside a line";
    // The last snapshot carries the same lines as the one before it.
    if (tags.size() >= 2 && sections[tags.back()] != sections[tags[tags.size() - 2]])
        return "the last snapshot " + tags.back() + " is not whole";
    return "";
}

enum target_kind { DEV_FULL, FILLS_UP, SPACE_FREED, FIFO_READER_GOES, SIZE_LIMIT };

struct failure_case {
    const char *name;
    target_kind kind;
    const char *error;   // the system error in the message
};

struct write_failure : ::testing::TestWithParam<failure_case> {};

TEST_P(write_failure, is_reported_and_leaves_whole_snapshots)
{
    const failure_case &c = GetParam();
    scratch_dir dir;
    std::string end_log = dir / "end.log";
    {
        FILE *f = fopen((dir / "end.sh").c_str(), "w");
        fprintf(f, "#!/bin/sh\necho \"$*\" >> '%s'\n", end_log.c_str());
        fclose(f);
        chmod((dir / "end.sh").c_str(), 0755);
    }
    std::vector<std::string> env = {"KELPDEBUG=1", "KELP_END=" + dir / "end.sh"};
    std::unique_ptr<small_fs> fs;
    if (c.kind == FILLS_UP || c.kind == SPACE_FREED) {
        // The header block and room for snapshots: 64 KB, or 256 KB half of
        // which a filler takes.
        size_t header_kb = (header_bytes(dir) + 4095) / 4096 * 4;
        fs = std::make_unique<small_fs>(header_kb + (c.kind == FILLS_UP ? 64 : 256));
        if (!fs->failure.empty())
            GTEST_SKIP() << "a small file system of its own needs a tmpfs mount, which failed ("
                         << fs->failure << "); run the tests as root";
    }

    std::string file;
    run_result r;
    bool regular = true;
    switch (c.kind) {
    case DEV_FULL:
        file = "/dev/full";
        regular = false;
        r = run_kelp({"-F", file, "-s", "1", "-c", "2"},
                     {env[0], env[1], "KELP_ROOT=" + fixtures + "/basic"}, dir.path);
        break;
    case FILLS_UP:
        // Back to back, until the 64 KB are used up.
        file = fs->path + "/f.kelp";
        r = run_kelp({"-F", file, "-s", "0", "-c", "5000"},
                     {env[0], env[1], "KELP_ROOT=" + fixtures + "/basic"}, dir.path);
        break;
    case SPACE_FREED: {
        // Back to back into the room a filler leaves; the filler goes the moment
        // the file system is full, while kelp would still be recording.
        file = fs->path + "/f.kelp";
        std::string filler = fs->path + "/filler";
        {
            std::string half(128 * 1024, 'x');
            FILE *f = fopen(filler.c_str(), "w");
            fwrite(half.data(), 1, half.size(), f);
            fclose(f);
        }
        std::atomic<bool> done{false};
        std::thread kelp([&] {
            r = run_kelp({"-F", file, "-s", "0", "-c", "100000"},
                         {env[0], env[1], "KELP_ROOT=" + fixtures + "/basic"}, dir.path);
            done = true;
        });
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        struct statvfs st;
        while (!done && std::chrono::steady_clock::now() < deadline &&
               !(statvfs(fs->path.c_str(), &st) == 0 && st.f_bavail == 0))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        unlink(filler.c_str());
        kelp.join();
        break;
    }
    case SIZE_LIMIT: {
        // As `ulimit -f`: the header block and 64 KB of snapshots. Set here and
        // inherited by kelp; this process writes no file while it holds.
        file = dir / "f.kelp";
        struct rlimit old, small;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        small = old;
        small.rlim_cur = (rlim_t)(header_bytes(dir) + 64 * 1024);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        r = run_kelp({"-F", file, "-s", "0", "-c", "5000"},
                     {env[0], env[1], "KELP_ROOT=" + fixtures + "/basic"}, dir.path);
        setrlimit(RLIMIT_FSIZE, &old);
        EXPECT_EQ(r.status, 42) << "not killed by SIGXFSZ";
        break;
    }
    case FIFO_READER_GOES: {
        file = dir / "fifo";
        regular = false;
        ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
        std::thread kelp([&] {
            r = run_kelp({"-F", file, "-s", "1", "-c", "10"},
                         {env[0], env[1], "KELP_ROOT=" + fixtures + "/basic"}, dir.path);
        });
        // A reader following the FIFO gets the first snapshot whole, as soon as
        // it is complete (kelp then sleeps), and leaves.
        int fd = open(file.c_str(), O_RDONLY);
        std::string seen;
        char buf[4096];
        for (;;) {
            bool first_done = !lines_starting(seen, "PROC,T0001").empty();
            pollfd pfd = {fd, POLLIN, 0};
            if (poll(&pfd, 1, first_done ? 300 : 20000) <= 0)
                break;
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0)
                break;
            seen.append(buf, (size_t)n);
        }
        close(fd);
        kelp.join();
        EXPECT_EQ(recording_faults(seen), "");
        EXPECT_EQ(lines_starting(seen, "CPU_ALL,T0001").size(), 1u) << seen;
        break;
    }
    }

    EXPECT_NE(r.status, 0) << "a failed write is not a success";
    EXPECT_NE(r.err.find("kelp: failed to write output file " + file + ": " + c.error),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(read_file(end_log).empty()) << "the end command runs as at a normal end";
    if (!regular)
        return;
    std::string text = read_file(file);
    EXPECT_EQ(recording_faults(text), "") << text.substr(text.size() > 600 ? text.size() - 600 : 0);
    auto snapshots = lines_starting(text, "ZZZZ");
    EXPECT_GE(snapshots.size(), 2u);
    EXPECT_LT(snapshots.size(), c.kind == SPACE_FREED ? 100000u : 5000u) << "it ran into the full disk";
}

INSTANTIATE_TEST_SUITE_P(
    recording, write_failure,
    ::testing::Values(failure_case{"dev_full", DEV_FULL, "No space left on device"},
                      failure_case{"fills_up", FILLS_UP, "No space left on device"},
                      failure_case{"space_freed", SPACE_FREED, "No space left on device"},
                      failure_case{"fifo_reader_goes", FIFO_READER_GOES, "Broken pipe"},
                      failure_case{"file_size_limit", SIZE_LIMIT, "File too large"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
