// Metric names and labels of recording columns, and the OpenMetrics writer.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <ctime>
#include <map>
#include <unordered_map>

#include "report/report.h"

namespace {

// Names the columns of a recording as metric families with a unit, a scale and labels, and writes
// their values as OpenMetrics text. metric_for builds a name from the section's tag, the column's
// text or known description, and the title's unit. write_openmetrics groups sections that share
// families into units and cuts the work into jobs that aim to fit a memory budget. For each pass,
// read_data hands lines to collect, which stores raw values in an om_pass; they are scaled, put in
// time order and written once the pass ends.
void replace_all(std::string &s, std::string_view from, std::string_view to)
{
    // The search resumes behind the inserted text, so a replacement is not searched again. An
    // empty from would match forever; callers pass literals that are not empty.
    for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
        s.replace(at, from.size(), to);
}

// The title without the host or run name the header puts at its end.
std::string title_text(const recording &rec, std::string_view title)
{
    std::string t(title);
    for (const char *key : {"runname", "host"}) {
        std::string name = rec.aaa_value(key);
        // The name goes only as a whole last word: with host web1, "CPU Total web1" becomes "CPU
        // Total", while a title that is just "web1" stays. The size test also keeps the index
        // below from wrapping.
        if (!name.empty() && t.size() > name.size() &&
            t.compare(t.size() - name.size(), name.size(), name) == 0 &&
            t[t.size() - name.size() - 1] == ' ')
            t.resize(t.size() - name.size() - 1);
    }
    return t;
}

// Finds the unit anywhere in the word, so that metric_for does not append the title's unit to a
// name that already carries one.
bool has_unit_word(std::string_view w)
{
    for (const char *u : {"percent", "per_second", "bytes", "seconds"})
        if (w.find(u) != std::string_view::npos)
            return true;
    return false;
}

// Sections that can produce the same family name must get the same group here, since a family is
// written in one piece under one header. The split therefore has to match the one in section_word.
std::string unit_group(const rec_section &s)
{
    if (s.item == item_cpu)
        return s.tag.rfind("CPUTICKS", 0) == 0 ? "CPUTICKS" : "CPU";
    return s.tag;
}

std::string section_word(const rec_section &s)
{
    if (s.item == item_cpu)
        return s.tag.rfind("CPUTICKS", 0) == 0 ? "cputicks" : "cpu";
    return metric_word(s.tag);
}


// One labelled line of values: where it is found (section and column index) and the factor in_unit
// applies to it when it is written.
struct om_series {
    std::string label_name, label_value;
    double scale;
    int section;
    size_t column;
};

// Series that share a name, possibly from several sections; the help text is that of the first
// column that produced the name.
struct om_family {
    std::string name, help;
    std::vector<om_series> series;
};

// The two vectors grow together: v holds rows.size() times top_cols.size() values, and line i
// starts at i times top_cols.size().
struct om_proc {
    std::vector<uint32_t> rows;   // snapshot rows, as the lines came
    std::vector<double> v;        // top_cols values per row
};

// Values of one pass: the sections of some families, every snapshot.
struct om_pass {
    long nsnap = 0;                          // snapshots with a time
    const std::vector<long> *snaps = nullptr;   // their numbers, ascending
    std::vector<int> slot;                  // per section: index into dense, -1 not wanted
    std::vector<std::vector<double>> dense;  // per slot: column-major, nsnap per column
    // Process lines are kept per process instead, only the columns of this pass.
    int top_section = -1;
    int pid_col = -1, command_col = -1;     // section columns of the process's labels
    std::vector<size_t> top_cols;
    std::unordered_map<std::string, om_proc> top;   // "pid,command"
    // Scratch space for collect, kept here so that its storage is reused from line to line.
    std::string key;
};

// The callback for read_data; ctx is the om_pass being filled. Values are stored unscaled, and
// lines of snapshots outside the chosen ones are dropped, whether undated or beyond the time
// bounds.
void collect(void *ctx, const recording &, const rec_line &l)
{
    om_pass *p = (om_pass *)ctx;
    int si = l.h->section;
    auto &f = *l.fields;
    if (si == p->top_section) {
        auto at = std::lower_bound(p->snaps->begin(), p->snaps->end(), l.snap);
        if (at == p->snaps->end() || *at != l.snap)
            return;
        // The label columns are looked up on the first process line of a pass and remembered.
        if (p->pid_col < 0)
            for (size_t c = 0; c < l.s->columns.size(); c++) {
                const std::string &name = l.s->columns[c];
                if (name == "+PID" || name == "PID")
                    p->pid_col = (int)c;
                else if (name == "Command")
                    p->command_col = (int)c;
            }
        std::string_view pid, command;
        // The header maps field first_field + c to a section column. A line with fewer fields than
        // its header ends the loop early, leaving the missing labels empty.
        for (size_t c = 0; c < l.h->ncols && (size_t)l.h->first_field + c < f.size(); c++) {
            if ((int)l.h->cols[c] == p->pid_col)
                pid = f[(size_t)l.h->first_field + c];
            else if ((int)l.h->cols[c] == p->command_col)
                command = f[(size_t)l.h->first_field + c];
        }
        // The pid as a number: "0004242" and "4242" are one process.
        p->key = std::to_string(atol(std::string(pid).c_str()));
        // A number holds no comma, so the first comma ends the pid even if the command contains
        // more: "0004242" and "a,b" give "4242,a,b".
        p->key += ',';
        p->key.append(command);
        om_proc &pr = p->top[p->key];
        // The row is an index into snaps, not the snapshot number. A process listed twice in a
        // snapshot gets two rows here; the writer keeps one sample per time.
        pr.rows.push_back((uint32_t)(at - p->snaps->begin()));
        for (size_t c : p->top_cols)
            pr.v.push_back((*l.values)[c]);
        return;
    }
    if (si < 0 || (size_t)si >= p->slot.size() || p->slot[(size_t)si] < 0)
        return;
    auto at = std::lower_bound(p->snaps->begin(), p->snaps->end(), l.snap);
    if (at == p->snaps->end() || *at != l.snap)
        return;   // no time to give it
    size_t row = (size_t)(at - p->snaps->begin());
    std::vector<double> &d = p->dense[(size_t)p->slot[(size_t)si]];
    size_t stride = (size_t)p->nsnap;
    for (size_t c = 0; c < l.h->ncols && (size_t)l.h->first_field + c < f.size(); c++) {
        size_t col = l.h->cols[c];
        // Column-major: with 100 snapshots, column 2 at row 5 lands in cell 205. Cells that get no
        // value keep the NAN they were created with, which the writer skips.
        if (l.s->numeric[col])
            d[col * stride + row] = (*l.values)[c];
    }
}

// "name{host="h",label="v"} " of one series, built once for all its samples.
std::string series_prefix(const std::string &name, const std::string &host,
                          const std::vector<std::pair<std::string, std::string>> &labels)
{
    // The host label comes first in every series and is present even when its value is empty. The
    // trailing space lets write_sample append the value directly.
    std::string s = name + "{host=\"" + label_escape(host) + "\"";
    for (auto &l : labels)
        s += "," + l.first + "=\"" + label_escape(l.second) + "\"";
    return s + "} ";
}

void write_sample(FILE *out, const std::string &prefix, double v, int64_t t)
{
    char buf[96];
    // to_chars gives the shortest text that reads back as the same double, with a point in any
    // locale. That is at most 24 characters, so the space, a 20-character time and the newline fit
    // easily in 96.
    auto r = std::to_chars(buf, buf + 48, v + 0.0);   // + 0.0: never "-0"
    char *at = r.ptr;
    *at++ = ' ';
    at = std::to_chars(at, buf + sizeof buf - 1, (long long)t).ptr;
    *at++ = '\n';
    // The unlocked calls skip stdio's lock for each sample, so no other thread may use out
    // meanwhile.
    fwrite_unlocked(prefix.data(), 1, prefix.size(), out);
    fwrite_unlocked(buf, 1, (size_t)(at - buf), out);
}

}   // namespace

