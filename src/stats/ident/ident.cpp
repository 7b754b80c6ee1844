// Release detection at start, and the machine details pad.
#include "stats/ident/ident.h"

#include <cstdarg>
#include <cstring>

#include "kelp/kelp.h"
#include "kelp/sections.h"
#include "run/shell.h"
#include "screen/screen.h"
#include "stats/cpu/cpu.h"
#include "stats/lpar/lpar.h"

std::string easy[RELEASE_ENTRIES] = {"not found"};
std::string lsb_release[RELEASE_ENTRIES] = {"not found"};

const char *release_commands[2] = {
    "cat /etc/*ease 2>/dev/null",
    "/usr/bin/lsb_release -idrc 2>/dev/null",
};

void release_reset()
{
    for (int i = 0; i < RELEASE_ENTRIES; i++) {
        easy[i].clear();
        lsb_release[i].clear();
    }
    easy[0] = "not found";
    lsb_release[0] = "not found";
}

int read_release(FILE *in, std::string entry[], int max)
{
    char piece[70];
    int n = 0;
    while (n < max && fgets(piece, sizeof piece, in)) {
        size_t len = strlen(piece);
        // A short last line without a line feed keeps all its characters.
        if (len > 0 && (piece[len - 1] == '\n' || len == sizeof piece - 1))
            piece[len - 1] = '\0';
        entry[n++] = piece;
    }
    return n;
}

static void release_from(const char *cmd, std::string entry[])
{
    shell_pipe sp;
    if (!shell_open(sp, cmd, RELEASE_LIMIT_MS))
        return;
    read_release(sp.out, entry, 4);
    shell_close(sp);
}

void find_release()
{
    release_reset();
    release_from(release_commands[0], easy);
    release_from(release_commands[1], lsb_release);
}

// Line i of a cached file, or an empty text past the lines the last read found.
static const char *line_of(const proc_file &f, int i)
{
    if (i < 0 || i > f.lines || (size_t)i >= f.line.size())
        return "";
    return f.line[i];
}

// One row at column 4, cut at the pad's edge so a long text never runs onto
// the next row; every value here comes from outside, so the row is made safe.
static void row(WINDOW *pad, int r, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
static void row(WINDOW *pad, int r, const char *fmt, ...)
{
    int room = getmaxx(pad) - 4;
    if (room <= 0)
        return;
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    char shown[1024];
    screen_text(shown, (size_t)room + 1 < sizeof shown ? (size_t)room + 1 : sizeof shown, buf);
    mvwaddstr(pad, r, 4, shown);
}

void draw_machine(WINDOW *pad, const proc_file &version, const proc_file &cpuinfo,
                  const struct utsname &u, int active_processors, int ncpus)
{
    werase(pad);
    draw_banner(pad, "Linux and Processor Details");
    row(pad, 1, "Linux: %s", line_of(version, 0));
    row(pad, 2, "Build: %s", line_of(version, 1));
    row(pad, 3, "Release  : %s", u.release);
    row(pad, 4, "Version  : %s", u.version);
    row(pad, 5, "cpuinfo: %s", line_of(cpuinfo, 1));
    row(pad, 6, "cpuinfo: %s", line_of(cpuinfo, 2));
    row(pad, 7, "cpuinfo: %s", line_of(cpuinfo, 3));
    row(pad, 8, "cpuinfo: %s", line_of(cpuinfo, cpuinfo.lines > 0 ? cpuinfo.lines - 1 : 0));
    row(pad, 9, "phys/virt CPUs:%3d  logical CPU (SMT):%3d", active_processors, ncpus);
    row(pad, 10, "Machine  : %s", u.machine);
    row(pad, 11, "Nodename : %s", u.nodename);
    row(pad, 12, "/etc/*ease[1]: %s", easy[0].c_str());
    row(pad, 13, "/etc/*ease[2]: %s", easy[1].c_str());
    row(pad, 14, "/etc/*ease[3]: %s", easy[2].c_str());
    row(pad, 15, "/etc/*ease[4]: %s", easy[3].c_str());
    for (int i = 0; i < 4; i++)
        row(pad, 16 + i, "lsb_release: %s", lsb_release[i].c_str());
}

void section_machine()
{
    proc_read(PROC_CPUINFO);
    proc_read(PROC_VERSION);
    proc_lparcfg();   // fresh partition figures at every drawing
    draw_machine(padcpu, proc[PROC_VERSION], proc[PROC_CPUINFO], uts,
                 lparcfg.partition_active_processors, cpus);
    place_pad(padcpu, 20);
}
