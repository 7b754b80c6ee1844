// kelp-report --follow: a recording followed as it grows; after each complete
// snapshot its values are written to a file in the text exposition format that
// a textfile collector reads, replaced by a rename so no reader sees half of it.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <ctime>
#include <map>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "report/follow.h"
#include "report/report.h"

namespace {

volatile sig_atomic_t stop_now = 0;

void on_stop(int)
{
    stop_now = 1;
}

void take_value(void *ctx, const recording &, const rec_line &l)
{
    follower &f = *(follower *)ctx;
    if (l.snap != f.cur)
        return;   // a line of another snapshot than the one being collected
    auto &fields = *l.fields;
    if (l.s->item == item_process) {
        top_row r{0, "", l.h->section, std::vector<double>(l.s->columns.size(), NAN)};
        for (size_t c = 0; c < l.s->columns.size() && (size_t)l.h->first_field + c < fields.size();
             c++) {
            std::string_view v = fields[(size_t)l.h->first_field + c];
            const std::string &name = l.s->columns[c];
            if (name == "+PID" || name == "PID")
                r.pid = atol(std::string(v).c_str());
            else if (name == "Command")
                r.command = std::string(v);
            else if (l.s->numeric[c])
                r.v[c] = (*l.values)[c];
        }
        f.top.push_back(std::move(r));
        return;
    }
    int si = l.h->section;
    for (size_t c = 0; c < l.h->ncols && (size_t)l.h->first_field + c < fields.size(); c++) {
        size_t col = l.h->offset + c;
        if (!l.s->numeric[col])
            continue;
        double v = (*l.values)[c];
        if (!std::isnan(v))
            f.values.push_back({si, col, v});
    }
}

void put_number(std::string &out, double v)
{
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, (size_t)(r.ptr - buf));
}

const metric_column &metric_of(follower &f, int si, size_t col)
{
    if (f.names.size() < f.rec.sections.size())
        f.names.resize(f.rec.sections.size());
    auto &per = f.names[(size_t)si];
    const rec_section &s = f.rec.sections[(size_t)si];
    if (per.size() < s.columns.size())
        per.resize(s.columns.size());
    if (per[col].family.empty())
        per[col] = metric_for(f.rec, s, col);
    return per[col];
}

void start_over(follower &f)
{
    f.rec = recording();
    f.rec.path = f.path;
    f.names.clear();
    f.slots.clear();
    f.families.clear();
    f.family_help.clear();
    f.body.clear();
    f.offset = 0;
    f.partial.clear();
    f.cur = 0;
    f.cur_time = 0;
    f.values.clear();
    f.top.clear();
    f.pending = false;
    f.bad_lines = 0;
}

void take_line(follower &f, std::string_view line)
{
    f.line_no++;
    if (line.empty())
        return;
    size_t comma = line.find(',');
    std::string_view tag = line.substr(0, comma);
    if (tag == "ZZZZ") {
        std::vector<std::string_view> z;
        split_fields(line, z);
        long snap = z.size() == 4 ? snapshot_number(z[1]) : 0;
        int64_t wall;
        if (!snap || !parse_wallclock(z[2], z[3], &wall)) {
            f.bad_lines++;
            return;
        }
        if (f.pending)
            follow_publish(f);   // the next ZZZZ line completes the one before
        time_t w = (time_t)wall;
        struct tm t;
        gmtime_r(&w, &t);
        t.tm_isdst = -1;
        f.cur = snap;
        f.cur_time = (int64_t)mktime(&t);
        f.values.clear();
        f.top.clear();
        f.pending = true;
        return;
    }
    if (tag == "AAA") {
        if (f.rec.aaa.size() < 200)
            rec_take_line(&f.rec, line, f.line_no);
        return;
    }
    if (tag == "BBBP" || tag == "BBBG" || tag == "BBBR" || tag == "ERROR")
        return;   // nothing of the capture or the events is kept while following
    long before = f.rec.damage.total();
    if (!rec_data_line(&f.rec, line, f.line_no, f.fields, take_value, &f, true) &&
        f.rec.damage.total() == before) {
        // Not a data line: a header line, or not a line of a recording at all.
        std::vector<std::string_view> h;
        split_fields(line, h);
        bool data = h.size() > 1 && snapshot_number(h[1]);
        if (!data)
            rec_take_line(&f.rec, line, f.line_no);
        // rec_take_line only marks data lines; it keeps nothing that grows.
        f.rec.has_data.clear();
    }
}

