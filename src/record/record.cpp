#include "record/record.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "kelp/data.h"
#include "kelp/kelp.h"
#include "kelp/sections.h"
#include "run/run.h"

const char *const month[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                               "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

static struct tm created;   // the file's creation time, for AAA,time and AAA,date

char *timestamp(int loop, time_t eon)
{
    // Every line of a snapshot asks for the same tag: made once per snapshot.
    static char tag[64];
    static int made_rrd = -1, made_loop;
    static time_t made_eon;
    if (made_rrd == show_rrd && (show_rrd ? made_eon == eon : made_loop == loop))
        return tag;
    if (show_rrd)
        snprintf(tag, sizeof tag, "%ld", (long)eon);
    else
        snprintf(tag, sizeof tag, "T%04d", loop);
    made_rrd = show_rrd;
    made_loop = loop;
    made_eon = eon;
    return tag;
}

void recording_filename(char *out, size_t size, const struct tm *when, int copy)
{
    // A '/' in the host name would put the file in another directory.
    char host[sizeof hostname];
    snprintf(host, sizeof host, "%s", hostname);
    for (char &c : host)
        if (c == '/')
            c = '_';
    if (varperftmp) {
        snprintf(out, size, "/var/perf/tmp/%s_%02d.kelp", host, when->tm_mday);
    } else if (user_filename_set) {
        snprintf(out, size, "%s", user_filename);
    } else {
        int n = snprintf(out, size, "%s_%02d%02d%02d_%02d%02d", host, when->tm_year - 100,
                         when->tm_mon + 1, when->tm_mday, when->tm_hour, when->tm_min);
        size_t at = n > 0 && (size_t)n < size ? (size_t)n : 0;
        if (copy > 1)
            snprintf(out + at, size - at, "_%d.kelp", copy);
        else
            snprintf(out + at, size - at, ".kelp");
    }
}

// Sections write to `fp`, which collects one unit (the header block, a
// snapshot, an ERROR line) in memory; record_commit() then writes the unit to
// the real file in one go, so the file only ever holds whole units.
static int record_fd = -1;
static char record_name[1024];
static off_t committed;     // end of the last whole unit in the file
static std::string unit;

static ssize_t unit_write(void *, const char *buf, size_t size)
{
    unit.append(buf, size);
    return (ssize_t)size;
}

// A reader of a FIFO that goes away, or a file-size limit, must give a write
// error to report, not a silent death. A handler rather than SIG_IGN:
// commands we start get the default action back at exec.
static void on_write_signal(int) {}

[[noreturn]] static void open_failed(int err)
{
    struct stat st;
    if (err == ELOOP && lstat(record_name, &st) == 0 && S_ISLNK(st.st_mode))
        fprintf(stderr, "kelp: failed to open output file %s: it is a symbolic link, which kelp "
                        "does not write through\n",
                record_name);
    else
        fprintf(stderr, "kelp: failed to open output file: %s\n", strerror(err));
    printf("kelp: output filename=%s\n", record_name);
    fflush(stdout);
    exit(42);
}

// Names taken before one is free; a directory holding that many recordings of
// one minute has something else going on.
constexpr int RECORD_COPIES_MAX = 9999;

void open_recording()
{
    timer = time(nullptr);
    localtime_r(&timer, &created);
    // Never through a symbolic link: one planted in a directory others can
    // write to would have the recording overwrite the file it points to.
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
    if (varperftmp || user_filename_set) {
        // A name the user chose, or the -z name meant to be reused a month later.
        recording_filename(record_name, sizeof record_name, &created);
        record_fd = open(record_name, flags | O_TRUNC, 0666);
    } else {
        // An automatic name never replaces a file: a second recording started
        // in the same minute takes the next free name.
        for (int copy = 1; copy <= RECORD_COPIES_MAX; copy++) {
            recording_filename(record_name, sizeof record_name, &created, copy);
            record_fd = open(record_name, flags | O_EXCL, 0666);
            if (record_fd >= 0 || errno != EEXIST)
                break;
        }
    }
    if (record_fd < 0)
        open_failed(errno);
    off_t at = lseek(record_fd, 0, SEEK_CUR);
    committed = at > 0 ? at : 0;
    unit.clear();
    cookie_io_functions_t io = {nullptr, unit_write, nullptr, nullptr};
    fp = fopencookie(nullptr, "w", io);
    if (!fp) {
        perror("kelp: failed to open output file");
        exit(42);
    }
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_write_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGPIPE, &sa, nullptr);
    sigaction(SIGXFSZ, &sa, nullptr);   // the write then fails with EFBIG
}

