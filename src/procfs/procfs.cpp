#include "procfs/procfs.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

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

FILE *kelp_fopen(const char *path)
{
    return fopen(kelp_path(path).c_str(), "re");
}

int kelp_open(const char *path)
{
    return open(kelp_path(path).c_str(), O_RDONLY | O_CLOEXEC);
}

DIR *kelp_opendir(const char *path)
{
    return opendir(kelp_path(path).c_str());
}

bool kelp_exists(const char *path)
{
    return access(kelp_path(path).c_str(), F_OK) == 0;
}

size_t read_whole(int fd, std::vector<char> &buf)
{
    if (buf.size() < 4096)
        buf.resize(4096);
    size_t n = 0;
    for (;;) {
        if (n + 1 >= buf.size())
            buf.resize(buf.size() * 2);
        ssize_t got = read(fd, buf.data() + n, buf.size() - n - 1);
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
    int fd = fileno(f.fp);
    lseek(fd, 0, SEEK_SET);
    if (num == PROC_STAT)
        proc_cpu_done = 0;

    size_t n = read_whole(fd, f.buf);
    char *buf = f.buf.data();
    f.lines = 0;
    f.line.assign(1, buf);

    if (num == PROC_VERSION && n > 0)
        split_version(buf, n);
    for (size_t i = 0; i < n; i++) {
        if (buf[i] == '\t') {
            buf[i] = ' ';
        } else if (buf[i] == '\n') {
            buf[i] = '\0';
            f.lines++;
            f.line.push_back(&buf[i + 1]);
        }
    }
    if (reread) {
        fclose(f.fp);
        f.fp = nullptr;
    }
    f.read_this_interval = 1;
}

void proc_new_interval()
{
    for (int i = 0; i < PROC_FILES; i++)
        proc[i].read_this_interval = 0;
}
