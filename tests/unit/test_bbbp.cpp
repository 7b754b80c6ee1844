// BBBP lines: small shell commands through linux_bbbp, and the capture table.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kelp/sections.h"
#include "record/config.h"
#include "run/shell.h"
#include "test_util.h"

namespace {

// Runs one command through linux_bbbp with a fresh memfile and the numbering set back to 0, so an
// expected text can start at BBBP,000 whatever ran before.
std::string bbbp(const char *name, const std::string &cmd)
{
    memfile out;
    bbbp_lineno = 0;
    linux_bbbp(out.f, name, cmd.c_str(), capture_failure);
    return out.text();
}

// Splits captured text at its line feeds and drops them. Text that ends in a line feed gives no
// extra empty element: "a\nb\n" gives two, so a size check counts title and data lines together.
std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> v;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        v.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    return v;
}

// A first character that a spreadsheet would take for a formula is replaced by a letter: + by p, *
// by m, - by n, / by d, = by e. The same characters later in a line stay, so "=1+2" becomes
// "e1+2".
TEST(linux_bbbp, output_lines_become_quoted_bbbp_lines)
{
    struct tcase {
        const char *what;
        const char *cmd;
        const char *want;
    };
    // The doubled backslashes leave \n for the shell's printf to turn into a line feed. A command
    // with no output still gets its title line, so each wanted text starts with BBBP,000.
    const tcase cases[] = {
        {"formula characters at the start only",
         "printf '+a\\n*b\\n-rw-r--r-- 1 root\\n/dev/sda\\n=1+2\\nx-+*/=\\n'",
         "BBBP,000,t\n"
         "BBBP,001,t,\"pa\"\n"
         "BBBP,002,t,\"mb\"\n"
         "BBBP,003,t,\"nrw-r--r-- 1 root\"\n"
         "BBBP,004,t,\"ddev/sda\"\n"
         "BBBP,005,t,\"e1+2\"\n"
         "BBBP,006,t,\"x-+*/=\"\n"},
        {"quotes and commas are kept as they are", "printf 'NAME=\"Corvane, 9\"\\n'",
         "BBBP,000,t\nBBBP,001,t,\"NAME=\"Corvane, 9\"\"\n"},
        {"an empty line is an empty quoted field", "printf 'a\\n\\nb\\n'",
         "BBBP,000,t\nBBBP,001,t,\"a\"\nBBBP,002,t,\"\"\nBBBP,003,t,\"b\"\n"},
        {"a last line without line feed", "printf 'end'", "BBBP,000,t\nBBBP,001,t,\"end\"\n"},
        {"data is not a format", "printf '%%s%%n\\n'", "BBBP,000,t\nBBBP,001,t,\"%s%n\"\n"},
        {"a command that prints nothing", "true", "BBBP,000,t\n"},
        {"a missing program", "/nonexistent/lscfg -vp 2>/dev/null", "BBBP,000,t\n"},
        {"a missing file", "/bin/cat /nonexistent/lparcfg 2>/dev/null", "BBBP,000,t\n"},
    };
    for (const tcase &c : cases)
        EXPECT_EQ(bbbp("t", c.cmd), c.want) << c.what;
}

TEST(linux_bbbp, a_line_longer_than_4095_characters_comes_in_pieces)
{
    // 4095 'a', then '-' and 904 'b': the second piece is a line of its own.
    auto got = lines(bbbp("long", "head -c 4095 /dev/zero | tr '\\0' a; printf -- '-';"
                                  "head -c 904 /dev/zero | tr '\\0' b; echo"));
    // The 5000 characters come back as a title and two pieces, 4095 and 905 long. The second
    // starts with the '-', which turns into n because the replacement is made for each piece, not
    // for each line the command wrote.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1], "BBBP,001,long,\"" + std::string(4095, 'a') + "\"");
    EXPECT_EQ(got[2], "BBBP,002,long,\"n" + std::string(904, 'b') + "\"");

    // Exactly 4095 characters and a line feed: the line feed is a piece too.
    got = lines(bbbp("edge", "head -c 4095 /dev/zero | tr '\\0' c; echo"));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2], "BBBP,002,edge,\"\"");
}

TEST(linux_bbbp, at_most_2048_lines_and_the_command_is_closed)
{
    auto got = lines(bbbp("seq", "seq 2100"));
    // The title and 2048 data lines make 2049; the last 52 lines of seq are dropped. As the title
    // has number 000, the last data line has number 2048.
    ASSERT_EQ(got.size(), 2049u);
    EXPECT_EQ(got[2048], "BBBP,2048,seq,\"2048\"");

    // A command that never stops writing is ended by the closed pipe.
    got = lines(bbbp("yes", "yes"));
    EXPECT_EQ(got.size(), 2049u);
    // waitpid returns -1 with ECHILD only when this process has no child at all; a command still
    // running would give 0 and an unreaped one its pid. Clearing errno first keeps an older value
    // from passing the check.
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD) << "a command was left unreaped";
}

