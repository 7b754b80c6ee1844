// kelp-report: a recording as an HTML page of charts, or as OpenMetrics text.
#include <cstdio>
#include <cstring>
#include <string>

#include "report/follow.h"
#include "report/report.h"

namespace {

const char usage[] =
    "Usage: kelp-report FILE [-o OUT.html]       an HTML page of charts (standard output without -o)\n"
    "       kelp-report --openmetrics FILE [-o OUT]  every value as OpenMetrics text\n"
    "       kelp-report --follow SOURCE --textfile PATH\n"
    "                                  the latest snapshot of a growing recording (or of the\n"
    "                                  newest *.kelp in directory SOURCE) for a textfile collector\n"
    "Exit status: 0 when every line was read and shown, 1 when damaged lines were skipped\n"
    "(the rest is shown), 2 when nothing could be shown.\n";

int bad_usage(const char *why)
{
    fprintf(stderr, "kelp-report: %s\n%s", why, usage);
    return 2;
}

}   // namespace



int main(int argc, char **argv)
{
    std::string file, out_path, follow, textfile;
    bool openmetrics = false;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            fputs(usage, stdout);
            return 0;
        } else if (a == "--openmetrics") {
            openmetrics = true;
        } else if (a == "-o" || a == "--follow" || a == "--textfile") {
            if (i + 1 >= argc)
                return bad_usage((a + " needs a value").c_str());
            (a == "-o" ? out_path : a == "--follow" ? follow : textfile) = argv[++i];
        } else if (a.size() > 1 && a[0] == '-') {
            return bad_usage(("unknown option " + a).c_str());
        } else if (file.empty()) {
            file = a;
        } else {
            return bad_usage("more than one recording named");
        }
    }
    if (!follow.empty() || !textfile.empty()) {
        if (follow.empty() || textfile.empty() || !file.empty() || openmetrics)
            return bad_usage("--follow SOURCE and --textfile PATH go together, alone");
        return follow_main(follow, textfile);
    }
    if (file.empty())
        return bad_usage("no recording named");

    recording rec;
    std::string err;
    if (!scan_recording(file, &rec, &err)) {
        fprintf(stderr, "kelp-report: %s\n", err.c_str());
        return 2;
    }
    FILE *out = stdout;
    if (!out_path.empty()) {
        out = fopen(out_path.c_str(), "we");
        if (!out) {
            fprintf(stderr, "kelp-report: %s: %s\n", out_path.c_str(), strerror(errno));
            return 2;
        }
    }
    bool ok = openmetrics ? write_openmetrics(&rec, out, (size_t)128 << 20, &err)
                          : write_html(&rec, out, &err);
    if (fflush(out) != 0 || ferror(out)) {
        fprintf(stderr, "kelp-report: %s: write error: %s\n",
                out_path.empty() ? "standard output" : out_path.c_str(), strerror(errno));
        return 2;
    }
    if (out != stdout)
        fclose(out);
    if (!ok) {
        fprintf(stderr, "kelp-report: %s\n", err.c_str());
        return 2;
    }
    for (auto &m : damage_messages(rec))
        fprintf(stderr, "kelp-report: %s\n", m.c_str());
    return rec.damage.total() ? 1 : 0;
}