// Turns free text into a lower-case metric word and spells out units: "Read KB/s" becomes
// "read_bytes_per_second" and multiplies *scale by 1024. A null scale gives the name alone. Text
// without letters or digits gives an empty string.
std::string metric_word(std::string_view text, double *scale)
{
    std::string s(text);
    bool percent_first = !s.empty() && s[0] == '%';
    // A leading percent sign moves to the end, so "%usr" becomes "usr_percent".
    if (percent_first)
        s.erase(0, 1);
    // Rates and percent signs are spelled out first, because the loop below would reduce both
    // signs to underscores.
    replace_all(s, "/s", "_per_second");
    replace_all(s, "%", "_percent");
    if (percent_first)
        s += "_percent";
    std::string out;
    for (char c : s) {
        char l = (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
        bool ok = (l >= 'a' && l <= 'z') || (l >= '0' && l <= '9');
        if (ok)
            out += l;
        else if (!out.empty() && out.back() != '_')
            out += '_';
    }
    while (!out.empty() && out.back() == '_')
        out.pop_back();
    // Units spelled out, as metric names carry them.
    std::string spelled;
    size_t start = 0;
    // The last word has no underscore after it; end is then the size, and start moves past it to
    // end the loop. Only whole words are units, so "kbps" stays.
    while (start <= out.size()) {
        size_t end = out.find('_', start);
        if (end == std::string::npos)
            end = out.size();
        std::string word = out.substr(start, end - start);
        double f = 1;
        if (word == "kb")
            f = 1024;
        else if (word == "mb")
            f = 1024 * 1024;
        else if (word == "ms")
            f = 0.001;
        if (f != 1) {
            word = f < 1 ? "seconds" : "bytes";
            // Multiplied, not assigned: the caller must start from 1 or from a factor it wants
            // kept.
            if (scale)
                *scale *= f;
        }
        spelled += (spelled.empty() ? "" : "_") + word;
        start = end + 1;
    }
    return spelled;
}

std::string title_unit(std::string_view t)
{
    auto has = [&](const char *w) { return t.find(w) != std::string_view::npos; };
    // The order matters: "KB/s" also contains "/s" and would lose its factor of 1024 if the
    // general rate were tested first. The short forms returned here are meant for metric_word,
    // which spells them out and supplies the scale.
    if (has("KB/s"))
        return "kb_per_second";
    if (has("%"))
        return "percent";
    if (has("/s") || has("per second"))
        return "per_second";
    if (has("ms)"))
        return "ms";
    if (has(" KB"))
        return "kb";
    if (has(" MB"))
        return "mb";
    return "";
}

// Escapes backslash, quote and newline, the three characters that would break a quoted label
// value.
std::string label_escape(std::string_view v)
{
    std::string out;
    for (char c : v) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

double in_unit(double v, double scale)
{
    if (scale > 0 && scale < 1) {
        // Dividing by a whole number rounds once, where multiplying by an inexact fraction adds
        // its own error: 3 * 0.1 prints as 0.30000000000000004, but 3 / 10 as 0.3. The division is
        // used only if the inverse gives back exactly this scale. NAN passes through.
        double inverse = std::round(1 / scale);
        if (1 / inverse == scale)
            return v / inverse;
    }
    return v * scale;
}

// Formats like write_sample, so a value reads the same wherever either is used.
void put_metric_number(std::string &out, double v)
{
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v + 0.0);
    out.append(buf, (size_t)(r.ptr - buf));
}

// An empty list chooses every section. A tag matches the section's own tag or that of any header
// whose columns went into the section, so several tags can choose the same one.
bool section_chosen(const recording &rec, size_t si, const std::vector<std::string> &tags)
{
    if (tags.empty())
        return true;
    for (auto &t : tags) {
        if (rec.sections[si].tag == t)
            return true;
        auto it = rec.by_tag.find(t);
        if (it != rec.by_tag.end())
            for (int h : it->second)
                if (rec.headers[(size_t)h].section == (int)si)
                    return true;
    }
    return false;
}

// Names column c of a section. A known description supplies word, unit and scale; otherwise they
// come from the column's text or the title. Sections of one unit may return the same family, told
// apart by their labels.
metric_column metric_for(const recording &rec, const rec_section &s, size_t c)
{
    metric_column m;
    const std::string &col = s.columns[c];
    std::string title = title_text(rec, s.title);
    std::string base = "kelp_" + section_word(s);
    column_info ci = describe_column(s.tag, col);
    std::string suffix = ci.known && ci.unit != unit_none ? std::string("_") + unit_suffix(ci.unit) : "";
    double unit_scale = 1;
    // The title's factor is kept apart from m.scale, since it may be applied only where the
    // title's unit also goes into the name.
    std::string unit = metric_word(title_unit(title), &unit_scale);
    if (ci.known) {
        m.scale = ci.scale;
        m.help = ci.help;
    }
    switch (s.item) {
    case item_cpu:
        // The CPU number is a label and not part of the name, so all processors share one family
        // per column.
        m.family = ci.known ? base + "_" + ci.word + suffix : base + "_" + metric_word(col, &m.scale);
        m.label_name = "cpu";
        m.label_value = std::to_string(s.cpu);
        break;
    case item_disk:
    case item_group:
    case item_filesystem:
        // The column here is an item such as sda, so it becomes the label, and an unknown column
        // takes its unit from the title: tag DISKREAD with "Disk Read KB/s" gives
        // kelp_diskread_bytes_per_second and a scale of 1024.
        if (ci.known) {
            m.family = base + suffix;
        } else {
            m.family = unit.empty() ? base : base + "_" + unit;
            m.scale = unit_scale;
        }
        m.label_name = s.item == item_disk ? "disk" : s.item == item_group ? "group" : "filesystem";
        m.label_value = col;
        break;
    case item_interface: {
        size_t at = std::string::npos;
        // The later match wins, so an interface name may itself contain one of the words:
        // "lan-read-write-KB/s" splits into "lan-read" and "write-KB/s". Without a match behind a
        // name, the whole column goes into the family and there is no label.
        for (const char *w : {"-read", "-write"}) {
            size_t p = col.rfind(w);
            if (p != std::string::npos && (at == std::string::npos || p > at))
                at = p;
        }
        if (at != std::string::npos && at > 0) {
            std::string name = col.substr(0, at);
            while (!name.empty() && name.back() == ' ')
                name.pop_back();
            m.family = ci.known ? base + "_" + ci.word + suffix
                                : base + "_" + metric_word(col.substr(at + 1), &m.scale);
            m.label_name = "interface";
            m.label_value = name;
        } else {
            m.family = base + "_" + metric_word(col, &m.scale);
        }
        break;
    }
    default: {
        if (ci.known) {
            m.family = base + (ci.word.empty() ? "" : "_" + ci.word) + suffix;
        } else {
            std::string w = metric_word(col, &m.scale);
            m.family = base + "_" + w;
            // The title's unit is added only when the column's own text names none, or a name
            // could end in two units and the value be scaled twice. Process columns do not take
            // it.
            if (!unit.empty() && !has_unit_word(w) && s.item != item_process) {
                m.family += "_" + unit;
                m.scale *= unit_scale;
            }
        }
        // The label value stays empty because one column covers many processes; write_openmetrics
        // adds pid and command for each.
        if (s.item == item_process)
            m.label_name = "pid";
        break;
    }
    }
    if (!m.label_value.empty()) {
        // An item listed twice (a mount point mounted twice, a device that came
        // back as another device under its name) gets a series of its own, since
        // a store refuses two samples of one series.
        int seen = 0;
        // Counts equal columns to the left, so two columns "sda" get the labels "sda" and "sda
        // (2)".
        for (size_t i = 0; i < c; i++)
            seen += s.columns[i] == col;
        if (seen)
            m.label_value += " (" + std::to_string(seen + 1) + ")";
    }
    if (m.help.empty())
        m.help = s.tag + " " + col + (title.empty() ? "" : " (" + title + ")");
    // Help text is one line of the output, where a newline would end it and a backslash would
    // start an escape.
    for (char &ch : m.help)
        if (ch == '\n' || ch == '\\')
            ch = ' ';
    return m;
}

// Writes the whole exposition, rereading the data lines once per pass to limit memory. False means
// that a read failed, with the text written so far left in out without its end marker.
bool write_openmetrics(recording *rec, FILE *out, size_t budget_bytes, const om_bounds &bounds,
                       std::string *err)
{
    std::string host = rec->aaa_value("host");
    const std::vector<int64_t> &epoch = rec->epoch;
    // Only snapshots with a ZZZZ time can be written: values are kept for those.
    std::vector<long> snaps;
    // Numbering starts at 1. Both bounds are inclusive, and the list is ascending by snapshot
    // number, as the binary searches in collect require; the times themselves may still go back.
    for (size_t s = 1; s < rec->wall.size(); s++)
        if (rec->wall[s] != INT64_MIN && epoch[s] >= bounds.from && epoch[s] <= bounds.to)
            snaps.push_back((long)s);
    long nsnap = (long)snaps.size();

    // The time of every snapshot, so a stale host shows as one in a query.
    {
        std::string prefix = series_prefix("kelp_snapshot_timestamp_seconds", host, {});
        fputs("# HELP kelp_snapshot_timestamp_seconds Wall-clock time of the snapshot\n"
              "# TYPE kelp_snapshot_timestamp_seconds gauge\n",
              out);
        int64_t last = INT64_MIN;
        for (long sn : snaps) {
            int64_t t = epoch[(size_t)sn];
            // Times must rise strictly: of 100, 200, 150, 210 the third is left out.
            if (t <= last)
                continue;
            write_sample(out, prefix, (double)t, t);
            last = t;
        }
    }

    // Families in order of first appearance, grouped into units that share
    // families (all CPUnnn sections share theirs).
    std::vector<std::string> units;
    std::map<std::string, std::vector<int>> unit_sections;
    for (size_t i = 0; i < rec->sections.size(); i++) {
        const rec_section &s = rec->sections[i];
        if (s.columns.empty() || !section_chosen(*rec, i, bounds.sections))
            continue;
        std::string u = unit_group(s);
        if (!unit_sections.count(u))
            units.push_back(u);
        unit_sections[u].push_back((int)i);
    }
    // Puts the series of a family in numeric CPU order; sections with equal numbers keep the order
    // of the recording.
    for (auto &kv : unit_sections)
        std::stable_sort(kv.second.begin(), kv.second.end(), [&](int a, int b) {
            return rec->sections[(size_t)a].cpu < rec->sections[(size_t)b].cpu;
        });

    // Work in pieces that fit the budget: whole units, but the process lines
    // (one row per process and snapshot) a few columns at a time.
    struct job {
        std::string unit;
        std::vector<size_t> top_cols;   // for the process unit
        size_t bytes;
    };
    std::vector<job> jobs;
    for (auto &u : units) {
        size_t need = 0;
        int top = -1;
        for (int si : unit_sections[u]) {
            const rec_section &s = rec->sections[(size_t)si];
            if (s.item == item_process)
                top = si;
            else
                need += s.columns.size() * (size_t)nsnap * 8;
        }
        if (top < 0) {
            jobs.push_back({u, {}, need});
            continue;
        }
        const rec_section &s = rec->sections[(size_t)top];
        // At least one row, so that the division below has no zero divisor.
        size_t rows = (size_t)std::max(rec->process_lines, 1L);
        size_t per_col = rows * 8, fixed = rows * 4;
        // Columns per process job. With 1000 lines a column takes 8000 bytes and the row numbers
        // 4000, so a budget of 20000 gives k = 2. The comparison keeps the unsigned subtraction
        // from wrapping, and one column is taken even if it exceeds the budget.
        size_t k = budget_bytes > fixed ? std::max((size_t)1, (budget_bytes - fixed) / per_col) : 1;
        job j{u, {}, 0};
        for (size_t c = 0; c < s.columns.size(); c++) {
            if (!s.numeric[c] || s.columns[c].empty())
                continue;
            j.top_cols.push_back(c);
            if (j.top_cols.size() == k) {
                j.bytes = fixed + per_col * k;
                jobs.push_back(j);
                j.top_cols.clear();
            }
        }
        if (!j.top_cols.empty()) {
            j.bytes = fixed + per_col * j.top_cols.size();
            jobs.push_back(j);
        }
    }

    size_t at = 0;
    bool first = true;
    while (at < jobs.size()) {
        // Take jobs while their values fit in the budget (at least one).
        om_pass p;
        p.nsnap = nsnap;
        p.snaps = &snaps;
        p.slot.assign(rec->sections.size(), -1);
        std::vector<job> these;
        size_t used = 0;
        while (at < jobs.size()) {
            const job &jb = jobs[at];
            // A process job runs alone, since an om_pass holds only one set of top_cols. Other
            // units are added until the next would pass the budget; the first is taken whatever
            // its size.
            if (!these.empty() && (used + jb.bytes > budget_bytes || !jb.top_cols.empty() ||
                                   !these.back().top_cols.empty()))
                break;
            used += jb.bytes;
            for (int si : unit_sections[jb.unit]) {
                const rec_section &s = rec->sections[(size_t)si];
                if (s.item == item_process) {
                    p.top_section = si;
                    p.top_cols = jb.top_cols;
                    continue;
                }
                p.slot[(size_t)si] = (int)p.dense.size();
                // NAN marks a cell as having no value, which keeps a missing reading apart from a
                // real zero.
                p.dense.emplace_back(s.columns.size() * (size_t)nsnap, NAN);
            }
            these.push_back(jobs[at++]);
        }
        // Limits the reading to the sections this pass stores. The list is cleared even after a
        // failure, so it does not carry over to a later read.
        rec->want.assign(rec->sections.size(), 0);
        for (size_t si = 0; si < rec->sections.size(); si++)
            rec->want[si] = p.slot[si] >= 0 || (int)si == p.top_section;
        bool ok = read_data(rec, collect, &p, first, err);
        rec->want.clear();
        if (!ok)
            return false;
        first = false;

        // Processes in the order of their pid, then command.
        std::vector<std::pair<std::pair<long, std::string>, const om_proc *>> procs;
        for (auto &kv : p.top) {
            size_t comma = kv.first.find(',');
            // The pid is compared as a number, so 42 comes before 1000, and the sort makes the
            // output independent of hash order. The pointers stay valid because p.top no longer
            // changes.
            procs.push_back({{atol(kv.first.c_str()), kv.first.substr(comma + 1)}, &kv.second});
        }
        std::sort(procs.begin(), procs.end(),
                  [](auto &a, auto &b) { return a.first < b.first; });
        for (auto &jb : these) {
            const std::string &u = jb.unit;
            std::vector<om_family> fams;
            std::map<std::string, size_t> fam_at;
            for (int si : unit_sections[u]) {
                const rec_section &s = rec->sections[(size_t)si];
                for (size_t c = 0; c < s.columns.size(); c++) {
                    if (!s.numeric[c] || s.columns[c].empty())
                        continue;
                    if (s.item == item_process &&
                        std::find(jb.top_cols.begin(), jb.top_cols.end(), c) == jb.top_cols.end())
                        continue;
                    metric_column m = metric_for(*rec, s, c);
                    // Columns from different sections that yield the same name join one family, so
                    // its header appears once with all its samples below it.
                    auto it = fam_at.find(m.family);
                    if (it == fam_at.end()) {
                        it = fam_at.emplace(m.family, fams.size()).first;
                        fams.push_back({m.family, m.help, {}});
                    }
                    fams[it->second].series.push_back({m.label_name, m.label_value, m.scale, si, c});
                }
            }
            for (auto &fam : fams) {
                bool header = false;
                // Called just before each sample but prints once, so a family without any values
                // leaves no header behind.
                auto start = [&] {
                    if (header)
                        return;
                    header = true;
                    fprintf(out, "# HELP %s %s\n# TYPE %s gauge\n", fam.name.c_str(),
                            fam.help.c_str(), fam.name.c_str());
                };
                for (auto &se : fam.series) {
                    if (se.section == p.top_section) {
                        size_t k = (size_t)(std::find(p.top_cols.begin(), p.top_cols.end(),
                                                      se.column) -
                                            p.top_cols.begin());
                        size_t stride = p.top_cols.size();
                        for (auto &proc : procs) {
                            std::vector<std::pair<std::string, std::string>> labels = {
                                {"pid", std::to_string(proc.first.first)},
                                {"command", proc.first.second}};
                            std::string prefix = series_prefix(fam.name, host, labels);
                            const om_proc &pr = *proc.second;
                            std::vector<uint32_t> order(pr.rows.size());
                            for (uint32_t i = 0; i < order.size(); i++)
                                order[i] = i;
                            // Sorts indices, because v is laid out in the order the lines came.
                            // Being stable, the sort keeps the earlier of two lines for one
                            // snapshot in front; if its value is NAN, the later one can still be
                            // written.
                            std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
                                return pr.rows[a] < pr.rows[b];
                            });
                            int64_t last = INT64_MIN;
                            for (uint32_t i : order) {
                                double v = in_unit(pr.v[i * stride + k], se.scale);
                                int64_t t = epoch[(size_t)snaps[pr.rows[i]]];
                                if (std::isnan(v) || t <= last)
                                    continue;
                                start();
                                write_sample(out, prefix, v, t);
                                last = t;
                            }
                        }
                        continue;
                    }
                    std::vector<std::pair<std::string, std::string>> labels;
                    if (!se.label_name.empty())
                        labels.emplace_back(se.label_name, se.label_value);
                    std::string prefix = series_prefix(fam.name, host, labels);
                    const std::vector<double> &d = p.dense[(size_t)p.slot[(size_t)se.section]];
                    size_t stride = (size_t)nsnap;
                    int64_t last = INT64_MIN;
                    for (size_t row = 0; row < snaps.size(); row++) {
                        double v = in_unit(d[se.column * stride + row], se.scale);
                        int64_t t = epoch[(size_t)snaps[row]];
                        // A series must go forward in time; a clock set back repeats times.
                        if (std::isnan(v) || t == INT64_MIN || t <= last)
                            continue;
                        start();
                        write_sample(out, prefix, v, t);
                        // Moves on only for written samples, so a skipped NAN does not hold back a
                        // later row with the same time.
                        last = t;
                    }
                }
            }
        }
    }
    // Reached when there were no jobs, for example when --section matched nothing. Without this
    // read, the total below would lack the damage found in data lines.
    if (first) {   // no section had data: still read the data lines for their damage
        om_pass p;
        p.snaps = &snaps;
        if (!read_data(rec, collect, &p, true, err))
            return false;
    }
    // Damage is known once the first pass is done.
    {
        int64_t last = snaps.empty() ? INT64_MIN : epoch[(size_t)snaps.back()];
        // Named as in the textfile; the time-series tools read it as the counter it is.
        fputs("# HELP kelp_report_bad_lines_total Lines of the recording that could not be read\n"
              "# TYPE kelp_report_bad_lines_total counter\n",
              out);
        // The total gets a single sample, at the time of the last chosen snapshot. With no such
        // snapshot there is no time to give, and only the header is written.
        if (last != INT64_MIN)
            write_sample(out, series_prefix("kelp_report_bad_lines_total", host, {}),
                         (double)rec->damage.total(), last);
    }
    // OpenMetrics requires this last line; readers can tell from its absence that the text was cut
    // short.
    fputs("# EOF\n", out);
    return true;
}
