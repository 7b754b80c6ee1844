// /proc/pressure/{cpu,memory,io,irq}: the reader, the PRESSURE line and the pad.
#include <cstring>
#include <vector>


#include "kelp/data.h"
#include "kelp/kelp.h"
#include "kelp/sections.h"
#include "procfs/numbers.h"
#include "procfs/procfs.h"
#include "screen/screen.h"
#include "stats/cpu/cpu.h"
#include "stats/pressure/pressure.h"
#include "stats/pressure/pressure_screen.h"

const char *const psi_names[PSI_RESOURCES] = {"cpu", "memory", "io", "irq"};

int first_pressure = 1;

namespace {

const char *const psi_paths[PSI_RESOURCES] = {"/proc/pressure/cpu", "/proc/pressure/memory",
                                              "/proc/pressure/io", "/proc/pressure/irq"};

// One line, cut to this length, is parsed from a copy of its own.
constexpr size_t PSI_LINE = 256;

// "<name>=<value>" words of a line.
bool word_value(const char *word, const char *name, const char **value)
{
    size_t len = strlen(name);
    if (strncmp(word, name, len) != 0 || word[len] != '=')
        return false;
    *value = word + len + 1;
    return true;
}

void parse_line(char *line, psi_line r[PSI_KINDS], int *found)
{
    int kind;
    if (strncmp(line, "some ", 5) == 0)
        kind = PSI_SOME;
    else if (strncmp(line, "full ", 5) == 0)
        kind = PSI_FULL;
    else
        return;
    if (r[kind].present)
        return;   // the first line of a kind counts
    psi_line l{};
    bool avg10 = false, total = false;
    char *save = nullptr;
    for (char *w = strtok_r(line + 5, " ", &save); w; w = strtok_r(nullptr, " ", &save)) {
        const char *v;
        double d;
        long long n;
        if (word_value(w, "avg10", &v) && scan_double(v, &d)) {
            l.avg10 = d;
            avg10 = true;
        } else if (word_value(w, "avg60", &v) && scan_double(v, &d)) {
            l.avg60 = d;
        } else if (word_value(w, "avg300", &v) && scan_double(v, &d)) {
            l.avg300 = d;
        } else if (word_value(w, "total", &v) && scan_number(v, &n) && n >= 0) {
            l.total = n;
            total = true;
        }
    }
    if (!avg10 || !total)
        return;
    l.present = true;
    r[kind] = l;
    (*found)++;
}

// A pressure file held open and read from the start at each interval.
struct psi_file {
    kept_file file;
    bool seen = false;      // read at least once in this run
    bool missing = false;   // not there at the first attempt: the kernel has none
};
psi_file files[PSI_RESOURCES] = {{{psi_paths[0], -1, {}}, false, false},
                                 {{psi_paths[1], -1, {}}, false, false},
                                 {{psi_paths[2], -1, {}}, false, false},
                                 {{psi_paths[3], -1, {}}, false, false}};
std::vector<char> text;

// Pairs of a resource and a kind in the PRESSURE line: the kernel writes no
// "some" line for irq.
struct psi_column {
    int resource, kind;
    const char *name;
};
const psi_column columns[] = {
    {PSI_CPU, PSI_SOME, "cpu_some"},       {PSI_CPU, PSI_FULL, "cpu_full"},
    {PSI_MEMORY, PSI_SOME, "memory_some"}, {PSI_MEMORY, PSI_FULL, "memory_full"},
    {PSI_IO, PSI_SOME, "io_some"},         {PSI_IO, PSI_FULL, "io_full"},
    {PSI_IRQ, PSI_FULL, "irq_full"},
};

} // namespace

int psi_parse(const char *in, psi_line r[PSI_KINDS])
{
    for (int k = 0; k < PSI_KINDS; k++)
        r[k] = psi_line{};
    int found = 0;
    const char *at = in;
    while (*at) {
        size_t len = strcspn(at, "\n");
        char line[PSI_LINE];
        size_t n = len < PSI_LINE - 1 ? len : PSI_LINE - 1;
        memcpy(line, at, n);
        line[n] = '\0';
        for (char *c = line; *c; c++)
            if (*c == '\t')
                *c = ' ';
        parse_line(line, r, &found);
        at += len;
        if (*at == '\n')
            at++;
    }
    return found;
}

bool psi_share(const psi_line &now, const psi_line &before, double secs, double *share)
{
    if (!now.present)
        return false;
    *share = 0.0;
    if (before.present && secs > 0.0 && now.total >= before.total) {
        double s = (double)(now.total - before.total) / (secs * 1e6) * 100.0;
        *share = s > 100.0 ? 100.0 : s;   // read a little apart from the kernel's clock
    }
    return true;
}