bool newest_in(const std::string &dir, std::string *out)
{
    DIR *d = opendir(dir.c_str());
    if (!d)
        return false;
    std::string best;
    struct timespec best_t = {0, 0};
    while (struct dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() < 6 || n.compare(n.size() - 5, 5, ".kelp") != 0)
            continue;
        struct stat st;
        std::string p = dir + "/" + n;
        if (stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        bool newer = st.st_mtim.tv_sec > best_t.tv_sec ||
                     (st.st_mtim.tv_sec == best_t.tv_sec &&
                      (st.st_mtim.tv_nsec > best_t.tv_nsec ||
                       (st.st_mtim.tv_nsec == best_t.tv_nsec && p > best)));
        if (best.empty() || newer) {
            best = p;
            best_t = st.st_mtim;
        }
    }
    closedir(d);
    if (best.empty())
        return false;
    *out = best;
    return true;
}

std::string dir_of(const std::string &path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}   // namespace

// The family slot of a column, kept across snapshots: names are made once.
size_t family_slot(follower &f, int si, size_t col)
{
    if (f.slots.size() < f.rec.sections.size())
        f.slots.resize(f.rec.sections.size());
    auto &per = f.slots[(size_t)si];
    if (per.size() <= col)
        per.resize(f.rec.sections[(size_t)si].columns.size(), (size_t)-1);
    if (per[col] == (size_t)-1) {
        const metric_column &m = metric_of(f, si, col);
        size_t k = 0;
        while (k < f.families.size() && f.families[k] != m.family)
            k++;
        if (k == f.families.size()) {
            f.families.push_back(m.family);
            f.family_help.push_back(m.help);
        }
        per[col] = k;
    }
    return per[col];
}

std::string follow_text(follower &f)
{
    std::string host = f.rec.aaa_value("host");
    std::string hl = "{host=\"" + label_escape(host) + "\"";
    // Kept from snapshot to snapshot, so the texts grow to size once and not every time.
    std::vector<std::string> &body = f.body;
    if (body.size() > f.families.size())
        body.resize(f.families.size());
    for (auto &b : body)
        b.clear();
    auto sample = [&](int si, size_t col, const std::string &labels, double v) {
        size_t k = family_slot(f, si, col);
        const metric_column &m = metric_of(f, si, col);
        if (body.size() <= k)
            body.resize(f.families.size());
        std::string &b = body[k];
        b += m.family;
        b += hl;
        b += labels;
        b += "} ";
        put_number(b, v * m.scale);
        b += '\n';
    };
    for (auto &v : f.values) {
        const metric_column &m = metric_of(f, v.section, v.column);
        if (m.label_name.empty()) {
            sample(v.section, v.column, "", v.value);
        } else {
            std::string labels = "," + m.label_name + "=\"" + label_escape(m.label_value) + "\"";
            sample(v.section, v.column, labels, v.value);
        }
    }
    // One row per process: a pid seen twice in a snapshot keeps its last line.
    std::map<std::pair<long, std::string>, const top_row *> procs;
    for (auto &r : f.top)
        procs[{r.pid, r.command}] = &r;
    for (auto &kv : procs) {
        const top_row &r = *kv.second;
        std::string labels = ",pid=\"" + std::to_string(r.pid) + "\",command=\"" +
                             label_escape(r.command) + "\"";
        for (size_t c = 0; c < r.v.size(); c++)
            if (!std::isnan(r.v[c]))
                sample(r.section, c, labels, r.v[c]);
    }
    size_t size = 1024;
    for (size_t k = 0; k < body.size(); k++)
        size += body[k].size() + 2 * f.families[k].size() + f.family_help[k].size() + 32;
    std::string out;
    out.reserve(size);
    for (size_t k = 0; k < body.size(); k++) {
        if (body[k].empty())
            continue;
        out += "# HELP ";
        out += f.families[k];
        out += ' ';
        out += f.family_help[k];
        out += "\n# TYPE ";
        out += f.families[k];
        out += " gauge\n";
        out += body[k];
    }
    out += "# HELP kelp_snapshot_timestamp_seconds Wall-clock time of the latest complete "
           "snapshot of the recording\n# TYPE kelp_snapshot_timestamp_seconds gauge\n";
    out += "kelp_snapshot_timestamp_seconds" + hl + "} " + std::to_string(f.cur_time) + "\n";
    out += "# HELP kelp_report_bad_lines_total Lines of the recording that could not be read\n"
           "# TYPE kelp_report_bad_lines_total counter\n";
    out += "kelp_report_bad_lines_total" + hl + "} " +
           std::to_string(f.bad_lines + f.rec.damage.total()) + "\n";
    return out;
}

bool follow_publish(follower &f)
{
    f.pending = false;
    if (!f.cur)
        return true;
    std::string text = follow_text(f);
    // Not ending in .prom, so the collector never reads the file half written.
    std::string tmp = f.textfile + ".tmp";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0;
    size_t done = 0;
    while (ok && done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += (size_t)n;
    }
    if (fd >= 0 && close(fd) != 0)
        ok = false;
    if (ok && rename(tmp.c_str(), f.textfile.c_str()) != 0)
        ok = false;
    if (!ok) {
        if (!f.write_failed)
            fprintf(stderr, "kelp-report: cannot write %s: %s\n", f.textfile.c_str(),
                    strerror(errno));
        unlink(tmp.c_str());
    }
    f.write_failed = !ok;
    f.published++;
    return ok;
}

