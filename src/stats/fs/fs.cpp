// File-system usage from the mount table and the kernel's block counts.
#include "stats/fs/fs.h"

#include <cstring>

#include <fcntl.h>
#include <mntent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kelp/kelp.h"
#include "kelp/sections.h"
#include "procfs/procfs.h"
#include "screen/screen.h"
#include "stats/cpu/cpu.h"

struct jfs jfs[JFS_MAX];
int jfses;
int (*jfs_fstatfs)(int fd, struct statfs *buf) = fstatfs;

static int jfs_loaded;

static void copy_cut(char *to, size_t keep, const char *from)
{
    snprintf(to, keep + 1, "%s", from ? from : "");
}

int jfs_read_mounts(FILE *mtab, struct jfs *table, int max)
{
    struct mntent m;
    char buf[4096];
    int n = 0;
    // getmntent_r decodes the octal escapes (\040 for a blank) of the table.
    while (n < max && getmntent_r(mtab, &m, buf, sizeof buf)) {
        struct jfs &e = table[n];
        copy_cut(e.device, 63, m.mnt_fsname);
        copy_cut(e.name, 63, m.mnt_dir);
        copy_cut(e.path, sizeof e.path - 1, m.mnt_dir);
        copy_cut(e.type, 8, m.mnt_type);
        e.fd = -1;
        e.mounted = 0;
        n++;
    }
    return n;
}

void jfs_open_all(bool lines_only)
{
    for (int i = 0; i < JFS_MAX && jfs[i].name[0]; i++) {
        struct jfs &e = jfs[i];
        if (e.fd >= 0)
            close(e.fd);   // loaded twice: keep one descriptor
        e.fd = -1;
        e.mounted = 0;
        if (lines_only && jfs_excluded(e.name))
            continue;
        // No stat first: a mount point that cannot be examined cannot be opened
        // either, and the open alone saves a system call per entry and snapshot.
        const char *where = e.path[0] ? e.path : e.name;
        // Non-blocking and never a controlling terminal: a mount point may be a
        // bind-mounted fifo or device node.
        int fd = open(where, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0)
            continue;
        e.fd = fd;
        e.mounted = 1;
    }
}

static void load_table(bool lines_only)
{
    if (!jfs_loaded) {
        std::string path = kelp_path("/etc/mtab");
        FILE *mtab = setmntent(path.c_str(), "re");
        jfses = 0;
        if (mtab) {
            jfses = jfs_read_mounts(mtab, jfs, JFS_MAX);
            endmntent(mtab);
        }
        jfs_loaded = 1;
    }
    jfs_open_all(lines_only);
}

void jfs_load(int load)
{
    if (load) {
        load_table(false);
        return;
    }
    if (!jfs_loaded)
        return;
    for (int i = 0; i < JFS_MAX && jfs[i].name[0]; i++) {
        if (jfs[i].mounted && jfs[i].fd >= 0)
            close(jfs[i].fd);
        jfs[i].fd = -1;
    }
}

void jfs_reset()
{
    jfs_load(0);
    memset(jfs, 0, sizeof jfs);
    jfses = 0;
    jfs_loaded = 0;
}

static bool starts(const char *s, const char *prefix)
{
    return strncmp(s, prefix, strlen(prefix)) == 0;
}

bool jfs_pseudo(const char *name)
{
    return starts(name, "/proc/") || starts(name, "/sys/") || starts(name, "/dev/") ||
           strcmp(name, "/proc") == 0 || strcmp(name, "/sys") == 0 || strcmp(name, "/dev") == 0;
}

bool jfs_excluded(const char *name)
{
    return starts(name, "/proc") || starts(name, "/sys") || starts(name, "/dev/pts");
}

void jfs_pad_row(WINDOW *pad, int row, const struct jfs &e)
{
    if (!e.mounted) {
        mvwprintw(pad, row, 0, "%-14s", e.name);
        mvwprintw(pad, row, 43, "%-8s not mounted", e.type);
        return;
    }
    if (jfs_pseudo(e.name)) {
        mvwprintw(pad, row, 0, "%-14s", e.name);
        mvwprintw(pad, row, 43, "%-8s not a real filesystem", e.type);
        return;
    }
    struct statfs st;
    memset(&st, 0, sizeof st);
    if (jfs_fstatfs(e.fd, &st) != 0) {
        mvwprintw(pad, row, 0, "%s", e.name);
        mvwprintw(pad, row, 43, "%-8s statfs failed", e.type);
        return;
    }
    if (st.f_blocks == 0) {
        mvwprintw(pad, row, 0, "%s", e.name);
        mvwprintw(pad, row, 43, "%-8s fstatfs returned zero blocks!!", e.type);
        return;
    }
    // Sizes assume 4 KB blocks whatever the file system's own block size.
    float blocks = (float)st.f_blocks;
    float free = (float)st.f_bfree;
    size_t len = strlen(e.device);
    const char *device = len > 19 ? e.device + len - 20 : e.device;
    mvwprintw(pad, row, 0, "%-20s %7.1f %7.1f %5.1f %-8s %s", device,
              (double)(blocks * 4.0f / 1024.0f), (double)(free * 4.0f / 1024.0f),
              (double)((blocks - free) / blocks * 100.0f), e.type, e.name);
}

int draw_jfs(WINDOW *pad)
{
    draw_banner(pad, "Filesystems");
    mvwprintw(pad, 1, 0, "%s", "Filesystem            SizeMB  FreeMB %Used Type     MountPoint");
    for (int i = 0; i < jfses; i++)
        jfs_pad_row(pad, 2 + i, jfs[i]);
    return jfses + 2;
}

static bool in_file(const struct jfs &e)
{
    return e.mounted && !jfs_excluded(e.name);
}

void jfs_header_line(FILE *out)
{
    fprintf(out, "JFSFILE,JFS Filespace %%Used %s", hostname);
    for (int i = 0; i < jfses; i++)
        if (in_file(jfs[i]))
            fprintf(out, ",%s", jfs[i].name);
    fprintf(out, "\n");
}

void jfs_data_line(FILE *out, const char *tag)
{
    if (show_rrd)
        fprintf(out, "rrdtool update jfsfile.rrd %s", tag);
    else
        fprintf(out, "JFSFILE,%s", tag);
    for (int i = 0; i < jfses; i++) {
        if (!in_file(jfs[i]))
            continue;
        struct statfs st;
        memset(&st, 0, sizeof st);
        if (jfs_fstatfs(jfs[i].fd, &st) != 0) {
            fprintf(out, "%s", show_rrd ? ":U" : ",0.0");
        } else if (st.f_blocks == 0) {
            fprintf(out, "%s", show_rrd ? ":0.0" : ",0.0");   // no share of nothing
        } else {
            float blocks = (float)st.f_blocks;
            float used = (blocks - (float)st.f_bfree) / blocks * 100.0f;
            char text[40];
            text[0] = show_rrd ? ':' : ',';
            *format_tenths(text + 1, (double)used) = '\0';
            fputs(text, out);
        }
    }
    fprintf(out, "\n");
}

// The recording's lines never name /proc, /sys or /dev/pts entries, so
// those are not examined or opened for them: with many such mounts that
// was most of the section's system calls per snapshot.
void jfs_header(FILE *out)
{
    load_table(true);
    jfs_header_line(out);
    jfs_load(0);
}

void section_jfs()
{
    if (cursed) {
        place_pad(padjfs, draw_jfs(padjfs));
        return;
    }
    load_table(true);
    jfs_data_line(fp, timestamp(loop, timer));
    jfs_load(0);
}