TEST(linux_bbbp, a_shell_that_cannot_start_gives_the_failure_line)
{
    shell_path = "/nonexistent/sh";
    memfile out;
    // A start other than 0 shows that the failure line takes the current number and moves it on:
    // 007 is the failure, 008 the next title. The failed command gets no title line of its own,
    // and the text carries the command, not the name.
    bbbp_lineno = 7;
    linux_bbbp(out.f, "/proc/cpuinfo", "/bin/cat /proc/cpuinfo 2>/dev/null", capture_failure);
    shell_path = "/bin/sh";
    linux_bbbp(out.f, "next", "echo x", capture_failure);
    EXPECT_EQ(out.text(), "BBBP,007,/bin/cat /proc/cpuinfo 2>/dev/null failed to run needs root "
                          "permission or file not present\n"
                          "BBBP,008,next\n"
                          "BBBP,009,next,\"x\"\n");
}

TEST(linux_bbbp, a_command_gets_only_the_standard_streams)
{
    int fd = open("/dev/null", O_RDONLY);   // no close-on-exec
    // Below 3 the descriptor would be a standard stream, which the shell is meant to have, and the
    // test would report a leak.
    ASSERT_GE(fd, 3);
    // $$ is the shell's own process id, so the test looks into the shell's descriptor table.
    // "done" is printed either way, which tells a closed descriptor from a shell that did not run.
    std::string cmd = "test -e /proc/$$/fd/" + std::to_string(fd) + " && echo leaked; echo done";
    EXPECT_EQ(bbbp("fd", cmd), "BBBP,000,fd\nBBBP,001,fd,\"done\"\n");
    close(fd);
}

TEST(config_capture, numbering_runs_on_across_rows)
{
    const capture_row rows[] = {
        {"one", "printf 'a\\nb\\n'"}, {"none", "true"}, {"two", "echo c"}};
    // config_capture takes its rows from these globals. They point at a local array here, so they
    // must be set back to the built-in table before the test returns.
    capture_rows = rows;
    capture_count = 3;
    memfile out;
    bbbp_lineno = 0;
    config_capture(out.f);
    capture_rows = capture_table;
    capture_count = capture_table_rows;
    EXPECT_EQ(out.text(), "BBBP,000,one\nBBBP,001,one,\"a\"\nBBBP,002,one,\"b\"\n"
                          "BBBP,003,none\nBBBP,004,two\nBBBP,005,two,\"c\"\n");
}

TEST(config_capture, the_table_in_order_through_the_shell)
{
    const char *const titles[] = {
        "/etc/release", "lsb_release", "fdisk-l", "/proc/cpuinfo", "/proc/meminfo",
        "/proc/stat", "/proc/version", "/proc/net/dev", "lscfg-vp", "lsvpd", "lsmcode-A",
        "lsvio-s", "lsvio-e", "/proc/diskinfo", "/proc/diskstats", "/sbin/multipath",
        "/dev/mapper", "/dev/mpath", "/dev/dm-*", "/dev/md*", "/dev/sd*", "/proc/partitions",
        "/proc/1/stat", "/proc/ppc64/lparcfg", "/proc/net/rpc/nfs", "/proc/net/rpc/nfsd",
        "ifconfig", "/bin/df-m", "/bin/mount", "/etc/fstab", "netstat -r"};
    // The stand-in shell names each command and runs only the reads of /proc.
    shell_path = KELP_FIXTURES "/capture/sh";
    memfile out;
    bbbp_lineno = 0;
    config_capture(out.f);
    shell_path = "/bin/sh";
    auto got = lines(out.text());
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0], "BBBP,000,/etc/release");

    // Index of the next title expected. It moves only on a match, so a missing or misplaced title
    // stops it short of the full count.
    size_t next = 0;
    const char *current = nullptr;
    std::vector<std::string> named;   // what the stand-in was asked to run
    for (size_t i = 0; i < got.size(); i++) {
        char num[32];
        // Titles and data lines both take one number, so the number equals the index in the
        // output.
        snprintf(num, sizeof num, "BBBP,%03zu,", i);
        ASSERT_EQ(got[i].rfind(num, 0), 0u) << got[i];
        std::string rest = got[i].substr(strlen(num));
        if (next < std::size(titles) && rest == titles[next]) {
            current = titles[next++];
            continue;
        }
        // Every other line is a quoted output line of the current row.
        ASSERT_NE(current, nullptr);
        std::string head = std::string(current) + ",\"";
        ASSERT_EQ(rest.rfind(head, 0), 0u) << got[i];
        EXPECT_EQ(rest.back(), '"') << got[i];
        // For an empty output line this looks at the closing quote, which passes.
        EXPECT_EQ(std::string("+*-/=").find(rest[head.size()]), std::string::npos) << got[i];
        // The prefix is 13 characters long; the 14 taken off the length are the prefix and the
        // closing quote.
        if (rest.rfind(head + "stand-in for ", 0) == 0)
            named.push_back(rest.substr(head.size() + 13, rest.size() - head.size() - 14));
    }
    EXPECT_EQ(next, std::size(titles)) << "titles out of order or missing";
    // No name lookups for the routing table.
    ASSERT_FALSE(named.empty());
    EXPECT_EQ(named.back(), "netstat -rn 2>/dev/null");
    EXPECT_EQ(named.front(), "/bin/cat /etc/*ease 2>/dev/null");
    EXPECT_TRUE(no_children());
}