bool pressure_read(psi_stat *s)
{
    bool ok = true;
    s->resources = 0;
    for (int r = 0; r < PSI_RESOURCES; r++) {
        psi_file &f = files[r];
        for (int k = 0; k < PSI_KINDS; k++)
            s->line[r][k] = psi_line{};
        if (f.missing && !reread)
            continue;
        // Each file is written whole at each read: one read from the start.
        size_t n = 0;
        bool got = kept_read(f.file, text, &n, READ_ONCE) && psi_parse(text.data(), s->line[r]) > 0;
        if (!got)
            kept_close(f.file);   // opened afresh at the next read
        if (got) {
            f.seen = true;
            s->resources++;
        } else if (f.seen) {
            ok = false;   // there before: a failed read
        } else {
            f.missing = true;   // no such file, or pressure accounting is off
        }
    }
    return ok;
}

void pressure_reset()
{
    for (psi_file &f : files) {
        kept_close(f.file);
        f.seen = f.missing = false;
    }
    first_pressure = 1;
}

void pressure_header_line(FILE *out)
{
    fprintf(out, "PRESSURE,Pressure Stall Percent %s", run_name);
    for (const psi_column &c : columns)
        fprintf(out, ",%s", c.name);
    for (const psi_column &c : columns)
        fprintf(out, ",%s_avg10", c.name);
    fputc('\n', out);
}

void pressure_record_line(FILE *out, const char *tag, const psi_stat &now, const psi_stat &before,
                          double secs)
{
    if (first_pressure) {
        pressure_header_line(out);
        first_pressure = 0;
    }
    char sep = show_rrd ? ':' : ',';
    fprintf(out, show_rrd ? "rrdtool update pressure.rrd %s" : "PRESSURE,%s", tag);
    auto field = [&](bool present, double v) {
        char text[48];
        char *at = text;
        *at++ = sep;
        if (present)
            at = format_fixed(at, v, 2);
        else if (show_rrd)
            *at++ = 'U';
        fwrite(text, 1, (size_t)(at - text), out);
    };
    for (const psi_column &c : columns) {
        double share = 0.0;
        bool present =
            psi_share(now.line[c.resource][c.kind], before.line[c.resource][c.kind], secs, &share);
        field(present, share);
    }
    for (const psi_column &c : columns) {
        const psi_line &l = now.line[c.resource][c.kind];
        field(l.present, l.avg10);
    }
    fputc('\n', out);
}

namespace {

// A share column: blank without a rate yet, "-" for a kind the kernel lacks,
// the warning colour at PSI_WARNING_SHARE and above.
void draw_share(WINDOW *pad, int row, int col, const psi_line &now, const psi_line &before,
                double secs)
{
    double share;
    if (!psi_share(now, before, secs, &share)) {
        mvwprintw(pad, row, col, "%8s", "-");
        return;
    }
    if (secs <= 0.0 || !before.present) {
        mvwprintw(pad, row, col, "%8s", "");
        return;
    }
    bool warn = share >= PSI_WARNING_SHARE;
    if (warn)
        colour_on(pad, 1);
    mvwprintw(pad, row, col, "%7.2f%%", share);
    if (warn)
        colour_off(pad);
}

void draw_averages(WINDOW *pad, int row, int col, const psi_line &l)
{
    if (l.present)
        mvwprintw(pad, row, col, "%6.2f %6.2f %6.2f", l.avg10, l.avg60, l.avg300);
    else
        mvwprintw(pad, row, col, "%6s %6s %6s", "-", "-", "-");
}

} // namespace

int draw_pressure(WINDOW *pad, const psi_stat &now, const psi_stat &before, double secs)
{
    werase(pad);
    draw_banner(pad, "Pressure Stall");
    if (now.resources == 0) {
        mvwprintw(pad, 1, 1, "No pressure stall information: the kernel has no /proc/pressure files");
        return 2;
    }
    mvwprintw(pad, 1, 1,
              "Resource     some%%    full%%   some: avg10  avg60 avg300   full: avg10  avg60 avg300");
    int row = 2;
    for (int r = 0; r < PSI_RESOURCES; r++) {
        const psi_line *l = now.line[r];
        if (!l[PSI_SOME].present && !l[PSI_FULL].present)
            continue;
        mvwprintw(pad, row, 1, "%-9s", psi_names[r]);
        draw_share(pad, row, 11, l[PSI_SOME], before.line[r][PSI_SOME], secs);
        draw_share(pad, row, 20, l[PSI_FULL], before.line[r][PSI_FULL], secs);
        draw_averages(pad, row, 36, l[PSI_SOME]);
        draw_averages(pad, row, 64, l[PSI_FULL]);
        row++;
    }
    return row;
}

void pressure_first_sample()
{
    if (cursed)
        return;
    if (pressure_read(&p->psi))
        reading_taken(SEC_PRESSURE);
}

void section_pressure()
{
    if (pressure_read(&p->psi)) {
        reading_taken(SEC_PRESSURE);
    } else {
        // An idle interval; the next good read divides by the time since the last one.
        p->psi = q->psi;
        reading_repeated(SEC_PRESSURE);
    }
    double secs = reading_elapsed(SEC_PRESSURE);
    if (cursed) {
        place_pad(padpsi, draw_pressure(padpsi, p->psi, q->psi, secs));
        return;
    }
    // Nothing is written where the kernel has no pressure files.
    if (p->psi.resources > 0)
        pressure_record_line(fp, timestamp(loop, timer), p->psi, q->psi, secs);
}
