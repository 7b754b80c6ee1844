// Command lines: the ps listing table, the UARG lines and their cleaning.
#include <sys/wait.h>

#include "process_test_util.h"

namespace {

// Exercises the command lines of processes: the table read from a ps listing, the UARG lines
// written for each pid, and the cleaning of argument text. The fixture feeds ready-made text
// through memory streams, so parsing is tested without running ps, while the tests of
// args_output_to and args_load run the ps that PATH finds. Lines go to out and are read back.
// arglist records which pids have had their line, 0 being a free slot, which keeps later intervals
// from repeating one.
struct args_test : process_fixture {
    // Feeds `text` to the reader as the output of ps.
    void load(const std::string &text)
    {
        // fmemopen wants a writable buffer and reads from it in place, so the copy has to outlive
        // the stream.
        std::string copy = text;
        FILE *ps = fmemopen(copy.data(), copy.size(), "r");
        args_load_from(ps);
        fclose(ps);
    }
    void write_from(const std::string &ps_output, int pid, const char *name, arg_entry *slot)
    {
        std::string copy = ps_output;
        FILE *ps = copy.empty() ? fopen("/dev/null", "r") : fmemopen(copy.data(), copy.size(), "r");
        args_write(out.f, ps, slot, pid, loop, name);
        fclose(ps);
    }
};

TEST_F(args_test, listing_is_looked_up_by_pid)
{
    // COMMAND starts at offset 6 of this heading, so arguments are taken from there on. The line
    // of 333 ends before that offset: its pid is known and gives an empty text, while the unlisted
    // pid 5 gives the fallback name.
    load("  PID COMMAND\n"
         "    1 /sbin/init splash \n"
         "   22 [kthreadd]\n"
         "  333\n"
         "  444 sh -c  a,b\n");
    EXPECT_STREQ(args_lookup(1, "init"), "/sbin/init splash");   // one trailing blank gone
    EXPECT_STREQ(args_lookup(22, "k"), "[kthreadd]");
    EXPECT_STREQ(args_lookup(333, "x"), "");
    EXPECT_STREQ(args_lookup(444, "sh"), "sh -c  a,b");   // shown as ps gives it
    EXPECT_STREQ(args_lookup(5, "fallback"), "fallback");

    // A kernel with seven-digit pids: ps widens the column, the heading says how far.
    load("    PID COMMAND\n"
         "      1 /sbin/init\n"
         "1234567 big\n");
    EXPECT_STREQ(args_lookup(1, "x"), "/sbin/init");
    EXPECT_STREQ(args_lookup(1234567, "x"), "big");
    // The reload dropped the pids of the longer listing before it.
    EXPECT_STREQ(args_lookup(444, "gone"), "gone");

    load("");   // ps missing: nothing
    EXPECT_STREQ(args_lookup(1, "x"), "x");
}

TEST_F(args_test, long_lines_and_long_listings)
{
    std::string text = "  PID COMMAND\n    7 " + std::string(5000, 'a') + "\n    8 after\n";
    // ARGS_MAX is 8192, so the pids run from 100 to 8291. With 7 and 8 before them, pid 8289 fills
    // the last of the first 8192 entries, and 8290 and 8291 need two more.
    for (int pid = 100; pid < 100 + ARGS_MAX; pid++) {
        char line[32];
        snprintf(line, sizeof line, "%5d p%d\n", pid, pid);
        text += line;
    }
    load(text);
    // The line has 5006 characters and 4095 of them are kept; the pid column takes 6, which leaves
    // 4089.
    EXPECT_EQ(strlen(args_lookup(7, "")), 4095u - 6);
    EXPECT_STREQ(args_lookup(8, ""), "after");   // the cut rest is not a line of its own
    EXPECT_STREQ(args_lookup(100, ""), "p100");
    // More processes than the table starts with: every one is kept.
    EXPECT_STREQ(args_lookup(100 + ARGS_MAX - 3, "none"), "p8289");
    EXPECT_STREQ(args_lookup(100 + ARGS_MAX - 1, "none"), "p8291");
    EXPECT_STREQ(args_lookup(100 + ARGS_MAX, "none"), "none");

    // A machine of 20,000 processes, then a shorter listing.
    text = "  PID COMMAND\n";
    for (int pid = 1; pid <= 20000; pid++) {
        char line[32];
        snprintf(line, sizeof line, "%5d c%d\n", pid, pid);
        text += line;
    }
    load(text);
    EXPECT_STREQ(args_lookup(1, "none"), "c1");
    EXPECT_STREQ(args_lookup(20000, "none"), "c20000");
    load("  PID COMMAND\n    5 five\n");
    EXPECT_STREQ(args_lookup(5, "none"), "five");
    EXPECT_STREQ(args_lookup(20000, "none"), "none");
}

TEST(args_clean, commas_before_signs_and_blank_runs)
{
    // A sign directly after a comma becomes an underscore, and just that one: a,--b gives a,_-b. A
    // blank between them, as in a,  -b, keeps the sign.
    const struct {
        const char *in, *out;
    } cases[] = {
        {"java -Xmx1g,-Dx=1", "java -Xmx1g,_Dx=1"},
        {"a,+b,-c", "a,_b,_c"},
        {"a,,-b", "a,,_b"},
        {"a,--b", "a,_-b"},
        {"a  b   c", "a b c"},
        {"a,  -b", "a, -b"},
        {"-x,y", "-x,y"},
        {"", ""},
    };
    for (const auto &c : cases) {
        std::string s = c.in;
        args_clean(s.data());
        EXPECT_STREQ(s.c_str(), c.out) << c.in;
    }
}

TEST_F(args_test, uarg_line_with_its_heading_once)
{
    // Here it is the comma that is replaced, so the arguments stay one field of the line: x,-y
    // becomes x_-y and keeps its sign, unlike in args_clean.
    write_from("COMMAND\nsh -c x,-y  z,+w \n", 42, "my,app", &arglist[0]);
    write_from("COMMAND\nother\n", 43, "o", &arglist[1]);
    write_from("COMMAND\n=1+2,x  a\n", 44, "=f", &arglist[2]);
    EXPECT_EQ(out.text(), "UARG,+Time,PID,ProgName,FullCommand\n"
                          "UARG,T0002,0000042,my_app,sh -c x_-y z_+w\n"
                          "UARG,T0002,0000043,o,other\n"
                          "UARG,T0002,0000044,_f,_1+2_x a\n");
    EXPECT_EQ(arglist[0].pid, 42);
}

TEST_F(args_test, ended_process_gets_no_line_and_is_not_recorded)
{
    write_from("COMMAND\n", 42, "gone", &arglist[0]);
    // A bare heading and no output at all both mean that ps found no such pid, and the UARG
    // heading is held back too.
    write_from("", 42, "gone", &arglist[0]);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(arglist[0].pid, 0);
}

TEST_F(args_test, one_uarg_line_per_pid_over_several_intervals)
{
    for (loop = 1; loop <= 3; loop++)
        args_output_to(out.f, getpid(), loop, "unit");
    std::string text = out.text();
    EXPECT_EQ(count_lines(text, "UARG,+Time"), 1) << text;
    char prefix[64];
    snprintf(prefix, sizeof prefix, "UARG,T0001,%07d,unit,", (int)getpid());
    EXPECT_EQ(count_lines(text, prefix), 1) << text;
    EXPECT_EQ(count_lines(text, "UARG,"), 2) << text;

    // A process that has ended: no line, and it would be tried again.
    pid_t child = fork();
    if (child == 0)
        _exit(0);
    // Until it is reaped the child stays a zombie that ps can still list.
    waitpid(child, nullptr, 0);
    args_output_to(out.f, child, 4, "ended");
    EXPECT_EQ(count_lines(out.text(), "UARG,"), 2);
    EXPECT_EQ(args_lookup(child, "no"), std::string("no"));
    args_output_to(out.f, 0, 4, "pid0");
    EXPECT_EQ(count_lines(out.text(), "UARG,"), 2);
}

TEST_F(args_test, full_table_grows_and_keeps_every_pid)
{
    for (int i = 0; i < ARGS_MAX; i++)
        arglist[i].pid = 100000 + i;
    args_output_to(out.f, getpid(), 1, "unit");
    EXPECT_EQ(arglist[ARGS_MAX - 1].pid, 100000 + ARGS_MAX - 1);
    // This has to stop the test on failure, because the next line indexes the first slot past the
    // old size.
    ASSERT_GT(arglist.size(), (size_t)ARGS_MAX);
    EXPECT_EQ(arglist[ARGS_MAX].pid, (int)getpid());
    EXPECT_EQ(count_lines(out.text(), "UARG,T0001,"), 1);
    args_output_to(out.f, getpid(), 2, "unit");   // written before
    EXPECT_EQ(count_lines(out.text(), "UARG,T0002,"), 0);
}

// A ps that prints `text` and then never ends, found through PATH as the
// real one is; each start is logged.
struct hung_ps : args_test {
    temp_tree tree;
    hung_sleep hung;
    // Read before standin changes PATH, so that TearDown can put it back for later tests in the
    // same program; getenv gives null when the variable is unset.
    std::string saved_path = getenv("PATH") ? getenv("PATH") : "";
    void standin(const std::string &text)
    {
        // text becomes the format of the shell's printf, which turns a backslash and n into a
        // newline. It must hold no single quote, as that would end the quoting.
        tree.write("bin/ps", "#!/bin/sh\necho \"$*\" >> " + tree.root + "/log\nprintf '" + text +
                                 "'\n" + hung.cmd() + "\n");
        chmod((tree.root + "/bin/ps").c_str(), 0755);
        setenv("PATH", (tree.root + "/bin:" + saved_path).c_str(), 1);
    }
    void TearDown() override { setenv("PATH", saved_path.c_str(), 1); }
    int starts() { return count_lines(read_text(tree.root + "/log"), "-"); }
    static std::string read_text(const std::string &path)
    {
        std::string text;
        if (FILE *f = fopen(path.c_str(), "r")) {
            char buf[4096];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, f)) > 0)
                text.append(buf, n);
            fclose(f);
        }
        return text;
    }
};