// A row that never ends: cut at the limit with what it printed, and the rows
// after it still run.
TEST(config_capture, a_command_that_never_ends_is_cut_short)
{
    hung_sleep hung;
    // The row keeps only a pointer, so the string has to live until config_capture returns.
    std::string cmd = "echo before; " + hung.cmd();
    const capture_row rows[] = {{"hang", cmd.c_str()}, {"after", "echo next"}};
    capture_rows = rows;
    capture_count = 2;
    memfile out;
    bbbp_lineno = 0;
    double start = seconds_now();
    config_capture(out.f);
    double took = seconds_now() - start;
    capture_rows = capture_table;
    capture_count = capture_table_rows;
    EXPECT_EQ(out.text(), "BBBP,000,hang\n"
                          "BBBP,001,hang,\"before\"\n"
                          "BBBP,002,hang,\"timed out after 5 s\"\n"
                          "BBBP,003,after\n"
                          "BBBP,004,after,\"next\"\n");
    EXPECT_GE(took, CAPTURE_COMMAND_MS / 1000.0 - 0.1);
    EXPECT_LT(took, CAPTURE_COMMAND_MS / 1000.0 + 1.5);
    EXPECT_TRUE(no_children());
    EXPECT_FALSE(hung.left_behind()) << "the sleep started by the shell was left behind";
}

TEST(config_capture, ways_of_not_ending)
{
    struct tcase {
        const char *what;
        std::string cmd;
        // Null where only the number of lines is checked.
        const char *want;   // after the title line
    };
    hung_sleep a, b, c, d;
    const tcase cases[] = {
        {"hangs after closing its output",
         "echo x; exec >/dev/null; " + a.cmd(), "BBBP,001,t,\"x\"\nBBBP,002,t,\"timed out after 1 s\"\n"},
        {"a line cut in the middle", "printf part; " + b.cmd(),
         "BBBP,001,t,\"part\"\nBBBP,002,t,\"timed out after 1 s\"\n"},
        {"writes for ever, past 2048 lines and its limit",
         "trap '' PIPE; while :; do echo y; done; " + c.cmd(), nullptr},
        // The shell ends at once; what it left in its group is ended too.
        {"leaves a process behind", "(" + d.cmd() + ") >/dev/null & echo x",
         "BBBP,001,t,\"x\"\n"},
    };
    for (const tcase &tc : cases) {
        memfile out;
        bbbp_lineno = 0;
        // The limit is 300 ms, which the message shows as 1 s.
        linux_bbbp(out.f, "t", tc.cmd.c_str(), capture_failure, 300);
        std::string text = out.text();
        if (tc.want)
            EXPECT_EQ(text, std::string("BBBP,000,t\n") + tc.want) << tc.what;
        else
            EXPECT_EQ(count_lines(text, "BBBP,"), 2050) << tc.what;
        EXPECT_TRUE(no_children()) << tc.what;
    }
    for (const hung_sleep *h : {&a, &b, &c, &d})
        EXPECT_FALSE(h->left_behind()) << h->arg;
}

TEST(config_capture, the_whole_capture_has_a_limit)
{
    hung_sleep a, b;
    std::string one = a.cmd(), two = b.cmd();
    const capture_row rows[] = {
        {"one", one.c_str()}, {"two", two.c_str()}, {"three", "echo late"}};
    memfile out;
    bbbp_lineno = 0;
    double start = seconds_now();
    // 400 ms for a command and 600 ms for all: the first row uses 400, leaving about 200 for the
    // second.
    capture_run(out.f, rows, 3, 400, 600);
    double took = seconds_now() - start;
    // The second row gets what is left of the 600 ms; the third none.
    EXPECT_EQ(out.text(), "BBBP,000,one\n"
                          "BBBP,001,one,\"timed out after 1 s\"\n"
                          "BBBP,002,two\n"
                          "BBBP,003,two,\"timed out after 1 s\"\n"
                          "BBBP,004,three\n"
                          "BBBP,005,three,\"not run: the capture timed out after 1 s\"\n");
    EXPECT_LT(took, 1.5);
    EXPECT_TRUE(no_children());
    EXPECT_FALSE(a.left_behind() || b.left_behind());
}

} // namespace