// Cuts a regular file back to its last whole unit (a pipe or a device cannot
// be cut), reports on standard error and in the system log (the background
// process has no terminal), and ends the run as a normal end would.
[[noreturn]] static void write_failed(int err)
{
    struct stat st;
    if (fstat(record_fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // Should the cut fail as well, the write error is still the one to report.
        if (ftruncate(record_fd, committed) != 0) {
        }
    }
    unit.clear();
    close(record_fd);
    record_fd = -1;
    fprintf(stderr, "kelp: failed to write output file %s: %s\n", record_name, strerror(err));
    openlog(progname, LOG_PID, LOG_USER);
    syslog(LOG_ERR, "failed to write output file %s: %s", record_name, strerror(err));
    closelog();
    end_run(RECORD_WRITE_FAILED);
}

void record_commit()
{
    if (record_fd < 0 || !fp)
        return;
    fflush(fp);
    const char *at = unit.data();
    size_t left = unit.size();
    while (left > 0) {
        ssize_t n = write(record_fd, at, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            write_failed(n < 0 ? errno : EIO);
        at += n;
        left -= (size_t)n;
    }
    committed += (off_t)unit.size();
    unit.clear();
}

void write_aaa(FILE *out, int argc, char **argv, const struct tm *t)
{
    const char *user = getenv("USER");
    int smt = smt_mode_value();
    // Every text from outside is one field: no comma, line feed or formula.
    fprintf(out, "AAA,progname,%s\n", csv_name(progname).c_str());
    std::string command;
    for (int i = 0; i < argc; i++) {
        command += argv[i];
        command += ' ';
    }
    fprintf(out, "AAA,command,%s\n", csv_name(command.c_str()).c_str());
    fprintf(out, "AAA,version,%s\n", KELP_VERSION);
    fprintf(out, "AAA,disks_per_line,%d\n", disks_per_line);
    fprintf(out, "AAA,max_disks,%d,set by -d option\n", diskmax);
    fprintf(out, "AAA,disks,%d,\n", disks);
    fprintf(out, "AAA,host,%s\n", csv_name(hostname).c_str());
    fprintf(out, "AAA,user,%s\n", csv_name(user ? user : "").c_str());
    fprintf(out, "AAA,OS,Linux,%s,%s,%s\n", csv_name(uts.release).c_str(),
            csv_name(uts.version).c_str(), csv_name(uts.machine).c_str());
    fprintf(out, "AAA,runname,%s\n", run_name);
    fprintf(out, "AAA,time,%02d:%02d.%02d\n", t->tm_hour, t->tm_min, t->tm_sec);
    fprintf(out, "AAA,date,%02d-%3s-%02d\n", t->tm_mday, month[t->tm_mon], t->tm_year + 1900);
    fprintf(out, "AAA,interval,%d\n", seconds);
    fprintf(out, "AAA,snapshots,%d\n", maxloops);
    // Without partition data there is no SMT mode to divide by.
    fprintf(out, "AAA,cpus,%d,%d\n", smt > 0 ? cpus / smt : cpus, cpus);
    fprintf(out, "AAA,CPU ID length,3\n");
    fprintf(out, "AAA,proc_stat_variables,%d\n", stat8);
    fprintf(out, "AAA,note0, Warning - use the UNIX sort command to order this file before "
                 "loading into a spreadsheet\n");
    fprintf(out, "AAA,note1, The First Column is simply to get the output sorted in the right "
                 "order\n");
    fprintf(out, "AAA,note2, The T0001-T9999 column is a snapshot number. To work out the actual "
                 "time; see the ZZZ section at the end\n");
}

void write_header(FILE *out, int argc, char **argv)
{
    if (show_aaa)
        write_aaa(out, argc, argv, &created);
    fflush(nullptr);
    sections_header(out);
    config_capture(out);
}

static char csv_char(unsigned char c)
{
    return c == ',' || c < 0x20 || c == 0x7f ? '_' : (char)c;
}

void csv_name(char *out, size_t size, const char *name)
{
    if (size == 0)
        return;
    size_t i = 0;
    for (; name[i] && i + 1 < size; i++)
        out[i] = csv_char((unsigned char)name[i]);
    out[i] = '\0';
    if (out[0] == '=' || out[0] == '@')
        out[0] = '_';
}

std::string csv_name(const char *name)
{
    std::string out;
    for (const char *c = name; *c; c++)
        out.push_back(csv_char((unsigned char)*c));
    if (!out.empty() && (out[0] == '=' || out[0] == '@'))
        out[0] = '_';
    return out;
}

void write_zzzz(FILE *out)
{
    fprintf(out, "ZZZZ,%s,%02d:%02d:%02d,%02d-%s-%4d\n", timestamp(loop, timer), tim->tm_hour,
            tim->tm_min, tim->tm_sec, tim->tm_mday, month[tim->tm_mon], tim->tm_year + 1900);
}