// Reads what was appended since the last call; starts over when the file was
// cut back or replaced. Returns false when the file cannot be read.
bool follow_read(follower &f)
{
    struct stat by_name, open_one;
    bool replaced = stat(f.path.c_str(), &by_name) != 0 ||
                    (f.fd >= 0 && (fstat(f.fd, &open_one) != 0 || open_one.st_ino != by_name.st_ino ||
                                   open_one.st_dev != by_name.st_dev));
    if (f.fd >= 0 && replaced) {
        close(f.fd);
        f.fd = -1;
    }
    if (f.fd < 0) {
        f.fd = open(f.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (f.fd < 0)
            return false;
        start_over(f);
    }
    if (fstat(f.fd, &open_one) == 0 && open_one.st_size < f.offset)
        start_over(f);   // cut back: read it again from its start
    char buf[1 << 16];
    bool grew = false;
    for (;;) {
        ssize_t n = pread(f.fd, buf, sizeof buf, f.offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        grew = true;
        f.offset += n;
        size_t start = 0;
        for (size_t i = 0; i < (size_t)n; i++) {
            if (buf[i] != '\n')
                continue;
            if (!f.partial.empty()) {
                f.partial.append(buf + start, i - start);
                take_line(f, f.partial);
                f.partial.clear();
            } else {
                take_line(f, std::string_view(buf + start, i - start));
            }
            start = i + 1;
        }
        // A line still being written waits for the rest; never more than a line's worth.
        if (f.partial.size() + ((size_t)n - start) <= (1 << 20))
            f.partial.append(buf + start, (size_t)n - start);
        else
            f.partial.clear();
    }
    if (grew)
        f.last_growth = time(nullptr);
    return true;
}

int follow_main(const std::string &source, const std::string &textfile)
{
    std::string dir = dir_of(textfile);
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        fprintf(stderr, "kelp-report: %s: directory %s: %s\n", textfile.c_str(), dir.c_str(),
                errno ? strerror(errno) : "not a directory");
        return 2;
    }
    {
        std::string probe = textfile + ".tmp";
        int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            fprintf(stderr, "kelp-report: %s: cannot write in directory %s: %s\n",
                    textfile.c_str(), dir.c_str(), strerror(errno));
            return 2;
        }
        close(fd);
        unlink(probe.c_str());
    }
    if (stat(source.c_str(), &st) != 0) {
        fprintf(stderr, "kelp-report: %s: %s\n", source.c_str(), strerror(errno));
        return 2;
    }
    bool is_dir = S_ISDIR(st.st_mode);

    struct sigaction sa = {};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    follower f;
    f.textfile = textfile;
    int in = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    int watch_dir = -1;
    std::string watched_dir;
    bool said_waiting = false;
    while (!stop_now) {
        std::string want = source;
        if (is_dir && !newest_in(source, &want))
            want.clear();
        if (want != f.path) {
            if (f.fd >= 0) {
                close(f.fd);
                f.fd = -1;
            }
            f.path = want;
            start_over(f);
        }
        if (f.path.empty()) {
            if (!said_waiting)
                fprintf(stderr, "kelp-report: %s: no *.kelp recording yet, waiting\n",
                        source.c_str());
            said_waiting = true;
        } else if (!follow_read(f) && !is_dir) {
            if (!said_waiting)
                fprintf(stderr, "kelp-report: %s: %s, waiting\n", f.path.c_str(), strerror(errno));
            said_waiting = true;
        } else {
            said_waiting = false;
        }
        // Quiet for one interval: the snapshot is as complete as it gets.
        long interval = std::max(1L, atol(f.rec.aaa_value("interval").c_str()));
        if (f.pending && time(nullptr) - f.last_growth >= interval)
            follow_publish(f);

        // Sleep until the file or its directory changes, or a second has passed.
        std::string d = is_dir ? source : dir_of(source);
        if (in >= 0 && d != watched_dir) {
            if (watch_dir >= 0)
                inotify_rm_watch(in, watch_dir);
            watch_dir = inotify_add_watch(in, d.c_str(),
                                          IN_MODIFY | IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE |
                                              IN_DELETE);
            watched_dir = d;
        }
        pollfd p = {in, POLLIN, 0};
        if (poll(&p, in >= 0 ? 1 : 0, 1000) > 0) {
            char ev[4096];
            while (read(in, ev, sizeof ev) > 0) {
            }
        }
    }
    if (f.fd >= 0)
        close(f.fd);
    if (in >= 0)
        close(in);
    return 0;
}
