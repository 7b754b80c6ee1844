#include "procfs/procfs.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <algorithm>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kelp/data.h"
#include "kelp/kelp.h"
#include "stats/cpu/cpu.h"

proc_file proc[PROC_FILES];

static std::string kelp_root;

static const char *const proc_names[PROC_FILES] = {
    "/proc/cpuinfo", "/proc/stat",        "/proc/version",
    "/proc/meminfo", "/proc/uptime",      "/proc/loadavg",
    "/proc/net/rpc/nfs", "/proc/net/rpc/nfsd", "/proc/vmstat",
};

void proc_init()
{
    // secure_getenv: a set-uid kelp must not be pointed at other files.
    const char *root = secure_getenv("KELP_ROOT");
    kelp_root = root ? root : "";
    for (int i = 0; i < PROC_FILES; i++) {
        if (proc[i].fp)
            fclose(proc[i].fp);
        proc[i].fp = nullptr;
        proc[i].read_this_interval = 0;
        proc[i].read_time = 0.0;
        proc[i].read_loop = 0;
        proc[i].lines = 0;
        proc[i].buf.assign(i == PROC_CPUINFO ? 131072 : 4096, '\0');
        proc[i].line.assign(1, proc[i].buf.data());
        proc[i].filename = proc_names[i];
    }
}

std::string kelp_path(const char *path)
{
    if (kelp_root.empty())
        return path;
    return kelp_root + path;
}

