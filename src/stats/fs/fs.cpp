// File-system usage from the mount table and each file system's block counts.
#include "stats/fs/fs.h"

#include <cstring>

#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "kelp/data.h"
#include "kelp/kelp.h"
#include "kelp/sections.h"
#include "procfs/procfs.h"
#include "record/record.h"
#include "screen/screen.h"
#include "stats/cpu/cpu.h"
#include "stats/fs/query.h"
#include "stats/process/process.h"

std::vector<jfs> jfs_table;
item_table jfs_items;

// The values are levels read fresh at every pass, never paired with the
// snapshot before: one set of places serves both snapshot buffers.
static item_places jfs_places;

// The whole pass over the mount points, however many do not answer.
constexpr double JFS_PASS_SECONDS = 1.0;

// ---- the mount table ----

static bool octal(char c)
{
    return c >= '0' && c <= '7';
}

// The next blank-separated field of [s, end), its octal escapes decoded
// (the kernel writes a blank as \040, a tab \011, a line feed \012, a
// backslash \134, a '#' \043); false when the line has no more fields.
static bool next_field(const char *&s, const char *end, std::string &out)
{
    while (s < end && (*s == ' ' || *s == '\t' || *s == '\0'))
        s++;
    if (s >= end)
        return false;
    out.clear();
    while (s < end && *s != ' ' && *s != '\t' && *s != '\0') {
        if (*s == '\\' && end - s >= 4 && s[1] >= '0' && s[1] <= '3' && octal(s[2]) &&
            octal(s[3])) {
            int v = (s[1] - '0') * 64 + (s[2] - '0') * 8 + (s[3] - '0');
            if (v != 0) {
                out.push_back((char)v);
                s += 4;
                continue;
            }
        }
        out.push_back(*s++);
    }
    return true;
}

static void copy_cut(char *to, size_t keep, const std::string &from)
{
    size_t n = from.size() < keep ? from.size() : keep;
    memcpy(to, from.data(), n);
    to[n] = '\0';
}

int jfs_parse_mounts(const char *text, size_t len, std::vector<jfs> &table, int max)
{
    table.clear();
    const char *s = text;
    const char *end = text + len;
    std::string device, dir, type;
    while (s < end && (int)table.size() < max) {
        const char *nl = static_cast<const char *>(memchr(s, '\n', (size_t)(end - s)));
        const char *eol = nl ? nl : end;
        const char *f = s;
        s = nl ? nl + 1 : end;
        while (f < eol && (*f == ' ' || *f == '\t'))
            f++;
        if (f == eol || *f == '#')
            continue;
        if (!next_field(f, eol, device) || !next_field(f, eol, dir))
            continue;
        if (!next_field(f, eol, type))
            type.clear();
        jfs e{};
        copy_cut(e.device, 63, device);
        copy_cut(e.name, 63, dir);
        copy_cut(e.type, 8, type);
        e.path = dir;
        e.status = JFS_UNASKED;
        table.push_back(std::move(e));
    }
    return (int)table.size();
}

static bool table_read;            // read (or tried) at least once
static int table_fd = -1;          // a table the kernel writes, kept to poll for changes
static struct stat table_seen;     // a plain file's identity and times at its last read
static std::vector<char> table_text;

static bool same_file(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// One system call per interval: poll on the kernel's table (it reports a
// change of the mount namespace), or the file's status.
static bool table_changed()
{
    if (!table_read || reread)
        return true;
    if (table_fd >= 0) {
        struct pollfd pfd = {table_fd, POLLPRI, 0};
        return poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLERR | POLLPRI));
    }
    struct stat st;
    if (stat(kelp_path("/etc/mtab").c_str(), &st) != 0)
        return true;   // gone: try it, the entries stay meanwhile
    return !same_file(st, table_seen);
}

