// kelp-report --follow: a recording followed as it grows; after each complete
// snapshot its values are written to a file in the text exposition format that
// a textfile collector reads, replaced by a rename so no reader sees half of it.
#include <algorithm>
#include <cerrno>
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
    if (l.snap != f.cur.snap)
        return;   // a line of another snapshot than the one being collected
    f.cur_grew = true;
    auto &fields = *l.fields;
    if (l.s->item == item_process) {
        top_row r{0, "", l.h->section, std::vector<double>(l.s->columns.size(), NAN)};
        for (size_t c = 0; c < l.h->ncols && (size_t)l.h->first_field + c < fields.size(); c++) {
            std::string_view v = fields[(size_t)l.h->first_field + c];
            size_t col = l.h->cols[c];
            const std::string &name = l.s->columns[col];
            if (name == "+PID" || name == "PID")
                r.pid = atol(std::string(v).c_str());
            else if (name == "Command")
                r.command = std::string(v);
            else if (l.s->numeric[col])
                r.v[col] = (*l.values)[c];
        }
        f.cur.top.push_back(std::move(r));
        return;
    }
    int si = l.h->section;
    for (size_t c = 0; c < l.h->ncols && (size_t)l.h->first_field + c < fields.size(); c++) {
        size_t col = l.h->cols[c];
        if (!l.s->numeric[col])
            continue;
        double v = (*l.values)[c];
        if (!std::isnan(v))
            f.cur.values.push_back({si, col, v});
    }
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

// A new recording in the same place: its header lines are its own.
void new_recording(follower &f)
{
    f.rec = recording();
    f.rec.path = f.path;
    f.names.clear();
    f.slots.clear();
    f.families.clear();
    f.family_help.clear();
    f.body.clear();
    f.cur.clear();
    f.done.clear();
    f.cur_published = f.cur_grew = false;
    f.prev_epoch = INT64_MIN;
    f.bad_lines = 0;
}

void start_over(follower &f)
{
    new_recording(f);
    f.offset = 0;
    f.partial.clear();
    f.line_no = 0;
}

// The snapshot being collected is as complete as it gets.
void complete_cur(follower &f)
{
    if (!f.cur.snap)
        return;
    std::swap(f.done, f.cur);
    f.cur.clear();
    f.cur_published = f.cur_grew = false;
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
        complete_cur(f);   // the next ZZZZ line completes the one before
        int64_t before = f.prev_epoch;
        if (before == INT64_MIN) {
            int64_t start = start_wall(f.rec);
            if (start != INT64_MIN)
                before = local_epoch(start, INT64_MIN);
        }
        f.cur.snap = snap;
        f.cur.time = local_epoch(wall, f.prev_epoch);
        f.rec.live_elapsed = (float)snapshot_elapsed(
            before, f.cur.time, atof(f.rec.aaa_value("interval").c_str()));
        f.prev_epoch = f.cur.time;
        return;
    }
    if (tag == "AAA") {
        if (f.cur.snap || f.done.snap || f.prev_epoch != INT64_MIN) {
            // A header block after snapshots: another recording appended.
            complete_cur(f);
            follow_flush(f, false);
            new_recording(f);
        }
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
        f.rec.max_snap = 0;
    }
}

std::string dir_of(const std::string &path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}   // namespace

double monotonic_seconds()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

bool newest_in(const std::string &dir, const std::string &after, std::string *out)
{
    DIR *d = opendir(dir.c_str());
    if (!d)
        return false;
    std::vector<std::string> names;
    while (struct dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() >= 6 && n.compare(n.size() - 5, 5, ".kelp") == 0 && n > after)
            names.push_back(n);
    }
    closedir(d);
    // The daily recordings' names sort by date and time: the last is the newest.
    std::sort(names.begin(), names.end());
    for (size_t i = names.size(); i-- > 0;) {
        struct stat st;
        std::string p = dir + "/" + names[i];
        if (stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            *out = p;
            return true;
        }
    }
    return false;
}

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

std::string follow_text(follower &f, const follow_snapshot &snap)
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
        put_metric_number(b, in_unit(v, m.scale));
        b += '\n';
    };
    for (auto &v : snap.values) {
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
    for (auto &r : snap.top)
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
    out += "# HELP kelp_snapshot_timestamp_seconds Wall-clock time of the snapshot\n"
           "# TYPE kelp_snapshot_timestamp_seconds gauge\n";
    out += "kelp_snapshot_timestamp_seconds" + hl + "} " + std::to_string(snap.time) + "\n";
    out += "# HELP kelp_report_bad_lines_total Lines of the recording that could not be read\n"
           "# TYPE kelp_report_bad_lines_total counter\n";
    out += "kelp_report_bad_lines_total" + hl + "} " +
           std::to_string(f.bad_lines + f.rec.damage.total()) + "\n";
    return out;
}