// Kernel files are regular files; a FIFO or a device (one that never ends,
// like /dev/zero) in a tree under KELP_ROOT is not one of them. The real
// /proc holds only the kernel's files, so the check (a system call per
// process file and interval) is made for such trees alone.
static int checked(int fd)
{
    if (fd < 0 || kelp_root.empty())
        return fd;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

int kelp_open(const char *path)
{
    // Without O_NONBLOCK a FIFO would hold kelp until something writes to it.
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
    if (kelp_root.empty())
        return open(path, flags);
    // A path built on the stack: thousands of process files are opened in
    // every interval.
    char rooted[4096];
    int len = snprintf(rooted, sizeof rooted, "%s%s", kelp_root.c_str(), path);
    int fd = len >= 0 && (size_t)len < sizeof rooted ? open(rooted, flags)
                                                     : open(kelp_path(path).c_str(), flags);
    return checked(fd);
}

int kelp_open_proc(const char *relative)
{
    if (reread) {
        // The tree may have moved since (a test's symlink): the whole path.
        char path[4096];
        snprintf(path, sizeof path, "/proc/%s", relative);
        return kelp_open(path);
    }
    static int dir = -1;
    static std::string dir_path;
    std::string want = kelp_path("/proc");
    if (dir >= 0 && dir_path != want) {   // another tree since (tests)
        close(dir);
        dir = -1;
    }
    if (dir < 0) {
        dir = open(want.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        dir_path = want;
        if (dir < 0)
            return -1;
    }
    return checked(openat(dir, relative, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
}

static rlim_t nofile_start;   // the soft limit kelp was started with, 0 not read yet
static rlim_t nofile_now;
static bool nofile_lowered;   // lowered for a child since nofile_now was set

static long limit_value(rlim_t v)
{
    return v == RLIM_INFINITY || v > (rlim_t)1 << 30 ? 1L << 30 : (long)v;
}

long fd_limit_raise(long wanted)
{
    // Asked every interval: no system call while the limit is already there.
    if (nofile_now != 0 && !nofile_lowered && (rlim_t)wanted <= nofile_now)
        return limit_value(nofile_now);
    struct rlimit r;
    if (getrlimit(RLIMIT_NOFILE, &r) != 0)
        return 1024;
    if (nofile_start == 0)
        nofile_start = r.rlim_cur;
    if (nofile_now > r.rlim_cur && nofile_now <= r.rlim_max) {
        r.rlim_cur = nofile_now;   // back up after a child was started
        setrlimit(RLIMIT_NOFILE, &r);
    }
    if (wanted > 0 && (rlim_t)wanted > r.rlim_cur && r.rlim_cur < r.rlim_max) {
        r.rlim_cur = std::min((rlim_t)wanted, r.rlim_max);
        if (setrlimit(RLIMIT_NOFILE, &r) != 0)
            getrlimit(RLIMIT_NOFILE, &r);
    }
    if (r.rlim_cur > nofile_now)
        nofile_now = r.rlim_cur;
    nofile_lowered = r.rlim_cur < nofile_now;
    return limit_value(r.rlim_cur);
}

void fd_limit_lower()
{
    struct rlimit r;
    if (nofile_start == 0 || getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur <= nofile_start)
        return;
    r.rlim_cur = nofile_start;
    if (setrlimit(RLIMIT_NOFILE, &r) == 0)
        nofile_lowered = true;
}

FILE *kelp_fopen(const char *path)
{
    int fd = kelp_open(path);
    if (fd < 0)
        return nullptr;
    FILE *f = fdopen(fd, "r");
    if (!f)
        close(fd);
    return f;
}

DIR *kelp_opendir(const char *path)
{
    return opendir(kelp_path(path).c_str());
}

bool kelp_exists(const char *path)
{
    return access(kelp_path(path).c_str(), F_OK) == 0;
}

static void report_long_file()
{
    static bool reported = false;
    if (reported)
        return;
    reported = true;
    fprintf(stderr, "kelp: a kernel file is longer than 64 MB; the rest of it is not read\n");
    error("kernel file longer than 64 MB");
}

size_t read_whole(int fd, std::vector<char> &buf)
{
    if (buf.size() < 4096)
        buf.resize(4096);
    size_t n = 0;
    for (;;) {
        if (n == KERNEL_FILE_LIMIT) {
            char more;
            ssize_t got;
            while ((got = read(fd, &more, 1)) < 0 && errno == EINTR) {
            }
            if (got > 0)
                report_long_file();
            break;
        }
        if (n + 1 >= buf.size())
            buf.resize(std::min(buf.size() * 2, KERNEL_FILE_LIMIT + 1));
        size_t room = std::min(buf.size() - n - 1, KERNEL_FILE_LIMIT - n);
        ssize_t got = read(fd, buf.data() + n, room);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        n += (size_t)got;
    }
    buf[n] = '\0';
    return n;
}

bool kelp_read_file(const char *path, std::vector<char> &buf, size_t *len)
{
    int fd = kelp_open(path);
    if (fd < 0)
        return false;
    size_t n = read_whole(fd, buf);
    close(fd);
    if (len)
        *len = n;
    return true;
}

void kept_close(kept_file &f)
{
    if (f.fd >= 0)
        close(f.fd);
    f.fd = -1;
}

bool kept_read(kept_file &f, std::vector<char> &buf, size_t *len, read_end end)
{
    if (f.fd >= 0 && f.opened != kelp_path(f.path))
        kept_close(f);
    bool kept = f.fd >= 0;
    size_t n = 0;
    for (;;) {
        if (f.fd < 0) {
            f.fd = kelp_open(f.path);
            if (f.fd < 0) {
                *len = 0;
                return false;
            }
            f.opened = kelp_path(f.path);
        }
        n = read_from_start(f.fd, buf, end);
        if (reread || n == 0)
            kept_close(f);
        if (n > 0 || !kept)
            break;
        kept = false;   // a kept descriptor read nothing: once more, freshly opened
    }
    *len = n;
    return n > 0;
}

// Breaks the one-line kernel version text into builder, compiler and build parts.
static void split_version(char *buf, size_t n)
{
    bool bracket_split = false;
    for (size_t i = 0; i + 2 < n; i++) {
        if (!bracket_split && buf[i] == ')' && buf[i + 1] == ' ' && buf[i + 2] == '(') {
            buf[i + 1] = '\n';
            bracket_split = true;
        } else if (buf[i] == ')' && buf[i + 1] == ' ' && buf[i + 2] == '#') {
            buf[i + 1] = '\n';
        } else if (buf[i] == '#' && buf[i + 2] == '1') {
            buf[i] = '\n';
        }
    }
}

bool stat_lines_usable(const std::vector<char *> &line, int lines)
{
    if (lines < 1 || line.size() < 2)
        return false;
    // The total line with its four tick values at least, and a per-CPU line.
    cpu_stat scratch{};
    return strncmp(line[0], "cpu", 3) == 0 && parse_cpu_line(line[0], 4, &scratch) == 4 &&
           strncmp(line[1], "cpu", 3) == 0 && parse_cpu_line(line[1], 4, &scratch) > 0;
}

// The text of the last read, kept apart until it proves usable; it then
// trades places with the entry's buffer and line table.
static std::vector<char> spare_buf;
static std::vector<char *> spare_line;

// Files the kernel writes with one show call into a buffer grown to fit
// (single_open): a read from offset 0 into a larger buffer returns all of the
// text, so a short read is the end. The others come one record at a time.
static read_end file_end(int num)
{
    if (num == PROC_CPUINFO)
        return READ_TO_ZERO;
    return num == PROC_VMSTAT ? READ_RECORDS : READ_ONCE;
}

// Half the smallest page: longer than any record of the per-interval tables.
static const size_t SHORT_READ_END = 2048;

size_t read_from_start(int fd, std::vector<char> &buf, read_end end)
{
    if (buf.size() < 4096)
        buf.resize(4096);
    size_t n = 0;
    for (;;) {
        if (n == KERNEL_FILE_LIMIT) {
            char more;
            ssize_t got;
            while ((got = pread(fd, &more, 1, (off_t)n)) < 0 && errno == EINTR) {
            }
            if (got > 0)
                report_long_file();
            break;
        }
        if (n + 1 >= buf.size())
            buf.resize(std::min(buf.size() * 2, KERNEL_FILE_LIMIT + 1));
        size_t room = std::min(buf.size() - n - 1, KERNEL_FILE_LIMIT - n);
        ssize_t got = pread(fd, buf.data() + n, room, (off_t)n);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        n += (size_t)got;
        // A record-at-a-time file stops a read only at its end or when the
        // next record does not fit the kernel's buffer (a page or more), so
        // a short read that left most of a page unused is the end too.
        if ((size_t)got < room &&
            (end == READ_ONCE || (end == READ_RECORDS && (size_t)got < SHORT_READ_END)))
            break;
    }
    buf[n] = '\0';
    return n;
}

// Lines end at line feeds, which become NULs; tabs become blanks. memchr
// finds both many bytes at a time.
static int split_lines(char *buf, size_t n, std::vector<char *> &line)
{
    char *end = buf + n;
    for (char *t = (char *)memchr(buf, '\t', n); t;
         t = (char *)memchr(t + 1, '\t', (size_t)(end - t - 1)))
        *t = ' ';
    line.assign(1, buf);
    int lines = 0;
    for (char *nl = (char *)memchr(buf, '\n', n); nl;
         nl = (char *)memchr(nl + 1, '\n', (size_t)(end - nl - 1))) {
        *nl = '\0';
        lines++;
        line.push_back(nl + 1);
    }
    return lines;
}

void proc_read(int num)
{
    proc_file &f = proc[num];
    if (f.read_this_interval)
        return;
    if (!f.fp) {
        f.fp = kelp_fopen(f.filename);
        if (!f.fp) {
            char text[600];
            snprintf(text, sizeof text, "failed to open file %s", f.filename);
            error(text);
            return;
        }
    }
    size_t n = read_from_start(fileno(f.fp), spare_buf, file_end(num));
    if (reread) {
        fclose(f.fp);
        f.fp = nullptr;
    }
    char *buf = spare_buf.data();
    if (num == PROC_VERSION && n > 0)
        split_version(buf, n);
    int lines = split_lines(buf, n, spare_line);
    // An empty or garbled /proc/stat is a failed read, like one that cannot
    // be opened: the previous lines stay and their values are repeated.
    if (num == PROC_STAT && !stat_lines_usable(spare_line, lines)) {
        char text[600];
        snprintf(text, sizeof text, "no CPU lines in file %s", f.filename);
        error(text);
        return;
    }
    f.buf.swap(spare_buf);
    f.line.swap(spare_line);
    f.lines = lines;
    f.generation++;
    f.read_time = reading_clock();
    f.read_loop = loop;
    if (num == PROC_STAT)
        proc_cpu_done = 0;
    f.read_this_interval = 1;
}

void proc_new_interval()
{
    for (int i = 0; i < PROC_FILES; i++)
        proc[i].read_this_interval = 0;
}
