// kelp-report: a recording as an HTML page of charts, or as OpenMetrics text.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "report/follow.h"
#include "report/report.h"

namespace {

// Reads the command line into one of three runs: the follow loop, an OpenMetrics dump or an HTML
// page. Options are parsed and checked against each other first, so a usage error ends with status
// 2 before a file is opened. The recording is then scanned, the output opened, and one writer
// reads the values and fills the output. Damage is reported last, because the writers read the
// data lines and may add to it.
const char usage[] =
    "Usage: kelp-report FILE [-o OUT.html]       an HTML page of charts (standard output without -o)\n"
    "       kelp-report --openmetrics FILE [-o OUT] [--from TIME] [--to TIME] [--section TAG]...\n"
    "                                  every value as OpenMetrics text; TIME is seconds since\n"
    "                                  the epoch or YYYY-MM-DDTHH:MM[:SS] in the local zone, TAG\n"
    "                                  a recording tag such as CPU_ALL or DISKBUSY\n"
    "       kelp-report --follow SOURCE --textfile PATH\n"
    "                                  the latest snapshot of a growing recording (or of the\n"
    "                                  newest *.kelp in directory SOURCE) for a textfile collector\n"
    "Exit status: 0 when every line was read and shown, 1 when damaged lines were skipped\n"
    "(the rest is shown), 2 when nothing could be shown.\n";

// Returns the exit status, so that main can print the reason and leave in one statement.
int bad_usage(const char *why)
{
    fprintf(stderr, "kelp-report: %s\n%s", why, usage);
    return 2;
}

// Seconds since the epoch, or a local date and time YYYY-MM-DDTHH:MM[:SS].
bool parse_time(const std::string &text, int64_t *out)
{
    char *end = nullptr;
    errno = 0;
    // A date such as 2024-03-05T10:00 stops the number at its first dash, so *end is not the
    // terminator and the date form is tried. Digits alone, even 20240305, are seconds.
    long long n = strtoll(text.c_str(), &end, 10);
    if (!text.empty() && *end == '\0' && errno == 0) {
        *out = n;
        return true;
    }
    struct tm t = {};
    int used = 0;
    if (sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d%n", &t.tm_year, &t.tm_mon, &t.tm_mday,
               &t.tm_hour, &t.tm_min, &used) != 5)
        return false;
    // When the text ends after the minutes, used equals its size and this reads the string's
    // terminating null, so seconds stay 0.
    if (text[(size_t)used] == ':') {
        int more = 0;
        if (sscanf(text.c_str() + used, ":%2d%n", &t.tm_sec, &more) != 1)
            return false;
        used += more;
    }
    // Comparing used with the size refuses trailing text. Days are checked against 31 only; mktime
    // turns 31 April into 1 May.
    if ((size_t)used != text.size() || t.tm_mon < 1 || t.tm_mon > 12 || t.tm_mday < 1 ||
        t.tm_mday > 31 || t.tm_hour > 23 || t.tm_min > 59 || t.tm_sec > 60)
        return false;
    // struct tm counts years from 1900 and months from 0: 2024-03 becomes 124 and 2. A tm_isdst of
    // -1 lets mktime decide whether summer time applies.
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    t.tm_isdst = -1;
    *out = (int64_t)mktime(&t);
    return true;
}

}   // namespace



int main(int argc, char **argv)
{
    std::string file, out_path, follow, textfile;
    bool openmetrics = false, bounded = false;
    om_bounds bounds;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            fputs(usage, stdout);
            return 0;
        } else if (a == "--openmetrics") {
            openmetrics = true;
        } else if (a == "-o" || a == "--follow" || a == "--textfile" || a == "--from" ||
                   a == "--to" || a == "--section") {
            if (i + 1 >= argc)
                return bad_usage((a + " needs a value").c_str());
            // The next argument is taken whatever it looks like, so "-o -" works and names
            // standard output. A repeated option replaces its earlier value, except --section,
            // which adds to the list.
            std::string v = argv[++i];
            if (a == "-o") {
                out_path = v;
            } else if (a == "--follow") {
                follow = v;
            } else if (a == "--textfile") {
                textfile = v;
            } else if (a == "--section") {
                bounds.sections.push_back(v);
                bounded = true;
            } else if (!parse_time(v, a == "--from" ? &bounds.from : &bounds.to)) {
                return bad_usage((a + " " + v +
                                  ": not seconds since the epoch nor YYYY-MM-DDTHH:MM[:SS]")
                                     .c_str());
            } else {
                bounded = true;
            }
        } else if (a.size() > 1 && a[0] == '-') {
            // A lone "-" is too short for this branch and counts as a file name.
            return bad_usage(("unknown option " + a).c_str());
        } else if (file.empty()) {
            file = a;
        } else {
            return bad_usage("more than one recording named");
        }
    }
    if (!follow.empty() || !textfile.empty()) {
        if (follow.empty() || textfile.empty() || !file.empty() || openmetrics || bounded ||
            !out_path.empty())
            return bad_usage("--follow SOURCE and --textfile PATH go together, alone");
        return follow_main(follow, textfile);
    }
    if (file.empty())
        return bad_usage("no recording named");
    if (bounded && !openmetrics)
        return bad_usage("--from, --to and --section bound what --openmetrics writes");
    if (bounds.from > bounds.to)
        return bad_usage("--from is later than --to");

    recording rec;
    std::string err;
    // The scan comes before fopen, which truncates, so an unreadable recording leaves an existing
    // output file as it was.
    if (!scan_recording(file, &rec, &err)) {
        fprintf(stderr, "kelp-report: %s\n", err.c_str());
        return 2;
    }
    for (auto &t : bounds.sections) {
        bool found = false;
        // Each tag is tested alone, to name the one that matches nothing. This is only a warning:
        // the other tags are still written and the exit status is unaffected.
        for (size_t s = 0; s < rec.sections.size() && !found; s++)
            found = section_chosen(rec, s, {t});
        if (!found)
            fprintf(stderr, "kelp-report: --section %s: the recording has no such section\n",
                    t.c_str());
    }
    FILE *out = stdout;
    bool to_stdout = out_path.empty() || out_path == "-";
    if (!to_stdout) {
        out = fopen(out_path.c_str(), "we");
        if (!out) {
            fprintf(stderr, "kelp-report: %s: %s\n", out_path.c_str(), strerror(errno));
            return 2;
        }
    }
    bool ok = openmetrics ? write_openmetrics(&rec, out, (size_t)128 << 20, bounds, &err)
                          : write_html(&rec, out, &err);
    // Buffered data may fail only when flushed or closed, so success is known after these calls.
    // Standard output is flushed but not closed.
    if (fflush(out) != 0 || ferror(out) || (out != stdout && fclose(out) != 0)) {
        fprintf(stderr, "kelp-report: %s: write error: %s\n",
                to_stdout ? "standard output" : out_path.c_str(), strerror(errno));
        return 2;
    }
    if (!ok) {
        fprintf(stderr, "kelp-report: %s\n", err.c_str());
        return 2;
    }
    for (auto &m : damage_messages(rec))
        fprintf(stderr, "kelp-report: %s\n", m.c_str());
    return rec.damage.total() ? 1 : 0;
}
