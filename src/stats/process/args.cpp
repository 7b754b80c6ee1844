// Full command lines from ps: the listing shown by the pad, and one UARG
// line per process in the recording file.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kelp/kelp.h"
#include "record/record.h"
#include "run/shell.h"
#include "stats/process/process.h"

std::vector<arg_entry> arglist(ARGS_MAX);

// Room for more: a machine may run more processes than the table has entries.
static void args_grow()
{
    arglist.resize(arglist.size() * 2, arg_entry{0, nullptr});
}

static int arg_first_time = 1;   // the UARG heading is still to be written

// The ps calls of one interval share PS_INTERVAL_MS, so a ps that hangs
// delays the snapshot by that at most; the pids left are tried next interval.
static int ps_budget_loop = -1;
static long long ps_budget_end;

void args_reset()
{
    for (arg_entry &a : arglist) {
        free(a.args);
        a.args = nullptr;
        a.pid = 0;
    }
    arglist.resize(ARGS_MAX);
    arg_first_time = 1;
    ps_budget_loop = -1;
}

// One line of at most 4095 characters; the rest of a longer line is dropped,
// so it cannot come back as a line of its own.
static bool read_line(FILE *in, char *buf, int size)
{
    if (!fgets(buf, size, in))
        return false;
    size_t len = strlen(buf);
    if (len > 0 && buf[len - 1] != '\n') {
        int c;
        while ((c = getc(in)) != EOF && c != '\n') {
        }
    }
    return true;
}

void ps_line_trim(char *line)
{
    size_t len = strlen(line);
    if (len > 0 && line[len - 1] == '\n')
        line[--len] = '\0';
    if (len > 0 && line[len - 1] == ' ')
        line[--len] = '\0';
}

// Where the command column starts: after the heading's first word and its blank.
// ps sizes the pid column for the largest pid the kernel can give, so it is
// five characters wide on some machines and seven on others.
static int command_column(const char *heading)
{
    const char *s = heading;
    while (*s == ' ')
        s++;
    while (*s && *s != ' ' && *s != '\n')
        s++;
    if (*s != ' ')
        return 6;
    return (int)(s - heading) + 1;
}

int ps_line_parse(char *line, int column, int *pid, const char **args)
{
    const char *s = line;
    while (*s == ' ')
        s++;
    long v = 0;
    const char *digits = s;
    while (*s >= '0' && *s <= '9' && v < 100000000)
        v = v * 10 + (*s++ - '0');
    *pid = (int)v;
    // Never inside the pid, whatever the heading said.
    size_t start = (size_t)(column > 0 ? column : 0);
    size_t after_pid = (size_t)(s - line) + 1;
    if (start < after_pid)
        start = after_pid;
    size_t len = strlen(line);
    *args = len > start ? line + start : line + len;
    return s != digits;
}

static void args_clear()
{
    for (size_t i = 0; i < arglist.size(); i++) {
        if (arglist[i].pid == -1)
            break;
        if (arglist[i].pid != 0)
            arglist[i].pid = -1;
        free(arglist[i].args);
        arglist[i].args = nullptr;
    }
}

void args_load_from(FILE *ps)
{
    args_clear();
    char line[4096];
    if (!read_line(ps, line, sizeof line))
        return;
    int column = command_column(line);
    for (size_t i = 0;; i++) {
        if (!read_line(ps, line, sizeof line))
            break;
        if (i == arglist.size())
            args_grow();
        ps_line_trim(line);
        int pid;
        const char *args;
        ps_line_parse(line, column, &pid, &args);
        arglist[i].pid = pid;
        arglist[i].args = strdup(args);
    }
}

void args_load()
{
    // Fixed text: nothing from outside goes into the command.
    shell_pipe sp;
    if (!shell_open(sp, "ps -eo pid,args 2>/dev/null", PS_INTERVAL_MS))
        return;
    args_load_from(sp.out);   // cut short, the lines so far are kept
    shell_close(sp);
}

const char *args_lookup(int pid, const char *fallback)
{
    for (size_t i = 0; i < arglist.size(); i++) {
        if (arglist[i].pid == pid)
            return arglist[i].args ? arglist[i].args : fallback;
        if (arglist[i].pid == -1)
            break;
    }
    return fallback;
}

void args_clean(char *s)
{
    char *out = s;
    char prev = '\0';
    for (const char *in = s; *in; in++) {
        char c = *in;
        if (c == ' ' && in[1] == ' ')
            continue;   // of a run of blanks only the last stays
        // A field starting with '-' or '+' would be taken for a number or formula.
        char written = prev == ',' && (c == '-' || c == '+') ? '_' : c;
        prev = c;
        *out++ = written;
    }
    *out = '\0';
}

void args_write(FILE *out, FILE *ps, arg_entry *slot, int pid, int loop, const char *name)
{
    char line[4096];
    if (!read_line(ps, line, sizeof line) || !read_line(ps, line, sizeof line))
        return;   // the process ended: tried again when it is listed again
    ps_line_trim(line);
    slot->pid = pid;
    if (arg_first_time) {
        fprintf(out, "UARG,+Time,PID,ProgName,FullCommand\n");
        arg_first_time = 0;
    }
    // A command line is data like a name: no comma may add a field and no
    // leading '=' or '@' make it a formula.
    csv_name(line, sizeof line, line);   // in place: one character for one
    args_clean(line);
    char short_name[64];
    file_name_text(short_name, sizeof short_name, name);
    fprintf(out, "UARG,%s,%07d,%s,%s\n", timestamp(loop, timer), pid, short_name, line);
}

void args_output_to(FILE *out, int pid, int loop, const char *name)
{
    if (pid == 0)
        return;
    size_t free_at = arglist.size();
    for (size_t i = 0; i < arglist.size(); i++) {
        if (arglist[i].pid == pid)
            return;   // written before
        if (arglist[i].pid == 0) {
            free_at = i;
            break;
        }
    }
    if (loop != ps_budget_loop) {
        ps_budget_loop = loop;
        ps_budget_end = shell_clock_ms() + PS_INTERVAL_MS;
    }
    long long left = ps_budget_end - shell_clock_ms();
    if (left <= 0)
        return;   // not recorded: tried again in the next interval
    if (free_at == arglist.size())
        args_grow();
    arg_entry *slot = &arglist[free_at];
    char command[64];
    snprintf(command, sizeof command, "ps -p %d -o args 2>/dev/null", pid);
    shell_pipe sp;
    if (!shell_open(sp, command, (int)left))
        return;
    args_write(out, sp.out, slot, pid, loop, name);
    shell_close(sp);
}

void args_output(int pid, int loop, const char *name)
{
    args_output_to(fp, pid, loop, name);
}
