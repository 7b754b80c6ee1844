// The mount table, the Filesystems pad rows and the JFSFILE lines, with the
// block counts of the statistics query chosen by the test.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kelp/kelp.h"
#include "kelp/sections.h"
#include "procfs/procfs.h"
#include "screen/screen.h"
#include "stats/fs/fs.h"
#include "test_util.h"

namespace {

struct blocks {
    long total, free;
};
// Answers of the fake query by descriptor; a descriptor not listed fails.
std::map<int, blocks> answers;

int fake_fstatfs(int fd, struct statfs *st)
{
    auto it = answers.find(fd);
    if (it == answers.end())
        return -1;
    st->f_blocks = (fsblkcnt_t)it->second.total;
    st->f_bfree = (fsblkcnt_t)it->second.free;
    st->f_bavail = 0;   // the free count used includes the reserved blocks
    return 0;
}

struct jfs_test : ::testing::Test {
    memfile out;
    void SetUp() override
    {
        jfs_reset();
        answers.clear();
        jfs_fstatfs = fake_fstatfs;
        show_rrd = 0;
        snprintf(hostname, sizeof hostname, "%s", "box");
    }
    void TearDown() override
    {
        for (int i = 0; i < JFS_MAX; i++)
            jfs[i].fd = -1;   // fake descriptors: nothing to close
        jfs_reset();
        jfs_fstatfs = fstatfs;
        show_rrd = 0;
    }
    // Entry i as loaded: mounted with fake descriptor 100 + i, or not mounted.
    void entry(int i, const char *device, const char *name, const char *type, bool mounted,
               long total = -1, long free = 0)
    {
        snprintf(jfs[i].device, sizeof jfs[i].device, "%s", device);
        snprintf(jfs[i].name, sizeof jfs[i].name, "%s", name);
        snprintf(jfs[i].type, sizeof jfs[i].type, "%s", type);
        jfs[i].mounted = mounted;
        jfs[i].fd = mounted ? 100 + i : -1;
        if (total >= 0)
            answers[100 + i] = {total, free};
        if (i + 1 > jfses)
            jfses = i + 1;
    }
};

TEST_F(jfs_test, mount_table_entries_decoded_and_cut_to_their_fields)
{
    std::string table =
        "/dev/vda / ext4 rw,relatime 0 0\n"
        "# a comment line\n"
        "/dev/vdb /srv/with\\040blank xfs rw 0 0\n"
        "server:/export/" + std::string(80, 'x') + " /mnt/" + std::string(80, 'y') +
        " nfs4 rw 0 0\n"
        "fuse.sshfs /mnt/remote fuse.sshfs rw 0 0\n";
    FILE *f = fmemopen(table.data(), table.size(), "r");
    struct jfs t[8] = {};
    ASSERT_EQ(jfs_read_mounts(f, t, 8), 4);
    fclose(f);
    EXPECT_STREQ(t[0].name, "/");
    EXPECT_STREQ(t[1].name, "/srv/with blank");
    EXPECT_STREQ(t[1].type, "xfs");
    EXPECT_EQ(strlen(t[2].device), 63u);
    EXPECT_EQ(strlen(t[2].name), 63u);
    EXPECT_STREQ(t[3].type, "fuse.ssh");   // types are cut to 8

    std::string many;
    for (int i = 0; i < 130; i++)
        many += "tmpfs /run/t" + std::to_string(i) + " tmpfs rw 0 0\n";
    f = fmemopen(many.data(), many.size(), "r");
    struct jfs big[JFS_MAX + 1] = {};
    EXPECT_EQ(jfs_read_mounts(f, big, JFS_MAX), JFS_MAX);
    fclose(f);
    EXPECT_STREQ(big[127].name, "/run/t127");
    EXPECT_STREQ(big[128].name, "");
}

std::string trimmed(WINDOW *pad, int r)
{
    std::string s = row_text(pad, r, 150);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

TEST_F(jfs_test, pad_rows_for_every_case)
{
    curses_screen screen{40, 132};
    WINDOW *pad = newpad(256, 150);
    entry(0, "/dev/vda", "/", "ext4", true, 100000, 25000);
    entry(1, "tmpfs", "/dev/shm", "tmpfs", true, 1000, 1000);
    entry(2, "devpts", "/dev/pts", "devpts", true, 0, 0);
    entry(3, "proc", "/proc", "proc", true);
    entry(4, "/dev/mapper/vg00-lv_data1", "/data", "ext4", true, 2560, 256);
    entry(5, "/dev/vdc", "/gone", "ext4", false);
    entry(6, "/dev/vdd", "/broken", "ext4", true);   // the query fails
    entry(7, "nsfs", "/run/ns", "nsfs", true, 0, 0);
    entry(8, "pool", "/tank", "zfs", true, 256, 0);
    EXPECT_EQ(draw_jfs(pad), 11);
    EXPECT_EQ(trimmed(pad, 0).substr(0, 13), " Filesystems ");
    EXPECT_EQ(trimmed(pad, 1), "Filesystem            SizeMB  FreeMB %Used Type     MountPoint");
    EXPECT_EQ(trimmed(pad, 2), "/dev/vda               390.6    97.7  75.0 ext4     /");
    EXPECT_EQ(trimmed(pad, 3), "/dev/shm                                   tmpfs    not a real filesystem");
    EXPECT_EQ(trimmed(pad, 4), "/dev/pts                                   devpts   not a real filesystem");
    EXPECT_EQ(trimmed(pad, 5), "/proc                                      proc     not a real filesystem");
    EXPECT_EQ(trimmed(pad, 6), "mapper/vg00-lv_data1    10.0     1.0  90.0 ext4     /data");
    EXPECT_EQ(trimmed(pad, 7), "/gone                                      ext4     not mounted");
    EXPECT_EQ(trimmed(pad, 8), "/broken                                    ext4     statfs failed");
    EXPECT_EQ(trimmed(pad, 9), "/run/ns                                    nsfs     fstatfs returned zero blocks!!");
    EXPECT_EQ(trimmed(pad, 10), "pool                     1.0     0.0 100.0 zfs      /tank");
    delwin(pad);
}

TEST_F(jfs_test, header_and_data_lines_leave_out_pseudo_places)
{
    entry(0, "/dev/vda", "/", "ext4", true, 100000, 25000);
    entry(1, "tmpfs", "/dev/shm", "tmpfs", true, 1000, 1000);
    entry(2, "devpts", "/dev/pts", "devpts", true, 0, 0);
    entry(3, "devpts", "/dev/pts/x", "devpts", true, 0, 0);
    entry(4, "proc", "/proc", "proc", true);
    entry(5, "sysfs", "/sys/fs/cgroup", "cgroup2", true);
    entry(6, "/dev/vdb", "/sysroot", "ext4", true, 10, 0);
    entry(7, "/dev/vdc", "/gone", "ext4", false);
    entry(8, "/dev/vdd", "/broken", "ext4", true);
    entry(9, "nsfs", "/run/ns", "nsfs", true, 0, 0);
    entry(10, "/dev/vde", "/srv/a b", "ext4", true, 3, 2);
    jfs_header_line(out.f);
    jfs_data_line(out.f, "T0002");
    EXPECT_EQ(out.text(), "JFSFILE,JFS Filespace %Used box,/,/dev/shm,/broken,/run/ns,/srv/a b\n"
                          "JFSFILE,T0002,75.0,0.0,0.0,0.0,33.3\n");

    memfile rrd;
    show_rrd = 1;
    jfs_data_line(rrd.f, "1700000000");
    EXPECT_EQ(rrd.text(), "rrdtool update jfsfile.rrd 1700000000:75.0:0.0:U:0.0:33.3\n");
}

// Loading through the real mount-table reader and real mount points.
struct jfs_load_test : ::testing::Test {
    temp_tree tree;
    void SetUp() override
    {
        jfs_reset();
        setenv("KELP_ROOT", tree.root.c_str(), 1);
        proc_init();
    }
    void TearDown() override
    {
        jfs_reset();
        unsetenv("KELP_ROOT");
        proc_init();
    }
};

bool open_fd(int fd)
{
    return fd >= 0 && fcntl(fd, F_GETFD) != -1;
}

TEST_F(jfs_load_test, descriptors_open_while_loaded_and_the_table_read_once)
{
    std::string spaced = tree.root + "/with blank";
    mkdir(spaced.c_str(), 0755);
    std::string escaped = tree.root + "/with\\040blank";
    tree.write("etc/mtab", "/dev/vda " + escaped + " ext4 rw 0 0\n"
                           "/dev/vdb " + tree.root + "/missing ext4 rw 0 0\n");
    jfs_load(1);
    ASSERT_EQ(jfses, 2);
    EXPECT_EQ(std::string(jfs[0].name), spaced);
    EXPECT_EQ(jfs[0].mounted, 1);
    EXPECT_EQ(jfs[1].mounted, 0);
    int fd = jfs[0].fd;
    EXPECT_TRUE(open_fd(fd));
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    struct statfs st;
    EXPECT_EQ(fstatfs(fd, &st), 0);

    jfs_load(0);
    EXPECT_FALSE(open_fd(fd));

    // Mounted meanwhile: not seen, the table is read once per run.
    mkdir((tree.root + "/missing").c_str(), 0755);
    tree.write("etc/mtab", "/dev/vdc /new ext4 rw 0 0\n");
    jfs_load(1);
    EXPECT_EQ(jfses, 2);
    EXPECT_EQ(jfs[1].mounted, 1);   // but whether it opens is asked again
    EXPECT_STREQ(jfs[2].name, "");
    jfs_load(1);                    // twice: still one descriptor each
    jfs_load(0);
    EXPECT_FALSE(open_fd(jfs[0].fd));
}

TEST_F(jfs_load_test, a_long_mount_point_is_opened_by_its_whole_path)
{
    std::string deep = tree.root + "/" + std::string(70, 'd');
    mkdir(deep.c_str(), 0755);
    tree.write("etc/mtab", "overlay " + deep + " overlay rw 0 0\n");
    jfs_load(1);
    ASSERT_EQ(jfses, 1);
    EXPECT_EQ(std::string(jfs[0].name), deep.substr(0, 63));
    EXPECT_EQ(jfs[0].mounted, 1);
    jfs_load(0);
}

TEST_F(jfs_load_test, no_mount_table_no_entries)
{
    curses_screen screen{24, 80};
    WINDOW *pad = newpad(256, 150);
    jfs_load(1);
    EXPECT_EQ(jfses, 0);
    EXPECT_EQ(draw_jfs(pad), 2);
    delwin(pad);
}

} // namespace
