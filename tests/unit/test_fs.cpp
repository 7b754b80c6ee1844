// The mount table, the status queries through the helper processes, the
// Filesystems pad rows and the JFSFILE lines. The helpers make the query of
// the test's own (fs_statfs) for paths under /x/, so a test chooses each
// answer, and one that hangs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kelp/kelp.h"
#include "kelp/sections.h"
#include "procfs/procfs.h"
#include "screen/screen.h"
#include "stats/fs/fs.h"
#include "stats/fs/query.h"
#include "test_util.h"

namespace {

// While this file exists, queries of /x/hang... wait.
std::string hang_flag;
// Every query of a /x/ path appends the path and a line feed here.
std::string call_log;

// /x/<blocks>-<free>-<frsize> (each optional), /x/missing, /x/eio, /x/hang<anything>.
int fake_statfs(const char *path, struct statfs *st)
{
    // This runs inside a helper process, which has its own copy of the test's variables. The test
    // therefore steers it and watches it through files: the flag file and the call log.
    if (strncmp(path, "/x/", 3) != 0)
        return statfs(path, st);
    const char *n = path + 3;
    if (!call_log.empty()) {
        // The path is logged before any wait, so a query that hangs is counted too. With O_APPEND
        // each line goes to the end of the file, even when several helpers write to it.
        int fd = open(call_log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        std::string line = std::string(path) + "\n";
        if (fd >= 0 && write(fd, line.data(), line.size()) < 0) {
        }
        if (fd >= 0)
            close(fd);
    }
    // The flag is polled every 2 ms. Once it is removed the query goes on and answers like any
    // other path.
    if (strncmp(n, "hang", 4) == 0)
        while (access(hang_flag.c_str(), F_OK) == 0)
            usleep(2000);
    if (strcmp(n, "missing") == 0) {
        errno = ENOENT;
        return -1;
    }
    if (strcmp(n, "eio") == 0) {
        errno = EIO;
        return -1;
    }
    // These values stand when the name does not start with a number, as with /x/hang or
    // /x/hang-8-4096: sscanf() then stores nothing. They give 75.0 percent used.
    unsigned long long b = 100000, f = 25000, fr = 4096;
    sscanf(n, "%llu-%llu-%llu", &b, &f, &fr);
    st->f_blocks = (fsblkcnt_t)b;
    st->f_bfree = (fsblkcnt_t)f;
    st->f_bavail = 0;   // the free count used includes the reserved blocks
    st->f_frsize = (long)fr;
    st->f_bsize = 4096;
    return 0;
}

double seconds_since(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

int count_lines(const std::string &path, const std::string &line)
{
    // A file that does not exist gives 0, since the first getline() fails. That is the right count
    // when nothing was asked.
    std::ifstream f(path);
    std::string l;
    int n = 0;
    while (std::getline(f, l))
        n += l == line;
    return n;
}

bool process_gone(pid_t pid)
{
    // Signal 0 sends nothing and just checks for the process. A zombie still counts as existing,
    // so ESRCH means the process was reaped as well as killed.
    return kill(pid, 0) != 0 && errno == ESRCH;
}

// Each test gets its own directory tree as KELP_ROOT, with its own mount table, flag file and call
// log. What the sections print goes to a memory file through the global fp.
struct fs_test : ::testing::Test {
    temp_tree tree;
    memfile out;
    void SetUp() override
    {
        // Helpers work with the variables they had when they were started. Ending earlier ones
        // first makes this test's helpers start with its own fs_statfs, flag and log paths.
        fs_query_end();
        jfs_reset();
        fs_statfs = fake_statfs;
        hang_flag = tree.root + "/hang";
        call_log = tree.root + "/calls";
        // Each change of KELP_ROOT in this file is followed by proc_init(), here and in TearDown()
        // alike.
        setenv("KELP_ROOT", tree.root.c_str(), 1);
        proc_init();
        show_rrd = 0;
        cursed = 0;
        reread = 0;
        loop = 1;
        fp = out.f;
        snprintf(hostname, sizeof hostname, "%s", "box");
    }
    void TearDown() override
    {
        // Removing the flag lets a waiting query return; the helpers are then ended before the
        // real statfs is put back.
        unlink(hang_flag.c_str());
        fs_query_end();
        jfs_reset();
        fs_statfs = statfs;
        unsetenv("KELP_ROOT");
        proc_init();
        show_rrd = 0;
        // The memory file belongs to the fixture and is destroyed after TearDown(), so the global
        // must not go on pointing to its stream.
        fp = nullptr;
    }
    // The mount table, put in place in one step (a new file each time).
    void mtab(const std::string &text)
    {
        tree.write("etc/mtab.new", text);
        rename((tree.root + "/etc/mtab.new").c_str(), (tree.root + "/etc/mtab").c_str());
    }
    void hang(bool on)
    {
        if (on)
            tree.write("hang", "");
        else
            unlink(hang_flag.c_str());
    }
};

// ---- the mount table ----

TEST(jfs_parse, fields_escapes_and_limits)
{
    std::string table =
        "/dev/vda / ext4 rw,relatime 0 0\n"
        "  # a comment line\n"
        "\n"
        "/dev/vdb /srv/with\\040blank xfs rw 0 0\n"
        "tab\\011dev /a\\134b\\043c\\012d ext4 rw 0 0\n"
        "server:/export/" + std::string(80, 'x') + " /mnt/" + std::string(80, 'y') +
        " nfs4 rw 0 0\n"
        "fuse.sshfs\t/mnt/remote\tfuse.sshfs rw 0 0\n"
        "lonely-device\n"
        "none /no/type\n"
        "odd /bad\\08escape\\400x\\000y ext4 rw 0 0\n"
        "last /no/line/feed tmpfs rw 0 0";
    std::vector<jfs> t;
    // Eleven lines give eight entries. The comment, the empty line and the line with a device
    // alone are skipped; a missing type or a missing last line feed does not drop an entry.
    ASSERT_EQ(jfs_parse_mounts(table.data(), table.size(), t, JFS_MAX), 8);
    EXPECT_STREQ(t[0].name, "/");
    EXPECT_STREQ(t[0].device, "/dev/vda");
    EXPECT_STREQ(t[1].name, "/srv/with blank");
    EXPECT_STREQ(t[1].type, "xfs");
    EXPECT_STREQ(t[2].device, "tab\tdev");
    EXPECT_EQ(t[2].path, "/a\\b#c\nd");
    // Device and name are cut to 63 characters, while path keeps its full length. A query by the
    // cut name would ask about another path.
    EXPECT_EQ(strlen(t[3].device), 63u);
    EXPECT_EQ(strlen(t[3].name), 63u);
    EXPECT_EQ(t[3].path, "/mnt/" + std::string(80, 'y'));   // queried by its whole path
    EXPECT_STREQ(t[4].type, "fuse.ssh");                     // types are cut to 8
    EXPECT_STREQ(t[4].name, "/mnt/remote");
    EXPECT_STREQ(t[5].name, "/no/type");
    EXPECT_STREQ(t[5].type, "");
    // 8 is no octal digit, octal 400 is 256 and does not fit a byte, and octal 000 would end the
    // string early.
    EXPECT_EQ(t[6].path, "/bad\\08escape\\400x\\000y");      // not escapes: kept as written
    EXPECT_STREQ(t[7].name, "/no/line/feed");

    std::string many;
    // 130 lines exceed JFS_MAX: the first ones are kept and the rest dropped. The same vector is
    // passed again, and its old eight entries are replaced, not added to.
    for (int i = 0; i < 130; i++)
        many += "tmpfs /run/t" + std::to_string(i) + " tmpfs rw 0 0\n";
    EXPECT_EQ(jfs_parse_mounts(many.data(), many.size(), t, JFS_MAX), JFS_MAX);
    EXPECT_STREQ(t[127].name, "/run/t127");

    // The length is given because the text holds a NUL byte, at which the constructor would
    // otherwise stop. The parser takes the NUL as the end of a field, so "c" becomes the type.
    std::string binary("a /b\0c d\n", 9);
    ASSERT_EQ(jfs_parse_mounts(binary.data(), binary.size(), t, JFS_MAX), 1);
    EXPECT_EQ(t[0].path, "/b");
    EXPECT_STREQ(t[0].type, "c");
}

TEST_F(fs_test, the_table_is_read_again_only_when_it_changes)
{
    mtab("/dev/vda /x/1 ext4 rw 0 0\n");
    // The return value tells whether the table was read anew, not whether there is a table.
    EXPECT_TRUE(jfs_refresh_table());
    ASSERT_EQ(jfs_table.size(), 1u);
    EXPECT_FALSE(jfs_refresh_table());   // unchanged: not read

    mtab("/dev/vda /x/1 ext4 rw 0 0\n/dev/vdb /x/2 ext4 rw 0 0\n");
    EXPECT_TRUE(jfs_refresh_table());
    EXPECT_EQ(jfs_table.size(), 2u);

    // A table that cannot be read keeps the entries read before.
    unlink((tree.root + "/etc/mtab").c_str());
    EXPECT_FALSE(jfs_refresh_table());
    EXPECT_EQ(jfs_table.size(), 2u);

    // A link moved to another table (KELPBUG1 sequences do this).
    tree.write("seq/a", "/dev/vdc /x/3 ext4 rw 0 0\n");
    symlink((tree.root + "/seq/a").c_str(), (tree.root + "/etc/mtab").c_str());
    EXPECT_TRUE(jfs_refresh_table());
    ASSERT_EQ(jfs_table.size(), 1u);
    EXPECT_EQ(jfs_table[0].path, "/x/3");

    // With KELPBUG1 it is read at every pass.
    reread = 1;
    // The link and the table behind it are as before, so true can come from reread alone.
    EXPECT_TRUE(jfs_refresh_table());
    reread = 0;
}

TEST_F(fs_test, a_table_that_is_not_a_regular_file_is_refused_at_once)
{
    // The directory is made here because this test does not call mtab().
    mkdir((tree.root + "/etc").c_str(), 0755);
    // A FIFO opened for reading blocks until a writer comes, and /dev/zero never ends. Either
    // would hold up the program, so both must be refused well within half a second, with the table
    // left empty.
    for (int kind = 0; kind < 2; kind++) {
        jfs_reset();
        std::string at = tree.root + "/etc/mtab";
        unlink(at.c_str());
        if (kind == 0)
            ASSERT_EQ(mkfifo(at.c_str(), 0644), 0);
        else
            ASSERT_EQ(symlink("/dev/zero", at.c_str()), 0);
        auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(jfs_refresh_table());
        EXPECT_TRUE(jfs_table.empty());
        EXPECT_LT(seconds_since(start), 0.5) << kind;
    }
}

// The kernel's own table, without KELP_ROOT: a mount made in a private
// namespace is seen at the next check, with one poll per check.
TEST(jfs_kernel_table, a_new_mount_is_seen_at_the_next_check)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to mount in a private mount namespace";
    temp_tree tree;
    // The work is done in a child so that the private namespace and the changed globals end with
    // it. The child leaves through _exit(), which skips the destructors and exit handlers copied
    // from the parent. The codes 10 to 14 tell which step failed.
    pid_t pid = fork();
    if (pid == 0) {
        unsetenv("KELP_ROOT");
        proc_init();
        jfs_reset();
        reread = 0;
        // Unsharing alone is not enough: mounts can still propagate to the parent namespace until
        // the whole tree is made private.
        if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr))
            _exit(10);
        // The first call must read the table and the second must find it unchanged; otherwise the
        // check after the mount would prove nothing.
        if (!jfs_refresh_table() || jfs_refresh_table())
            _exit(11);
        if (mount("kelptest", tree.root.c_str(), "tmpfs", 0, "size=1m") != 0)
            _exit(12);
        if (!jfs_refresh_table())
            _exit(13);
        bool found = false;
        for (auto &e : jfs_table)
            found = found || (e.path == tree.root && strcmp(e.device, "kelptest") == 0);
        umount(tree.root.c_str());
        _exit(found ? 0 : 14);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// ---- the helper processes ----

std::vector<fs_answer> ask(const std::vector<std::string> &paths, double limit = 0.6)
{
    // The array borrows the characters of paths, which outlives the call. Answers come back at the
    // same index as their paths, and limit is in seconds.
    std::vector<const char *> p;
    for (auto &s : paths)
        p.push_back(s.c_str());
    std::vector<fs_answer> a(paths.size());
    fs_query(p.data(), (int)p.size(), a.data(), limit);
    return a;
}

TEST_F(fs_test, answers_of_the_helper)
{
    auto a = ask({"/x/100-25-4096", "/x/missing", "/x/eio", "/x/15225-1000-1024", "/x/7-7-0"});
    EXPECT_EQ(a[0].status, JFS_OK);
    EXPECT_EQ(a[0].usage.blocks, 100u);
    EXPECT_EQ(a[0].usage.bfree, 25u);
    EXPECT_EQ(a[1].status, JFS_NOT_MOUNTED);
    EXPECT_EQ(a[2].status, JFS_FAILED);
    EXPECT_EQ(a[3].usage.frsize, 1024u);
    EXPECT_EQ(a[4].usage.frsize, 4096u);   // no fragment size: the block size
    // A path that is missing or fails does not cost the helper: one process served the whole list.
    EXPECT_EQ(fs_query_helpers(), 1);

    // The same helper serves the next pass.
    int before[FS_HELPERS_MAX], after[FS_HELPERS_MAX];
    // With an array as argument the call fills in the process ids as well as returning their
    // number. An equal id before and after shows that no new process was started.
    fs_query_helpers(before);
    ask({"/x/1-1-1"});
    ASSERT_EQ(fs_query_helpers(after), 1);
    EXPECT_EQ(before[0], after[0]);
}

TEST_F(fs_test, a_mount_point_listed_twice_is_asked_once_and_answered_twice)
{
    auto a = ask({"/x/30-10-4096", "/x/eio", "/x/30-10-4096", "/x/eio", "/x/40-10-4096"});
    EXPECT_EQ(count_lines(call_log, "/x/30-10-4096"), 1);
    EXPECT_EQ(count_lines(call_log, "/x/eio"), 1);
    ASSERT_EQ(a[2].status, JFS_OK);
    EXPECT_EQ(a[2].usage.blocks, 30u);
    EXPECT_EQ(a[3].status, JFS_FAILED);
    EXPECT_EQ(a[4].usage.blocks, 40u);
}

TEST_F(fs_test, a_hanging_query_holds_a_helper_never_the_pass)
{
    // The flag is set before the helper gets the first query, and /x/hang stands between good
    // paths so that a later one has to be answered in spite of it.
    hang(true);
    std::vector<std::string> paths = {"/x/10-5-4096", "/x/hang", "/x/20-5-4096", "/x/hang"};
    auto start = std::chrono::steady_clock::now();
    auto a = ask(paths);
    double took = seconds_since(start);
    // The pass may take its limit of 0.6 seconds, plus 0.2 for a loaded machine.
    EXPECT_LT(took, 0.6 + 0.2);
    EXPECT_EQ(a[0].status, JFS_OK);
    EXPECT_EQ(a[1].status, JFS_NOT_RESPONDING);
    EXPECT_EQ(a[2].status, JFS_OK);   // measured by a stand-in helper
    EXPECT_EQ(a[2].usage.blocks, 20u);
    EXPECT_EQ(a[3].status, JFS_NOT_RESPONDING);   // listed twice: not asked again
    EXPECT_EQ(fs_query_helpers(), 2);

    // Later passes do not ask it again while it hangs, nor wait for it.
    for (int pass = 0; pass < 3; pass++) {
        start = std::chrono::steady_clock::now();
        a = ask(paths);
        EXPECT_LT(seconds_since(start), 0.2);   // far below the stall limit: not waited for
        EXPECT_EQ(a[1].status, JFS_NOT_RESPONDING);
        EXPECT_EQ(a[2].status, JFS_OK);
    }
    // Four passes with the path listed twice in each would make eight queries if the hanging one
    // were not remembered.
    EXPECT_EQ(count_lines(call_log, "/x/hang"), 1);
    EXPECT_EQ(fs_query_helpers(), 2);

    // It answers again: asked again, values back, the stand-in retired.
    hang(false);
    // 50 ms are many polls of 2 ms, time enough for the stuck query to return before the next
    // pass.
    usleep(50000);
    a = ask(paths);
    EXPECT_EQ(a[1].status, JFS_OK);
    EXPECT_EQ(a[3].status, JFS_OK);
    EXPECT_EQ(fs_query_helpers(), 1);
}

TEST_F(fs_test, at_most_four_helpers_and_none_left_at_the_end)
{
    hang(true);
    // Five hanging paths are one more than the helpers allowed, so the fifth and the good path
    // behind it find no free helper.
    std::vector<std::string> paths = {"/x/hang1", "/x/hang2", "/x/hang3", "/x/hang4", "/x/hang5",
                                      "/x/30-3-4096"};
    auto a = ask(paths, 2.0);
    EXPECT_EQ(fs_query_helpers(), FS_HELPERS_MAX);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(a[(size_t)i].status, JFS_NOT_RESPONDING) << i;
    // All four are held: what is left is not responding either, at once.
    auto start = std::chrono::steady_clock::now();
    a = ask(paths, 2.0);
    EXPECT_LT(seconds_since(start), 0.2);   // far below the stall limit: not waited for
    EXPECT_EQ(a[5].status, JFS_NOT_RESPONDING);
    EXPECT_EQ(fs_query_helpers(), FS_HELPERS_MAX);
    // The fifth path is reported as not responding without having been asked, as its name is
    // missing from the log.
    EXPECT_EQ(count_lines(call_log, "/x/hang5"), 0);

    // The ids are taken before the end, because afterwards there is nothing left to ask for them.
    int pids[FS_HELPERS_MAX];
    ASSERT_EQ(fs_query_helpers(pids), FS_HELPERS_MAX);
    // Killed and reaped at the end even while their queries hang.
    fs_query_end();
    EXPECT_EQ(fs_query_helpers(), 0);
    for (pid_t pid : pids)
        EXPECT_TRUE(process_gone(pid)) << pid;
}

TEST_F(fs_test, a_helper_that_died_is_replaced)
{
    ask({"/x/1-1-4096"});
    // Room for one id is enough, as a single query that does not hang needs one helper.
    int pid;
    ASSERT_EQ(fs_query_helpers(&pid), 1);
    kill(pid, SIGKILL);
    // Gives the kill time to take effect, so that the next pass meets a dead helper and not a
    // dying one.
    usleep(20000);
    auto a = ask({"/x/9-1-4096"});
    EXPECT_EQ(a[0].status, JFS_OK);
    EXPECT_EQ(a[0].usage.blocks, 9u);
    int now;
    ASSERT_EQ(fs_query_helpers(&now), 1);
    EXPECT_NE(now, pid);
    EXPECT_TRUE(process_gone(pid));   // reaped, not left a zombie
}

TEST_F(fs_test, the_helper_holds_no_descriptor_of_kelp)
{
    // Opened before the helper is started, so a child inherits it unless it closes it. SetUp()
    // ended earlier helpers, which means ask() has to start a new one.
    int kept = open("/dev/null", O_RDONLY);   // not close-on-exec
    ask({"/x/1-1-4096"});
    int pid;
    ASSERT_EQ(fs_query_helpers(&pid), 1);
    int n = 0;
    std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    std::string fds;
    for (int fd = 0; fd < 64; fd++) {
        char target[256];
        // readlink() adds no terminating NUL, so one byte is kept free for it. A negative result
        // means that this number is not open in the helper.
        ssize_t len = readlink((dir + "/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
        if (len < 0)
            continue;
        target[len] = '\0';
        n++;
        fds += std::to_string(fd) + " " + target + "\n";
    }
    close(kept);
    // Standard streams on /dev/null, the socket and the "done" pipe: nothing else.
    EXPECT_EQ(n, 5) << fds;
    EXPECT_NE(fds.find("3 socket:"), std::string::npos) << fds;
    EXPECT_NE(fds.find("4 pipe:"), std::string::npos) << fds;
}

// ---- the pad ----

std::string trimmed(WINDOW *pad, int r)
{
    // A blank row gives "", because npos + 1 wraps to 0 and erase() then removes everything.
    std::string s = row_text(pad, r, 150);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

TEST_F(fs_test, pad_rows_for_every_case)
{
    curses_screen screen{40, 132};
    WINDOW *pad = newpad(256, 150);
    hang(true);
    // The names under /x/ choose the answers, so each line of this table brings out one kind of
    // row.
    mtab("/dev/vda /x/100000-25000-4096 ext4 rw 0 0\n"
         "tmpfs /dev/shm tmpfs rw 0 0\n"
         "proc /proc proc rw 0 0\n"
         "/dev/mapper/vg00-lv_data1 /x/2560-256-4096 ext4 rw 0 0\n"
         "/dev/vdc /x/missing ext4 rw 0 0\n"
         "/dev/vdd /x/eio ext4 rw 0 0\n"
         "nsfs /x/0-0-4096 nsfs rw 0 0\n"
         "pool /x/256-0-4096 zfs rw 0 0\n"
         "/dev/loop0 /x/15225-14000-1024 ext2 rw 0 0\n"
         "nfs:/gone /x/hang nfs4 rw 0 0\n"
         "bad\\012dev /x/a\\012b\\033[2J ext4 rw 0 0\n");
    jfs_refresh_table();
    jfs_query_all(false);
    // Two heading rows and eleven entries.
    EXPECT_EQ(draw_jfs(pad), 13);
    EXPECT_EQ(trimmed(pad, 0).substr(0, 13), " Filesystems ");
    EXPECT_EQ(trimmed(pad, 1), "Filesystem            SizeMB  FreeMB %Used Type     MountPoint");
    // 100000 blocks of 4096 bytes are 400000 KB, or 390.6 MB; 25000 free blocks are 97.7 MB, which
    // leaves 75.0 percent used.
    EXPECT_EQ(trimmed(pad, 2), "/dev/vda               390.6    97.7  75.0 ext4     /x/100000-25000-4096");
    // A row without figures shows the mount point in the first column, where the device would
    // stand, and the reason in the last.
    EXPECT_EQ(trimmed(pad, 3), "/dev/shm                                   tmpfs    not a real filesystem");
    EXPECT_EQ(trimmed(pad, 4), "/proc                                      proc     not a real filesystem");
    // The device column is 20 characters wide. This name has 25 and loses "/dev/" to fit, while
    // the short /dev/vda keeps it.
    EXPECT_EQ(trimmed(pad, 5), "mapper/vg00-lv_data1    10.0     1.0  90.0 ext4     /x/2560-256-4096");
    EXPECT_EQ(trimmed(pad, 6), "/x/missing                                 ext4     not mounted");
    EXPECT_EQ(trimmed(pad, 7), "/x/eio                                     ext4     statfs failed");
    // With zero blocks there is no percentage to work out, so the row carries a message in place
    // of figures.
    EXPECT_EQ(trimmed(pad, 8), "/x/0-0-4096                                nsfs     fstatfs returned zero blocks!!");
    EXPECT_EQ(trimmed(pad, 9), "pool                     1.0     0.0 100.0 zfs      /x/256-0-4096");
    // 1 KB fragments: 15,225 KB as the file system counts it.
    EXPECT_EQ(trimmed(pad, 10), "/dev/loop0              14.9    13.7   8.0 ext2     /x/15225-14000-1024");
    EXPECT_EQ(trimmed(pad, 11), "/x/hang                                    nfs4     not responding");
    // The line feed and the escape character are drawn as '?', since sent as they are they would
    // upset the screen. The sizes are the defaults of fake_statfs().
    EXPECT_EQ(trimmed(pad, 12), "bad?dev                390.6    97.7  75.0 ext4     /x/a?b?[2J");

    // A shorter table: the rows below it are cleared.
    hang(false);
    // One entry remains, so rows 3 to 12 still hold the text of the longer table until this
    // drawing clears them.
    mtab("/dev/vda /x/100000-25000-4096 ext4 rw 0 0\n");
    jfs_refresh_table();
    jfs_query_all(false);
    EXPECT_EQ(draw_jfs(pad), 3);
    for (int r = 3; r < 13; r++)
        EXPECT_EQ(trimmed(pad, r), "") << r;
    delwin(pad);
}

// ---- the JFSFILE lines ----

// The values of each data line under the names of the latest header before it.
struct recording {
    std::vector<std::map<std::string, std::string>> lines;
    std::vector<std::string> headers;
    std::string problem;
    explicit recording(const std::string &text)
    {
        std::vector<std::string> names;
        std::stringstream s(text);
        std::string line;
        while (std::getline(s, line)) {
            std::vector<std::string> f;
            std::stringstream ls(line);
            std::string field;
            while (std::getline(ls, field, ','))
                f.push_back(field);
            // getline() reports no field after a final comma. Without this an empty last column
            // would be missing from the map instead of being there as "".
            if (!line.empty() && line.back() == ',')
                f.push_back("");
            if (f.size() < 2 || f[0] != "JFSFILE")
                continue;
            if (f[1].rfind("JFS Filespace", 0) == 0) {
                // A new header may add names at the end but must keep the earlier ones in place,
                // or the older data lines would no longer match their columns.
                for (size_t i = 0; i < names.size(); i++)
                    if (i + 2 >= f.size() || f[i + 2] != names[i])
                        problem += "header not a prefix of the next: " + line + "\n";
                names.assign(f.begin() + 2, f.end());
                headers.push_back(line);
                continue;
            }
            if (f.size() > names.size() + 2)
                problem += "more fields than the header: " + line + "\n";
            std::map<std::string, std::string> v;
            // A name that comes up again in the line gets "#2", so the two columns of a mount
            // point listed twice stay apart in the map.
            for (size_t i = 2; i < f.size(); i++)
                v[names[i - 2] + (v.count(names[i - 2]) ? "#2" : "")] = f[i];
            lines.push_back(v);
        }
    }
};

TEST_F(fs_test, columns_follow_the_mount_points_through_every_change)
{
    // /x/20-5 is listed twice, /x/missing cannot be reached, /proc is never named.
    mtab("/dev/a /x/100-25-4096 ext4 rw 0 0\n"
         "/dev/b /x/20-5-4096 ext4 rw 0 0\n"
         "/dev/c /x/missing ext4 rw 0 0\n"
         "proc /proc proc rw 0 0\n"
         "/dev/b /x/20-5-4096 ext4 rw 0 0\n");
    // The header fixes the first columns, so it is written before the first section_jfs().
    jfs_header(out.f);
    section_jfs();
    // b unmounted (both), a mount point that fails, one mounted mid-run.
    loop = 2;
    // The columns of b stay, now empty. /x/eio gets a column although it has no value, and /x/10-9
    // has 1 block of 10 used, or 10.0 percent.
    mtab("/dev/a /x/100-25-4096 ext4 rw 0 0\n"
         "/dev/c /x/missing ext4 rw 0 0\n"
         "/dev/d /x/eio ext4 rw 0 0\n"
         "/dev/e /x/10-9-4096 ext4 rw 0 0\n");
    section_jfs();
    // b back once; e gone; a comma and a line feed in new names.
    loop = 3;
    // b is now listed once and fills the first of its two columns; the second stays empty.
    mtab("/dev/f /x/4-1-4096,\\012=x ext4 rw 0 0\n"
         "/dev/a /x/100-25-4096 ext4 rw 0 0\n"
         "/dev/b /x/20-5-4096 ext4 rw 0 0\n");
    section_jfs();
    // Nothing changed since the pass before, so this one must add a data line without a header.
    loop = 4;
    section_jfs();

    std::string text = out.text();
    recording r(text);
    EXPECT_EQ(r.problem, "") << text;
    ASSERT_EQ(r.headers.size(), 3u) << text;
    EXPECT_EQ(r.headers[0], "JFSFILE,JFS Filespace %Used box,/x/100-25-4096,/x/20-5-4096,/x/20-5-4096");
    // New names are added in the order they appeared. The comma and the line feed each become '_',
    // as either would break the line into wrong fields; the '=' is kept.
    EXPECT_EQ(r.headers[2], r.headers[0] + ",/x/eio,/x/10-9-4096,/x/4-1-4096__=x");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3 + 4) << text;
    ASSERT_EQ(r.lines.size(), 4u);
    using M = std::map<std::string, std::string>;
    EXPECT_EQ(r.lines[0], (M{{"/x/100-25-4096", "75.0"}, {"/x/20-5-4096", "75.0"},
                             {"/x/20-5-4096#2", "75.0"}}));
    EXPECT_EQ(r.lines[1], (M{{"/x/100-25-4096", "75.0"}, {"/x/20-5-4096", ""},
                             {"/x/20-5-4096#2", ""}, {"/x/eio", ""}, {"/x/10-9-4096", "10.0"}}));
    M third{{"/x/100-25-4096", "75.0"}, {"/x/20-5-4096", "75.0"}, {"/x/20-5-4096#2", ""},
            {"/x/eio", ""}, {"/x/10-9-4096", ""}, {"/x/4-1-4096__=x", "75.0"}};
    EXPECT_EQ(r.lines[2], third);
    EXPECT_EQ(r.lines[3], third);
    // The header comes just before the first line that carries the new item.
    EXPECT_NE(text.find(r.headers[1] + "\nJFSFILE,T0002,"), std::string::npos) << text;
    EXPECT_NE(text.find(r.headers[2] + "\nJFSFILE,T0003,"), std::string::npos) << text;
}

TEST_F(fs_test, rrd_lines_never_gain_columns)
{
    show_rrd = 1;
    mtab("/dev/a /x/100-25-4096 ext4 rw 0 0\n/dev/b /x/eio ext4 rw 0 0\n"
         "/dev/z /x/0-0-4096 ext4 rw 0 0\n");
    jfs_header(out.f);
    // a is gone and c is new since the header was written, which tests both directions at once.
    mtab("/dev/b /x/eio ext4 rw 0 0\n/dev/z /x/0-0-4096 ext4 rw 0 0\n"
         "/dev/c /x/10-9-4096 ext4 rw 0 0\n");
    section_jfs();
    std::string text = out.text();
    EXPECT_EQ(text.substr(0, text.find('\n') + 1),
              "JFSFILE,JFS Filespace %Used box,/x/100-25-4096,/x/eio,/x/0-0-4096\n");
    auto second = text.substr(text.find('\n') + 1);
    EXPECT_EQ(second.substr(0, 27), "rrdtool update jfsfile.rrd ");
    // The values follow the three names of the header: a is unmounted and gives U, /x/eio fails
    // and gives U, and zero blocks give 0.0. The new mount c gets no value, since the number of
    // values has to stay as it was. The comparison starts at the first colon, past the time field.
    EXPECT_EQ(second.substr(second.find(':')), ":U:U:0.0\n");
}

TEST_F(fs_test, a_hanging_mount_point_is_an_empty_field_and_comes_back)
{
    mtab("/dev/a /x/100-25-4096 ext4 rw 0 0\nnfs:/e /x/hang-8-4096 nfs4 rw 0 0\n"
         "/dev/b /x/20-5-4096 ext4 rw 0 0\n");
    jfs_header(out.f);
    section_jfs();
    // The flag goes up after a good first pass, so the mount point already has its column and a
    // value when it stops answering.
    hang(true);
    loop = 2;
    auto start = std::chrono::steady_clock::now();
    section_jfs();
    EXPECT_LT(seconds_since(start), 1.3);
    loop = 3;
    start = std::chrono::steady_clock::now();
    section_jfs();
    EXPECT_LT(seconds_since(start), 0.2);   // far below the stall limit: not waited for
    hang(false);
    // Lets the stuck query finish first, so that the fourth pass can ask again and get a value.
    usleep(50000);
    loop = 4;
    section_jfs();
    // The field of the hanging mount is empty but its comma remains, so the 75.0 of /x/20-5-4096
    // stays in the third column throughout.
    EXPECT_EQ(out.text(), "JFSFILE,JFS Filespace %Used box,/x/100-25-4096,/x/hang-8-4096,/x/20-5-4096\n"
                          "JFSFILE,T0001,75.0,75.0,75.0\n"
                          "JFSFILE,T0002,75.0,,75.0\n"
                          "JFSFILE,T0003,75.0,,75.0\n"
                          "JFSFILE,T0004,75.0,75.0,75.0\n");
}

} // namespace