TEST_F(hung_ps, the_calls_of_an_interval_share_one_second)
{
    standin("COMMAND\\n");
    double start = seconds_now();
    args_output_to(out.f, 101, 2, "a");
    args_output_to(out.f, 102, 2, "b");   // the second is spent: not run
    double took = seconds_now() - start;
    EXPECT_GE(took, PS_INTERVAL_MS / 1000.0 - 0.1);
    // Two calls each waiting for the full time would take twice PS_INTERVAL_MS and break this
    // bound.
    EXPECT_LT(took, PS_INTERVAL_MS / 1000.0 + 0.8);
    EXPECT_EQ(starts(), 1);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(arglist[0].pid, 0);   // neither pid is recorded: both are tried again

    args_output_to(out.f, 102, 3, "b");   // the next interval has its own second
    EXPECT_EQ(starts(), 2);
    EXPECT_TRUE(no_children());
    EXPECT_FALSE(hung.left_behind());
}

TEST_F(hung_ps, a_listing_cut_short_keeps_its_lines)
{
    standin("  PID COMMAND\\n    7 /sbin/init\\n");
    double start = seconds_now();
    args_load();
    EXPECT_LT(seconds_now() - start, PS_INTERVAL_MS / 1000.0 + 0.8);
    EXPECT_STREQ(args_lookup(7, "x"), "/sbin/init");
    EXPECT_TRUE(no_children());
    EXPECT_FALSE(hung.left_behind());
}

TEST(ps_line, pid_and_command_column)
{
    // A line shorter than the column gives empty arguments; a pid wider than it, as 123456 with
    // column 6, moves the start to after the blank.
    const struct {
        const char *line;
        int column, pid;
        const char *args;
        int result;
    } cases[] = {
        {"    1 /sbin/init", 6, 1, "/sbin/init", 1},
        {"12345 x", 6, 12345, "x", 1},
        {"123456 wide", 6, 123456, "wide", 1},   // never inside the pid
        {"  9", 6, 9, "", 1},
        {"", 6, 0, "", 0},
        {"   abc", 6, 0, "", 0},
        {"      7 seven", 8, 7, "seven", 1},
    };
    for (const auto &c : cases) {
        std::string line = c.line;
        // Starting values that no row expects show that both outputs are set even when the parse
        // fails, to 0 and an empty text.
        int pid = -1;
        const char *args = nullptr;
        EXPECT_EQ(ps_line_parse(line.data(), c.column, &pid, &args), c.result) << c.line;
        EXPECT_EQ(pid, c.pid) << c.line;
        EXPECT_STREQ(args, c.args) << c.line;
    }
}

} // namespace