// Like the kernel files: opened without blocking, a regular file (or a link
// to one) only, never more than the kernel-file limit.
static bool read_table()
{
    int fd = kelp_open("/etc/mtab");
    if (fd < 0)
        return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    size_t n = read_whole(fd, table_text);
    jfs_parse_mounts(table_text.data(), n, jfs_table, JFS_MAX);
    struct statfs where;
    bool kernel = fstatfs(fd, &where) == 0 && where.f_type == PROC_SUPER_MAGIC;
    if (table_fd >= 0)
        close(table_fd);
    table_fd = -1;
    // A fresh descriptor: its change mark starts at this reading.
    if (kernel && !reread)
        table_fd = fd;
    else
        close(fd);
    table_seen = st;
    return true;
}

bool jfs_refresh_table()
{
    if (!table_changed())
        return false;
    bool ok = read_table();
    if (!ok && !table_read)
        jfs_table.clear();
    table_read = true;
    return ok;
}

void jfs_query_all(bool lines_only)
{
    static std::vector<const char *> paths;
    static std::vector<size_t> which;
    static std::vector<fs_answer> answers;
    paths.clear();
    which.clear();
    for (size_t i = 0; i < jfs_table.size(); i++) {
        jfs &e = jfs_table[i];
        e.status = JFS_UNASKED;
        // The recording's lines never name /proc, /sys or /dev/pts entries:
        // with many such mounts, asking them was most of the pass.
        if (lines_only && jfs_excluded(e.name))
            continue;
        paths.push_back(e.path.c_str());
        which.push_back(i);
    }
    if (paths.empty())
        return;
    answers.resize(paths.size());
    fs_query(paths.data(), (int)paths.size(), answers.data(), JFS_PASS_SECONDS);
    for (size_t k = 0; k < which.size(); k++) {
        jfs &e = jfs_table[which[k]];
        e.status = answers[k].status;
        e.usage = answers[k].usage;
    }
}

void jfs_reset()
{
    jfs_table.clear();
    item_table_reset(jfs_items);
    jfs_places = item_places{};
    table_read = false;
    if (table_fd >= 0)
        close(table_fd);
    table_fd = -1;
    table_seen = {};
}

// ---- kinds of mount points ----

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

// ---- the pad ----

double jfs_size_mb(const jfs_usage &u)
{
    return (double)u.blocks * (double)u.frsize / (1024.0 * 1024.0);
}

double jfs_free_mb(const jfs_usage &u)
{
    return (double)u.bfree * (double)u.frsize / (1024.0 * 1024.0);
}

void jfs_pad_row(WINDOW *pad, int row, const struct jfs &e)
{
    // Names come from outside: control characters are shown as '?'.
    char name[64], type[64], device[64];
    screen_text(name, sizeof name, e.name);
    screen_text(type, sizeof type, e.type);
    screen_text(device, sizeof device, e.device);
    wmove(pad, row, 0);
    wclrtoeol(pad);
    const char *state = nullptr;
    if (e.status == JFS_NOT_MOUNTED)
        state = "not mounted";
    else if (e.status == JFS_NOT_RESPONDING || e.status == JFS_UNASKED)
        state = "not responding";
    else if (jfs_pseudo(e.name))
        state = "not a real filesystem";
    if (state) {
        mvwprintw(pad, row, 0, "%-14s", name);
        mvwprintw(pad, row, 43, "%-8s %s", type, state);
        return;
    }
    if (e.status == JFS_FAILED) {
        mvwprintw(pad, row, 0, "%s", name);
        mvwprintw(pad, row, 43, "%-8s statfs failed", type);
        return;
    }
    if (e.usage.blocks == 0) {
        mvwprintw(pad, row, 0, "%s", name);
        mvwprintw(pad, row, 43, "%-8s fstatfs returned zero blocks!!", type);
        return;
    }
    float blocks = (float)e.usage.blocks;
    float free = (float)e.usage.bfree;
    size_t len = strlen(device);
    const char *shown = len > 19 ? device + len - 20 : device;
    mvwprintw(pad, row, 0, "%-20s %7.1f %7.1f %5.1f %-8s %s", shown, jfs_size_mb(e.usage),
              jfs_free_mb(e.usage), (double)((blocks - free) / blocks * 100.0f), type, name);
}