bool follow_publish(follower &f, const follow_snapshot &snap)
{
    if (!snap.snap)
        return true;
    std::string host = f.rec.aaa_value("host");
    if (host == f.published_host && snap.time < f.published_time)
        return true;   // older than what the collector already has: never go back
    std::string text = follow_text(f, snap);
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
    f.published_host = host;
    f.published_time = snap.time;
    return ok;
}

void follow_flush(follower &f, bool quiet)
{
    if (f.done.snap) {
        // Of a backlog read at once, only the latest complete snapshot matters.
        follow_publish(f, f.done);
        f.done.clear();
    }
    if (f.cur.snap && ((f.cur_published && f.cur_grew) || (quiet && !f.cur_published))) {
        // A snapshot paused for longer than an interval was published as far as
        // it went; what arrives of it later is published too.
        follow_publish(f, f.cur);
        f.cur_published = true;
        f.cur_grew = false;
    }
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
    if (grew) {
        f.last_growth = monotonic_seconds();
        follow_flush(f, false);
    }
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
    if (stat(textfile.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        fprintf(stderr, "kelp-report: %s: is a directory; --textfile names the file to write "
                        "(such as %s/kelp.prom)\n",
                textfile.c_str(), textfile.c_str());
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
    bool look = true;   // something may have changed
    while (!stop_now) {
        if (look) {
            if (is_dir) {
                // Only forward: a newer recording once, never back to one left.
                std::string newer;
                if (newest_in(source, f.path.empty() ? "" : base_of(f.path), &newer)) {
                    if (f.fd >= 0) {
                        close(f.fd);
                        f.fd = -1;
                    }
                    complete_cur(f);   // the one left is as complete as it gets
                    follow_flush(f, false);
                    f.path = newer;
                    start_over(f);
                }
            } else if (f.path.empty()) {
                f.path = source;
            }
            if (f.path.empty()) {
                if (!said_waiting)
                    fprintf(stderr, "kelp-report: %s: no *.kelp recording yet, waiting\n",
                            source.c_str());
                said_waiting = true;
            } else if (!follow_read(f) && !is_dir) {
                if (!said_waiting)
                    fprintf(stderr, "kelp-report: %s: %s, waiting\n", f.path.c_str(),
                            strerror(errno));
                said_waiting = true;
            } else {
                said_waiting = false;
            }
        }
        // Quiet for one interval: the snapshot is as complete as it gets.
        double interval = std::max(1.0, atof(f.rec.aaa_value("interval").c_str()));
        double wait = 1.0;
        if (f.cur.snap && !f.cur_published) {
            double left = f.last_growth + interval - monotonic_seconds();
            if (left <= 0)
                follow_flush(f, true);
            else
                wait = std::min(wait, left);
        }

        // Sleep until the file or its directory changes, or the time is up.
        std::string d = is_dir ? source : dir_of(source);
        if (in >= 0 && d != watched_dir) {
            if (watch_dir >= 0)
                inotify_rm_watch(in, watch_dir);
            watch_dir = inotify_add_watch(in, d.c_str(),
                                          IN_MODIFY | IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE |
                                              IN_DELETE | IN_MOVED_FROM);
            watched_dir = d;
        }
        pollfd p = {in, POLLIN, 0};
        int ms = std::max(1, (int)(wait * 1000 + 0.5));
        look = in < 0 || watch_dir < 0;
        if (poll(&p, in >= 0 ? 1 : 0, ms) > 0) {
            // Writes to other files of the directory are no reason to look.
            alignas(inotify_event) char ev[8192];
            std::string mine = base_of(f.path);
            ssize_t n;
            while ((n = read(in, ev, sizeof ev)) > 0) {
                for (char *at = ev; at < ev + n;) {
                    auto *e = (inotify_event *)at;
                    std::string name = e->len ? std::string(e->name) : std::string();
                    if ((e->mask & IN_MODIFY) == 0 || name == mine || e->len == 0 ||
                        (e->mask & IN_Q_OVERFLOW))
                        look = true;
                    at += sizeof(inotify_event) + e->len;
                }
            }
        } else {
            look = true;   // time is up: look anyway (a file replaced outside the watch)
        }
    }
    if (f.fd >= 0)
        close(f.fd);
    if (in >= 0)
        close(in);
    return 0;
}
