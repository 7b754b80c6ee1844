// The key table: flags before, a batch of keys, flags after and the result.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <ostream>
#include <string>

#include <sys/ioctl.h>
#include <unistd.h>

#include "kelp/kelp.h"
#include "screen/screen.h"
#include "test_util.h"

namespace {

// A case names only the fields that differ from these start values, and the defaulted comparison
// covers each field. A new field must also go into KEY_FLAGS, or load and current would skip it
// and a change of its global would go unseen.
struct flags {
    int help = 0, verbose = 0, cpu = 0, smp = 0, longterm = 0, memory = 0, large = 0, vm = 0;
    // Several of these are more than on and off. n sets neterror to 3 along with net, N steps nfs
    // through 0, 1, 2 and back to 0, and disk is 1 for statistics and 2 for graphs. Values outside
    // these, such as nfs 5 or disk 7, stay as they are.
    int kernel = 0, net = 0, neterror = 0, nfs = 0, nfs_clear = 0, disk = 0, diskmap = 0;
    int dgroup = 0, jfs = 0, top = 0, topmode = 1, args = 0, lpar = 0, raw = 0, all = 1;
    // The + key doubles seconds and - halves it in whole numbers, so 3 becomes 1, while 1 stays 1.
    // Doubling INT_MAX / 2 + 1 would give 2147483648, one past INT_MAX, so + leaves that value
    // alone.
    int colour = 1, seconds = 2, dotline = 0;
    bool operator==(const flags &) const = default;
};

// Every flag with its global, so loading, reading and printing stay in step.
#define KEY_FLAGS(F)                                                                              \
    F(help, show_help) F(verbose, show_verbose) F(cpu, show_cpu) F(smp, show_smp)                 \
    F(longterm, show_longterm) F(memory, show_memory) F(large, show_large) F(vm, show_vm)         \
    F(kernel, show_kernel) F(net, show_net) F(neterror, show_neterror) F(nfs, show_nfs)           \
    F(nfs_clear, nfs_clear) F(disk, show_disk) F(diskmap, show_diskmap) F(dgroup, show_dgroup)    \
    F(jfs, show_jfs) F(top, show_top) F(topmode, show_topmode) F(args, show_args)                 \
    F(lpar, show_lpar) F(raw, show_raw) F(all, show_all) F(colour, colour) F(seconds, seconds)    \
    F(dotline, dotline)

// Sets every listed global, so no case inherits what the keys of the case before left behind.
void load(const flags &f)
{
#define LOAD(field, global) global = f.field;
    KEY_FLAGS(LOAD)
#undef LOAD
}

flags current()
{
    flags f;
#define READ(field, global) f.field = global;
    KEY_FLAGS(READ)
#undef READ
    return f;
}

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of flags. It
// prints only what differs from the start values: {.disk = 2} comes out as disk=2 followed by the
// closing note.
void PrintTo(const flags &f, std::ostream *os)
{
    flags base;
#define PRINT(field, global)                                                                      \
    if (f.field != base.field)                                                                    \
        *os << #field "=" << f.field << " ";
    KEY_FLAGS(PRINT)
#undef PRINT
    *os << "(others at their start values)";
}

struct key_case {
    const char *name;
    flags before;
    std::string keys;
    flags after;
    int ret;
    // Whether the batch must leave stdscr marked for a full clear. Keys that change only the
    // timing, the guide line or the peaks do not mark it.
    bool clears = true;
};

// Keys act from left to right until one that apply_keys does not know, which ends the batch with
// result 0. What came before still counts: c!m turns show_smp on and marks the screen for
// clearing, yet returns 0 and does not reach the m.
const key_case key_cases[] = {
    {"blank only redraws", {}, " ", {}, 1},
    {"h turns help on and verbose off", {.verbose = 1}, "h", {.help = 1}, 1},
    {"h twice leaves help and verbose off", {.verbose = 1}, "hh", {}, 1},
    {"? and H are help too", {}, "?H", {}, 1},
    {"v after h shows both", {}, "hv", {.help = 1, .verbose = 1}, 1},
    {"n on starts the error watch", {}, "n", {.net = 1, .neterror = 3}, 1},
    {"n off stops both", {.net = 1, .neterror = 3}, "n", {}, 1},
    {"N once", {}, "N", {.nfs = 1, .nfs_clear = 1}, 1},
    {"N twice", {}, "NN", {.nfs = 2, .nfs_clear = 1}, 1},
    {"N three times is off again", {}, "NNN", {.nfs = 0, .nfs_clear = 1}, 1},
    {"N leaves an unknown view", {.nfs = 5}, "N", {.nfs = 5, .nfs_clear = 1}, 1},
    {"d gives graphs", {}, "d", {.disk = 2}, 1},
    {"d twice is off", {}, "dd", {}, 1},
    {"d three times is graphs", {}, "ddd", {.disk = 2}, 1},
    {"d from statistics gives graphs", {.disk = 1}, "d", {.disk = 2}, 1},
    {"D from graphs gives statistics", {}, "dD", {.disk = 1}, 1},
    {"D from statistics is off", {.disk = 1}, "D", {}, 1},
    {"d and D leave an unknown state", {.disk = 7}, "dD", {.disk = 7}, 1},
    {"t shows the CPU top view", {}, "t", {.top = 1, .topmode = 3}, 1},
    {"t hides it and still sets mode 3", {.top = 1, .topmode = 4}, "t", {.topmode = 3}, 1},
    {"T keeps the mode", {.topmode = 4}, "T", {.top = 1, .topmode = 4}, 1},
    {"u in mode 1 goes to mode 3", {}, "u", {.top = 1, .topmode = 3, .args = 1}, 1},
    {"u in mode 4 stays 4", {.topmode = 4}, "u", {.top = 1, .topmode = 4, .args = 1}, 1},
    {"u again hides the arguments", {.top = 1, .topmode = 3, .args = 1}, "u", {.top = 1, .topmode = 3}, 1},
    {"digits set the top mode", {.topmode = 5}, "4", {.top = 1, .topmode = 4}, 1},
    {"1 is a top mode", {.topmode = 3}, "1", {.top = 1, .topmode = 1}, 1},
    {"Z toggles raw and shows CPUs", {}, "Z", {.smp = 1, .raw = 1}, 1},
    {"Z again keeps CPUs", {.smp = 1, .raw = 1}, "Z", {.smp = 1}, 1},
    {". to busy only", {}, ".", {.all = 0}, 1},
    {". back to all", {.disk = 2, .all = 0}, ".", {.disk = 1, .top = 1, .topmode = 3, .all = 1}, 1},
    {"b to black and white", {}, "b", {.colour = 0}, 1},
    {"B back to colour", {.colour = 0}, "B", {}, 1},
    {"+ doubles", {}, "+", {.seconds = 4}, 1, false},
    {"+ then - is back", {}, "+-", {}, 1, false},
    {"- from 2", {}, "-", {.seconds = 1}, 1, false},
    {"- from 1 stays 1", {.seconds = 1}, "-", {.seconds = 1}, 1, false},
    {"- from 3 gives 1", {.seconds = 3}, "-", {.seconds = 1}, 1, false},
    {"+ never overflows", {.seconds = INT_MAX / 2 + 1}, "+", {.seconds = INT_MAX / 2 + 1}, 1, false},
    {"dot line density", {}, "69", {.dotline = 9}, 1, false},
    {"0 resets peaks only", {.smp = 1}, "0", {.smp = 1}, 1, false},
    {"c ! m stops at the !", {}, "c!m", {.smp = 1}, 0},
    {"unknown digit", {}, "2", {}, 0, false},
    {"unknown letters", {}, "aAyzQX", {}, 0, false},
    {"arrow key sequence", {}, "\x1b[A", {}, 0, false},
    {"keys before an escape sequence count", {}, "c\x1bOP", {.smp = 1}, 0},
    {"NUL byte", {}, std::string("\0c", 2), {}, 0, false},
    {"bytes above 127", {}, "\xff\x80m", {}, 0, false},
    {"empty batch", {}, "", {}, 0, false},
};

TEST(key_table, flags_result_and_clearing)
{
    curses_screen scr(24, 80);
    for (const key_case &c : key_cases) {
        SCOPED_TRACE(c.name);
        load(c.before);
        // Takes off a mark left by the case before, so that is_cleared reports on this batch
        // alone.
        clearok(stdscr, FALSE);
        EXPECT_EQ(apply_keys(c.keys.data(), (int)c.keys.size()), c.ret);
        EXPECT_EQ(current(), c.after);
        EXPECT_EQ(is_cleared(stdscr), c.clears);
    }
    load(flags{});
}

TEST(key_table, plain_toggles)
{
    // Upper and lower case do not always mean the same: r and R share show_cpu, but l is
    // show_longterm and L show_large, v show_verbose and V show_vm.
    struct {
        char key;
        int *flag;
    } toggles[] = {{'r', &show_cpu},     {'R', &show_cpu},      {'c', &show_smp},     {'C', &show_smp},
                   {'l', &show_longterm}, {'m', &show_memory},  {'M', &show_memory},  {'L', &show_large},
                   {'V', &show_vm},      {'k', &show_kernel},   {'K', &show_kernel},  {'o', &show_diskmap},
                   {'O', &show_diskmap}, {'g', &show_dgroup},   {'j', &show_jfs},     {'J', &show_jfs},
                   {'p', &show_lpar},    {'v', &show_verbose}};
    for (auto &t : toggles) {
        SCOPED_TRACE(std::string(1, t.key));
        load(flags{});
        EXPECT_EQ(apply_keys(&t.key, 1), 1);
        EXPECT_EQ(*t.flag, 1);
        *t.flag = 2;   // anything but 0 turns off
        EXPECT_EQ(apply_keys(&t.key, 1), 1);
        EXPECT_EQ(*t.flag, 0);
    }
    load(flags{});
}

TEST(key_table, any_batch_removes_the_welcome_banner)
{
    welcome = 1;
    // An empty batch leaves the banner, while one unknown key removes it, even though the result
    // is 0 both times.
    EXPECT_EQ(apply_keys("", 0), 0);
    EXPECT_EQ(welcome, 1);
    EXPECT_EQ(apply_keys("!", 1), 0);
    EXPECT_EQ(welcome, 0);
    welcome = 1;
}

TEST(key_table, q_and_x_quit_at_once_with_status_0)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const char *keys : {"q", "cx", "qc!"}) {
        SCOPED_TRACE(keys);
        // If apply_keys returns, the child ends with status 3 and the check for 0 fails.
        EXPECT_EXIT(
            {
                curses_screen scr(24, 80);
                screen_init();
                apply_keys(keys, (int)strlen(keys));
                _exit(3);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// Standard input replaced by a pipe holding `typed`, for the length of a test.
struct typed_input {
    // saved keeps the real standard input. The write end in fds[1] stays open during the test, so
    // a drained pipe looks like a quiet terminal and not like end of file.
    int saved, fds[2];
    explicit typed_input(const std::string &typed)
    {
        EXPECT_EQ(pipe(fds), 0);
        saved = dup(STDIN_FILENO);
        dup2(fds[0], STDIN_FILENO);
        // Nothing reads yet, so the text must fit in the pipe's buffer or this write would block;
        // the longest here is 3000 bytes.
        EXPECT_EQ(write(fds[1], typed.data(), typed.size()), (ssize_t)typed.size());
    }
    ~typed_input()
    {
        // Standard input goes back before its copy in saved is closed; the other order would lose
        // it.
        dup2(saved, STDIN_FILENO);
        close(saved);
        close(fds[0]);
        close(fds[1]);
    }
    int pending()
    {
        // Stays -1 if the ioctl fails, so a failure cannot pass for an empty pipe.
        int n = -1;
        ioctl(STDIN_FILENO, FIONREAD, &n);
        return n;
    }
};

struct checkinput_test : ::testing::Test {
    void SetUp() override
    {
        use_kelp_env = 0;
        cursed = 1;
        welcome = 1;
        load(flags{});
    }
    void TearDown() override
    {
        unsetenv("KELP");
        use_kelp_env = 0;
        cursed = 1;
        welcome = 1;
        load(flags{});
    }
};

TEST_F(checkinput_test, start_up_keys_act_as_if_typed_and_typed_keys_wait)
{
    // With use_kelp_env set, the first checkinput applies KELP and leaves standard input unread.
    // That holds even when KELP is unset: the call then returns 0 and the banner stays.
    struct {
        const char *kelp;   // null: not set
        flags after;
        int ret, welcome;
    } cases[] = {
        {" ", {}, 1, 0},
        {"cc", {}, 1, 0},
        {"dD", {.disk = 1}, 1, 0},
        {"cdj", {.smp = 1, .disk = 2, .jfs = 1}, 1, 0},
        {"cad", {.smp = 1}, 0, 0},
        {nullptr, {}, 0, 1},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.kelp ? c.kelp : "(unset)");
        load(flags{});
        welcome = 1;
        if (c.kelp)
            setenv("KELP", c.kelp, 1);
        else
            unsetenv("KELP");
        use_kelp_env = 1;
        typed_input in("m");
        EXPECT_EQ(checkinput(), c.ret);
        EXPECT_EQ(current(), c.after);
        EXPECT_EQ(welcome, c.welcome);
        EXPECT_EQ(in.pending(), 1);

        EXPECT_EQ(checkinput(), 1);   // the typed m, now
        EXPECT_EQ(show_memory, 1);
        EXPECT_EQ(checkinput(), 0);   // nothing left, and KELP is not applied again
        // With "cdj", applying KELP a second time would turn show_smp off again.
        EXPECT_EQ(show_smp, c.after.smp);
    }
}

TEST_F(checkinput_test, reads_at_most_1024_pending_keys_per_call)
{
    typed_input in(std::string(3000, ' '));
    EXPECT_EQ(checkinput(), 1);
    // The three reads take 1024, 1024 and the last 952 keys; only the call on the empty pipe gives
    // 0.
    EXPECT_EQ(in.pending(), 3000 - 1024);
    EXPECT_EQ(checkinput(), 1);
    EXPECT_EQ(checkinput(), 1);
    EXPECT_EQ(in.pending(), 0);
    EXPECT_EQ(checkinput(), 0);
}

TEST_F(checkinput_test, function_keys_and_nul_bytes_end_the_batch)
{
    // The length 8 keeps the NUL and the m in the string, which would otherwise end at the NUL.
    // The batch ends at the escape byte, so the 1 inside the sequence does not act as a top mode
    // key.
    typed_input in(std::string("c\x1b[15~\0m", 8));
    EXPECT_EQ(checkinput(), 0);
    EXPECT_EQ(show_smp, 1);
    EXPECT_EQ(show_memory, 0);
    EXPECT_EQ(in.pending(), 0);   // the rest of the batch is dropped
}

TEST_F(checkinput_test, data_collect_mode_leaves_the_keys_alone)
{
    // With cursed at 0 checkinput returns without reading, so the key stays in the pipe.
    cursed = 0;
    typed_input in("c");
    EXPECT_EQ(checkinput(), 0);
    EXPECT_EQ(in.pending(), 1);
    EXPECT_EQ(show_smp, 0);
}

}  // namespace