int draw_jfs(WINDOW *pad)
{
    static int drawn = 0;   // rows of the last drawing, cleared when the list is shorter
    draw_banner(pad, "Filesystems");
    mvwprintw(pad, 1, 0, "%s", "Filesystem            SizeMB  FreeMB %Used Type     MountPoint");
    int rows = (int)jfs_table.size();
    for (int i = 0; i < rows; i++)
        jfs_pad_row(pad, 2 + i, jfs_table[(size_t)i]);
    for (int i = rows; i < drawn; i++) {
        wmove(pad, 2 + i, 0);
        wclrtoeol(pad);
    }
    drawn = rows;
    return rows + 2;
}

// ---- the JFSFILE lines ----

void jfs_place_items()
{
    item_places_begin(jfs_places, jfs_items);
    for (size_t i = 0; i < jfs_table.size(); i++) {
        const jfs &e = jfs_table[i];
        // A mount point gets its column once it is there to be asked; until
        // then (missing, no access) it is not named.
        if (e.status == JFS_UNASKED || e.status == JFS_NOT_MOUNTED || jfs_excluded(e.name))
            continue;
        item_place(jfs_items, jfs_places, (int)i, e.path.c_str());
    }
}

void jfs_header_line(FILE *out)
{
    fprintf(out, "JFSFILE,JFS Filespace %%Used %s", csv_name(hostname).c_str());
    char name[64];
    for (int c = 0; c < item_count(jfs_items); c++) {
        csv_name(name, sizeof name, jfs_items.names[(size_t)c].c_str());
        fprintf(out, ",%s", name);
    }
    fputc('\n', out);
    item_header_written(jfs_items);
}

void jfs_data_line(FILE *out, const char *tag)
{
    if (show_rrd)
        fprintf(out, "rrdtool update jfsfile.rrd %s", tag);
    else
        fprintf(out, "JFSFILE,%s", tag);
    for (int c = 0; c < jfs_items.header_columns; c++) {
        char text[40];
        text[0] = show_rrd ? ':' : ',';
        char *end = text + 1;
        int i = item_at(jfs_places, c);
        if (i >= 0 && jfs_table[(size_t)i].status == JFS_OK) {
            const jfs_usage &u = jfs_table[(size_t)i].usage;
            if (u.blocks == 0) {
                end = stpcpy(end, "0.0");   // no share of nothing
            } else {
                float blocks = (float)u.blocks;
                float used = (blocks - (float)u.bfree) / blocks * 100.0f;
                end = format_tenths(end, (double)used);
            }
        } else if (show_rrd) {
            *end++ = 'U';   // absent, unmounted, failed or not responding
        }
        *end = '\0';
        fputs(text, out);
    }
    fputc('\n', out);
}

// ---- the section ----

void jfs_header(FILE *out)
{
    jfs_refresh_table();
    jfs_query_all(true);
    jfs_place_items();
    jfs_header_line(out);
}

void section_jfs()
{
    jfs_refresh_table();
    jfs_query_all(!cursed);
    reading_taken(SEC_JFS);
    if (cursed) {
        place_pad(padjfs, draw_jfs(padjfs));
        return;
    }
    jfs_place_items();
    // New mount points: the header again, complete, just before the first
    // line that carries them. rrd lines never gain columns.
    if (item_header_due(jfs_items) && !show_rrd)
        jfs_header_line(fp);
    jfs_data_line(fp, timestamp(loop, timer));
}

// Nothing to open or close: no descriptor is held on a mount point, and the
// mount table is checked for changes at every pass.
void jfs_load(int) {}
