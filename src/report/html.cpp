// The HTML page: a recording reduced to at most about 1,000 points a chart
// (each point keeps its stretch's minimum, mean and maximum, so peaks survive),
// written as one self-contained file: the data, the charting library, the
// styles and the drawing script all inline.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <ctime>
#include <map>

#include "report/page_assets.h"
#include "report/report.h"

namespace {

// An upper limit, not a target: write_html rounds the snapshots per bucket up to a whole number,
// so the bucket count lands at or below this.
constexpr long max_buckets = 1000;
// heat_chart takes the smaller of this and the bucket count, so a heat column covers at least one
// bucket.
constexpr size_t heat_columns = 500;
constexpr size_t heat_rows = 256;      // CPUs are banded above this
constexpr size_t disk_rows = 64;       // busiest disks shown in the heat map
constexpr size_t busiest_disks = 8;    // drawn one by one
constexpr size_t top_rows = 20;
constexpr size_t top_keys = 100000;    // processes tracked
// An upper limit too: a recording with fewer buckets than this gets one sparkline point per
// bucket.
constexpr int spark_points = 60;
// Counts the columns with values in a section the page does not know; columns after that many are
// left out of its charts.
constexpr size_t generic_columns = 64;
constexpr double mb = 1024.0 * 1024.0;

// The values of one column in one stretch of snapshots. While n is 0 the other members are
// meaningless zeros, so readers must test n first. The sum is a double because it gathers many
// values, while the range is kept as floats to hold the cell small.
struct bucket {
    float lo = 0, hi = 0, last = 0;
    double sum = 0;
    uint32_t n = 0;
};

// The cells of one column kept together: one cache line touched per value.
struct buckets {
    // Empty until init has run, which is how the rest of the code tells "no such data" from "cells
    // there, but no values yet" (see any).
    std::vector<bucket> c;
    size_t size() const { return c.size(); }
    bool empty() const { return c.empty(); }
    void init(size_t nb) { c.assign(nb, bucket()); }
    // Values that are NaN or fall beyond the last bucket are ignored. An uninitialised set has no
    // buckets, so adding to it does nothing, and take relies on that for columns that are not
    // numeric.
    void add(size_t b, double v)
    {
        if (b >= c.size() || std::isnan(v))
            return;
        bucket &k = c[b];
        float f = (float)v;
        // The test of n makes the first value set the range. Without it the initial 0 would stay
        // as the minimum of a bucket holding 5 and 7.
        if (!k.n || f < k.lo)
            k.lo = f;
        if (!k.n || f > k.hi)
            k.hi = f;
        // The value added last, so it is the latest in time only as long as lines arrive in time
        // order.
        k.last = f;
        k.sum += v;
        k.n++;
    }
    bool any() const
    {
        for (auto &k : c)
            if (k.n)
                return true;
        return false;
    }
    // The highest value of the whole recording, or NaN when no bucket has one. The comparison is
    // written as a negated <= because that is true while p is still NaN, so the first filled
    // bucket sets p.
    double peak() const
    {
        double p = NAN;
        for (auto &k : c)
            if (k.n && !(k.hi <= p))
                p = k.hi;
        return p;
    }
    // Weighs by the number of values, not by bucket. With one bucket holding two values that sum
    // to 10 and another holding a single 40, the result is 50 / 3 = 16.7, not the 22.5 that
    // averaging the two bucket means would give. NaN when there are no values.
    double mean() const
    {
        double s = 0, n = 0;
        for (auto &k : c) {
            s += k.sum;
            n += k.n;
        }
        return n ? s / n : NAN;
    }
    double latest() const
    {
        // The decrement sits in the condition because x is unsigned: the loop ends after index 0
        // instead of wrapping round.
        for (size_t x = c.size(); x-- > 0;)
            if (c[x].n)
                return c[x].last;
        return NAN;
    }
    // True as soon as two recorded values differ, inside a bucket or between buckets. Once seen is
    // set, v equals every value met so far, so comparing both ends of the next bucket's range with
    // v is enough. False for no values at all.
    bool varies() const
    {
        bool seen = false;
        float v = 0;
        for (auto &k : c) {
            if (!k.n)
                continue;
            if (seen && (k.lo != v || k.hi != v))
                return true;
            if (!seen && k.lo != k.hi)
                return true;
            seen = true;
            v = k.lo;
        }
        return false;
    }
};

// One row of the process table. The model keys these by pid and command together, so a pid reused
// by another command gets a row of its own.
struct process {
    long pid = 0;
    std::string command;
    // The sum of %CPU over the process's lines. It turns into CPU seconds only at output, where it
    // is multiplied by the interval.
    double cpu_sum = 0, cpu_peak = 0, mem_peak = 0;
    long samples = 0;
    // The highest %CPU in each slot of the run. Slots start at 0, so a time when the process was
    // not listed draws as zero, not as a gap.
    std::vector<float> spark;
};

// Per-snapshot sums of per-item sections (a snapshot's disks may span lines).
struct snap_sum {
    // Indexed by snapshot number. NaN marks a snapshot without values, which keeps a gap apart
    // from a real total of 0. Snapshots count from 1, so readers start at index 1.
    std::vector<double> v;
    void add(long snap, double x)
    {
        if (std::isnan(x))
            return;
        // snap becomes the index, so it must not be negative. New places are filled with NaN, and
        // skipped snapshots therefore stay gaps.
        if ((size_t)snap >= v.size())
            v.resize((size_t)snap + 1, NAN);
        // The first value has to replace the NaN, since NaN plus a number stays NaN.
        v[(size_t)snap] = std::isnan(v[(size_t)snap]) ? x : v[(size_t)snap] + x;
    }
};

// What a section's lines feed besides their own columns, worked out once.
struct section_role {
    // Set once the role is worked out. role_of also compares the size of busy_part with the column
    // count, so a section that gains columns is worked out again.
    bool known = false;
    bool disk_read = false, disk_write = false, nfs = false, lpar = false, uarg = false,
         mem = false;
    bool await = false;   // a service time per I/O: 0.0 is written for an interval without I/O
    bool skip = false;    // recorded, but drawn nowhere: no buckets kept
    // Column positions within the section, -1 where the section has no such column. They index the
    // model's bycol, not the fields of a line.
    int pid = -1, command = -1, cpu = -1, resset = -1, pool_idle = -1;
    int memtotal = -1, memfree = -1, cached = -1, buffers = -1, swaptotal = -1, swapfree = -1;
    std::vector<char> busy_part;   // User%, Sys%, Wait%
};

// The columns of a section that have values, the highest score first.
template <class Score>
std::vector<std::pair<double, size_t>> ranked(const std::vector<buckets> &cols, size_t n, Score score)
{
    // Pairs of score and column index. Columns without values must stay out: their mean and peak
    // are NaN, and comparing NaNs breaks the ordering std::sort needs.
    std::vector<std::pair<double, size_t>> order;
    for (size_t c = 0; c < n && c < cols.size(); c++)
        if (cols[c].any())
            order.push_back({score(cols[c]), c});
    // Compares scores only, so columns with equal scores come out in no particular order.
    std::sort(order.begin(), order.end(), [](auto &a, auto &b) { return a.first > b.first; });
    return order;
}

// Everything gathered from the data lines. write_html sizes the members that are kept per section,
// read_data passes the model to take line by line, and the charts are then drawn from it.
struct model {
    long width = 1;    // snapshots per bucket
    // The recording's snapshots divided by width, rounded up, and at least 1.
    size_t nb = 0;
    size_t spark_n = 1;                       // points of a process's sparkline
    std::vector<std::vector<buckets>> cols;   // per section, per column
    // User%, Sys% and Wait% added up, for lines that have all three. A section without such lines
    // keeps an empty entry, and that is what the CPU charts test.
    std::vector<buckets> cpu_busy;            // per section (CPUnnn and CPU_ALL)
    snap_sum disk_read, disk_write;
    // The first three are initialised and filled together, so their stretches always match when
    // stacked. swap_used stays empty on a machine without swap.
    buckets mem_used, mem_cache, mem_free, swap_used;   // MB
    std::map<std::string, snap_sum> totals;   // NFS kinds
    snap_sum pool_idle;                       // LPAR pool_idle_time per snapshot
    std::map<std::pair<long, std::string>, process> procs;
    // Counts lines, not processes: a process that found no room adds one for each of its lines.
    long procs_dropped = 0;
    // Keyed by pid alone, so a later line for the same pid replaces the earlier one.
    std::map<long, std::pair<std::string, std::string>> uargs;   // pid -> command, args
    std::vector<std::string> last_lpar;       // by section column
    int lpar_section = -1;
    long last_lpar_snap = 0;
    std::vector<section_role> roles;
    // Set for recorded sections that keep no buckets too, so the page can still name them. Process
    // and UARG lines do not set it.
    std::vector<char> seen;                   // per section: data lines came
    // Per await section and column: buckets that had intervals without I/O.
    std::vector<std::vector<std::vector<char>>> idle;
    // Scratch space of take, kept here so that its memory is reused from line to line.
    std::vector<double> bycol;                // the line's values by section column
};

// Snapshots count from 1. With a width of 3, snapshots 1 to 3 go to bucket 0 and 4 to 6 to bucket
// 1. The result is not checked against nb: buckets::add does that, and code that indexes by itself
// must do the same.
size_t bucket_of(const model &m, long snap)
{
    return (size_t)((snap - 1) / m.width);
}

// Gives the first match, or -1 when the section has no column of that name.
int column_index(const rec_section &s, std::string_view name)
{
    for (size_t i = 0; i < s.columns.size(); i++)
        if (s.columns[i] == name)
            return (int)i;
    return -1;
}

// Sections with a chart of their own (or shown in one made for several).
bool drawn_section(const rec_section &s)
{
    // Keep this list in step with the charts in write_html. A tag listed here is passed over by
    // the charts for unknown sections, so without a chart of its own it would vanish from the
    // page.
    static const char *const drawn[] = {
        "CPU_ALL", "MEM", "HUGEPAGES", "VM", "PROC", "LPAR", "DISKBUSY", "DISKREAD",
        "DISKWRITE", "DISKXFER", "DGBUSY", "DGREAD", "DGWRITE", "DGXFER", "DGREADS",
        "DGWRITES", "DGREADSERV", "DGWRITESERV", "DGINFLIGHT", "NET", "NETPACKET", "JFSFILE",
        "TOP", "UARG", "PRESSURE", "MEMDETAIL", "VMRECLAIM", "DISKREADSERV", "DISKWRITESERV",
        "DISKQUEUE"};
    for (const char *t : drawn)
        if (s.tag == t)
            return true;
    // rfind with position 0 tests for a prefix. Per-CPU sections count as drawn through the CPU
    // heat map, apart from the CPUTICKS ones, and tags beginning with NFS share one chart.
    return (s.item == item_cpu && s.tag.rfind("CPUTICKS", 0) != 0) || s.tag.rfind("NFS", 0) == 0;
}

// Sections kelp writes that the page leaves to the metrics.
bool kelp_section(const rec_section &s)
{
    // Overlaps with drawn_section: a per-CPU section that is not CPUTICKS satisfies both. Callers
    // therefore have to rule out drawn sections as well before treating one as left to the
    // metrics.
    return s.item == item_cpu || s.item == item_disk || s.item == item_group ||
           s.tag == "CPUTICKS_ALL" || s.tag == "MEMZMS";
}

// Works out a section's role at its first line and hands back the stored one afterwards. The
// reference points into m.roles and holds only until a call for a higher section index makes that
// vector grow.
const section_role &role_of(model &m, size_t si, const rec_section &s)
{
    if (m.roles.size() <= si)
        m.roles.resize(si + 1);
    section_role &r = m.roles[si];
    if (r.known && r.busy_part.size() == s.columns.size())
        return r;
    r.known = true;
    r.disk_read = s.tag == "DISKREAD";
    r.disk_write = s.tag == "DISKWRITE";
    r.nfs = s.tag.rfind("NFS", 0) == 0;
    r.lpar = s.tag == "LPAR";
    r.uarg = s.tag == "UARG";
    r.mem = s.tag == "MEM";
    r.await = s.tag == "DISKREADSERV" || s.tag == "DISKWRITESERV";
    // Saves the memory of buckets that no chart would read. The data lines still mark the section
    // as seen.
    r.skip = kelp_section(s) && !drawn_section(s);
    r.busy_part.assign(s.columns.size(), 0);
    // The names are compared here once per section, so that take can work with column numbers on
    // every line.
    for (size_t c = 0; c < s.columns.size(); c++) {
        const std::string &n = s.columns[c];
        r.busy_part[c] = n == "User%" || n == "Sys%" || n == "Wait%";
        int ci = (int)c;
        if (n == "+PID")
            r.pid = ci;
        else if (n == "Command")
            r.command = ci;
        else if (n == "%CPU")
            r.cpu = ci;
        else if (n == "ResSet")
            r.resset = ci;
        else if (n == "pool_idle_time")
            r.pool_idle = ci;
        else if (r.mem && n == "memtotal")
            r.memtotal = ci;
        else if (r.mem && n == "memfree")
            r.memfree = ci;
        else if (r.mem && n == "cached")
            r.cached = ci;
        else if (r.mem && n == "buffers")
            r.buffers = ci;
        else if (r.mem && n == "swaptotal")
            r.swaptotal = ci;
        else if (r.mem && n == "swapfree")
            r.swapfree = ci;
    }
    return r;
}

// The callback read_data runs for each data line, with the model as ctx. Process lines go to the
// process table and UARG lines to the argument map, and both return early. Other lines go into the
// buckets of their section, and some of them also feed totals that several columns or lines share.
void take(void *ctx, const recording &, const rec_line &l)
{
    model &m = *(model *)ctx;
    const rec_section &s = *l.s;
    const rec_header &h = *l.h;
    auto &f = *l.fields;
    size_t si = (size_t)h.section;
    size_t b = bucket_of(m, l.snap);
    const section_role &r = role_of(m, si, s);
    std::vector<double> &v = m.bycol;
    // Starts from NaN so that columns this line does not carry read as missing, not as values left
    // over from the line before.
    v.assign(s.columns.size(), NAN);
    // A header may cover only part of the section's columns. Its cols list gives the section
    // column of each position: with cols {150, 151}, the line's first value goes to v[150].
    for (size_t c = 0; c < h.ncols; c++)
        v[h.cols[c]] = (*l.values)[c];
    // The text of a section column on this line, for columns such as Command that are not numbers.
    // It searches the header's list the other way round, and gives an empty view for column -1,
    // for a column the header lacks and for a line that is too short.
    auto field = [&](int col) {
        for (size_t c = 0; col >= 0 && c < h.ncols; c++)
            if ((int)h.cols[c] == col && (size_t)h.first_field + c < f.size())
                return f[(size_t)h.first_field + c];
        return std::string_view();
    };
    if (s.item == item_process) {
        double cpu = r.cpu >= 0 ? v[(size_t)r.cpu] : NAN;
        double mem = r.resset >= 0 ? v[(size_t)r.resset] : NAN;
        // The copy gives atol the terminating zero that a view into the line need not have. Empty
        // text yields pid 0.
        long pid = atol(std::string(field(r.pid)).c_str());
        auto key = std::make_pair(pid, std::string(field(r.command)));
        auto it = m.procs.find(key);
        if (it == m.procs.end()) {
            // A full table turns away new processes only; the ones already in it go on being
            // counted.
            if (m.procs.size() >= top_keys) {
                m.procs_dropped++;
                return;
            }
            process p;
            p.pid = pid;
            p.command = key.second;
            p.spark.assign(m.spark_n, 0);
            it = m.procs.emplace(key, std::move(p)).first;
        }
        process &p = it->second;
        // CPU and memory are tested apart, so a line that lacks one still counts for the other.
        if (!std::isnan(cpu)) {
            p.cpu_sum += cpu;
            p.cpu_peak = std::max(p.cpu_peak, cpu);
            // Scales the snapshot's place in the run to a sparkline slot. With 600 snapshots, a
            // width of 1 and 60 slots, snapshot 301 goes to 300 / 600 * 60 = slot 30. The slot is
            // checked below because a snapshot beyond the buckets would give one past the end.
            size_t sb = (size_t)((double)(l.snap - 1) / (double)(m.width * (long)m.nb) *
                                 (double)m.spark_n);
            if (sb < m.spark_n)
                p.spark[sb] = std::max(p.spark[sb], (float)cpu);
        }
        if (!std::isnan(mem))
            p.mem_peak = std::max(p.mem_peak, mem);
        p.samples++;
        return;
    }
    if (r.uarg) {
        // Fields 2, 3 and 4 are the pid, the command and the arguments. Once 20,000 pids are held,
        // nothing more is stored, not even for a pid already there.
        if (m.uargs.size() < 20000 && f.size() >= 5) {
            long pid = atol(std::string(f[2]).c_str());
            m.uargs[pid] = {std::string(f[3]), std::string(f[4])};
        }
        return;
    }
    // Must come before the return for skipped sections, or write_html would not list them as
    // recorded but not drawn.
    m.seen[si] = 1;
    if (r.skip)
        return;
    std::vector<buckets> &cb = m.cols[si];
    // Buckets are made when the first line of a section arrives, and added when the section has
    // gained columns since; earlier cells keep their data. Columns that are not numeric stay
    // empty, so adding to them has no effect.
    if (cb.size() < s.columns.size()) {
        size_t from = cb.size();
        cb.resize(s.columns.size());
        for (size_t c = from; c < s.columns.size(); c++)
            if (s.numeric[c])
                cb[c].init(m.nb);
    }
    double busy = 0;
    int parts = 0;
    double line_sum = 0;
    for (size_t c = 0; c < h.ncols; c++) {
        size_t col = h.cols[c];
        double x = v[col];
        if (std::isnan(x))
            continue;
        // A service time of 0 stands for an interval without I/O. For the intervals 0, 4, 0 and 8
        // the mean becomes 6 rather than 3. The bucket is only marked here; write_html puts a 0
        // into marked buckets that got no other value.
        if (r.await && x == 0) {
            // No I/O, no service time: kept out of the stretch's mean and range.
            auto &idle = m.idle[si];
            if (idle.size() < s.columns.size())
                idle.resize(s.columns.size());
            if (idle[col].empty())
                idle[col].assign(m.nb, 0);
            // Written by index, so it needs the range check that buckets::add makes for the other
            // values.
            if (b < m.nb)
                idle[col][b] = 1;
            continue;
        }
        cb[col].add(b, x);
        line_sum += x;
        if (r.busy_part[col]) {
            busy += x;
            parts++;
        }
        if (r.disk_read)
            m.disk_read.add(l.snap, x);
        else if (r.disk_write)
            m.disk_write.add(l.snap, x);
        else if (r.lpar && (int)col == r.pool_idle)
            m.pool_idle.add(l.snap, x);
    }
    // Only a line with all three parts gives a true busy share; a sum of one or two would look
    // like a quieter CPU. The test also keeps out sections that have no such columns.
    if (parts == 3) {
        if (m.cpu_busy[si].empty())
            m.cpu_busy[si].init(m.nb);
        m.cpu_busy[si].add(b, busy);
    }
    // One total per snapshot and per tag, over all columns with a value. A line with none still
    // adds 0.
    if (r.nfs)
        m.totals[s.tag].add(l.snap, line_sum);
    if (r.mem) {
        auto at = [&](int c) { return c >= 0 ? v[(size_t)c] : NAN; };
        double total = at(r.memtotal), free = at(r.memfree), cached = at(r.cached),
               buffers = at(r.buffers);
        // Buffers are optional and count as 0. Without the total, the free or the cached figure,
        // the line is left out of the memory chart.
        if (std::isnan(buffers))
            buffers = 0;
        if (!std::isnan(cached) && !std::isnan(free) && !std::isnan(total)) {
            if (m.mem_used.empty()) {
                m.mem_used.init(m.nb);
                m.mem_cache.init(m.nb);
                m.mem_free.init(m.nb);
            }
            // Limits the cache to what is not free, so that the three parts still stack up to the
            // total. With a total of 1000, free 300, cached 600 and buffers 200, the cache becomes
            // min(800, 700) = 700 and used becomes 0, which again makes 1000.
            double cache = std::min(cached + buffers, std::max(0.0, total - free));
            m.mem_used.add(b, std::max(0.0, total - free - cache));
            m.mem_cache.add(b, cache);
            m.mem_free.add(b, free);
        }
        double st = at(r.swaptotal), sf = at(r.swapfree);
        // With a swap total of 0 nothing is stored, and line_chart then leaves the swap chart out.
        if (!std::isnan(st) && !std::isnan(sf) && st > 0) {
            if (m.swap_used.empty())
                m.swap_used.init(m.nb);
            m.swap_used.add(b, std::max(0.0, st - sf));
        }
    }
    // Keeps the text of the latest LPAR line for the facts table at the top of the page. With >=,
    // the later of two lines of one snapshot wins, and a line from an earlier snapshot changes
    // nothing.
    if (r.lpar && l.snap >= m.last_lpar_snap) {
        m.last_lpar_snap = l.snap;
        // Columns this line does not carry become empty text, not what an older line had.
        m.last_lpar.assign(s.columns.size(), "");
        for (size_t c = 0; c < h.ncols && (size_t)h.first_field + c < f.size(); c++)
            m.last_lpar[h.cols[c]] = std::string(f[(size_t)h.first_field + c]);
        m.lpar_section = (int)si;
    }
}

// ---- JSON --------------------------------------------------------------------------

struct json {
    // The text built so far. key and sep decide about a comma from its last character: none after
    // an opening bracket or brace. Strings end in their closing quote, so a bracket inside a text
    // cannot mislead them.
    std::string s;
    void str(std::string_view v)
    {
        s += '"';
        // Read as unsigned so that the bytes of UTF-8 characters, 0x80 and above, do not compare
        // below 0x20. They pass through unchanged.
        for (unsigned char c : v) {
            switch (c) {
            case '"': s += "\\\""; break;
            case '\\': s += "\\\\"; break;
            case '\n': s += "\\n"; break;
            case '<': s += "\\u003c"; break;   // never "</script>" inside the page
            case '>': s += "\\u003e"; break;
            case '&': s += "\\u0026"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    snprintf(buf, sizeof buf, "\\u%04x", c);
                    s += buf;
                } else {
                    s += (char)c;
                }
            }
        }
        s += '"';
    }
    // JSON has no NaN or infinity, so both become null. Adding 0.0f turns a negative zero into 0.
    // With four digits 12345.6 is written as 1.235e+04, which is valid JSON, but times and pids
    // would lose digits here and are written with std::to_string.
    void num(double v)
    {
        if (std::isnan(v) || std::isinf(v)) {
            s += "null";
            return;
        }
        char buf[40];
        // Four significant digits are more than a chart shows, and keep the page small.
        auto r = std::to_chars(buf, buf + sizeof buf, (float)v + 0.0f, std::chars_format::general, 4);
        // to_chars writes no terminating zero, so the length comes from the pointer it returns.
        s.append(buf, (size_t)(r.ptr - buf));
    }
    // Writes the shortest form that reads back as the same double. The value must be finite,
    // because there is no null for NaN here as there is in num.
    void exact(double v)   // factors: every digit counts
    {
        char buf[40];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        s.append(buf, (size_t)(r.ptr - buf));
    }
    void key(const char *k)
    {
        if (!s.empty() && s.back() != '{' && s.back() != '[')
            s += ',';
        str(k);
        s += ':';
    }
    // For the elements of an array or an object in a list: call it before each element. After a
    // key it would put a comma behind the colon, so a value follows its key directly.
    void sep()
    {
        if (!s.empty() && s.back() != '{' && s.back() != '[')
            s += ',';
    }
    // Writes n elements whatever value returns, with null for NaN, so places in the array keep
    // matching the bucket numbers.
    template <class F> void array(size_t n, F value)
    {
        s += '[';
        for (size_t i = 0; i < n; i++) {
            if (i)
                s += ',';
            num(value(i));
        }
        s += ']';
    }
};

// One line of a chart: each point's mean, and its stretch's minimum and maximum
// when they differ anywhere.
void series_json(json &j, const std::string &name, const buckets &b, double scale, bool bands,
                 int decimals = -1)
{
    j.sep();
    j.s += '{';
    j.key("name");
    j.str(name);
    // With one value per bucket the minimum equals the maximum everywhere, and writing them would
    // only repeat the line twice.
    bool flat = true;
    for (size_t i = 0; i < b.size() && flat; i++)
        if (b.c[i].n && b.c[i].lo != b.c[i].hi)
            flat = false;
    // Values as recorded (shorter to write), with the factor to the chart's unit.
    if (scale != 1) {
        j.key("k");
        j.exact(scale);
    }
    // The key tells the reader of the data what follows: "m" is used exactly when the "lo" and
    // "hi" arrays are written too, and "v" stands alone.
    j.key(flat || !bands ? "v" : "m");
    // Means to the decimals the recording has, where it says: no made-up digits.
    double tens = decimals >= 0 ? std::pow(10.0, decimals) : 0;
    // An empty bucket gives NaN and so a null, which keeps gaps visible. With 2 decimals tens is
    // 100, and a mean of 1.23456 becomes 123 / 100 = 1.23. The minimum and maximum below are
    // recorded values and need no rounding.
    j.array(b.size(), [&](size_t i) {
        double mean = b.c[i].n ? b.c[i].sum / b.c[i].n : NAN;
        return tens > 0 ? std::round(mean * tens) / tens : mean;
    });
    if (!flat && bands) {
        j.key("lo");
        j.array(b.size(), [&](size_t i) { return b.c[i].n ? b.c[i].lo : NAN; });
        j.key("hi");
        j.array(b.size(), [&](size_t i) { return b.c[i].n ? b.c[i].hi : NAN; });
    }
    j.s += '}';
}

// Puts per-snapshot totals into buckets. The totals have to be complete first: adding the single
// disks' values straight to a bucket would give the mean of a disk, not of the sum over the disks.
// Gaps are NaN, which add ignores.
buckets bucket_snaps(const model &m, const snap_sum &ss)
{
    buckets b;
    b.init(m.nb);
    for (size_t sn = 1; sn < ss.v.size(); sn++)
        b.add(bucket_of(m, (long)sn), ss.v[sn]);
    return b;
}

// The array of charts as it grows. begin leaves an object open, the caller adds the keys its type
// needs, and end closes it; the two calls must come in pairs.
struct chart_out {
    json j;
    int count = 0;
    void begin(const char *type, const std::string &title, const std::string &unit)
    {
        j.sep();
        j.s += '{';
        j.key("type");
        j.str(type);
        j.key("title");
        j.str(title);
        j.key("unit");
        j.str(unit);
        count++;
    }
    void end() { j.s += '}'; }
};

struct line {
    std::string name;
    // Borrowed, so the buckets must stay where they are until line_chart returns. Null stands for
    // a column the recording lacks.
    const buckets *b;
    double scale = 1;
    bool means = false;   // no band, where another chart has the line's range
    int decimals = -1;    // of the recorded values, when means are to keep no more
};

// A time chart. Units are the page's: "%", "B", "B/s", "/s", "s", "s/s" or a word.
void line_chart(chart_out &co, const std::string &title, const std::string &unit,
                const std::vector<line> &lines, bool stack = false, const std::string &note = "",
                bool bands = true)
{
    // Drops lines without buckets or values and writes nothing when none is left. Callers can
    // therefore offer a chart without first checking that its columns exist.
    std::vector<const line *> have;
    for (auto &l : lines)
        if (l.b && l.b->any())
            have.push_back(&l);
    if (have.empty())
        return;
    co.begin("line", title, unit);
    if (stack) {
        co.j.key("stack");
        co.j.s += "true";
    }
    if (!note.empty()) {
        co.j.key("note");
        co.j.str(note);
    }
    co.j.key("series");
    co.j.s += '[';
    // A range is written only if the chart wants bands, is not stacked and the line is not marked
    // as means only.
    for (auto *l : have)
        series_json(co.j, l->name, *l->b, l->scale, bands && !stack && !l->means, l->decimals);
    co.j.s += ']';
    co.end();
}

// The buckets of a named column, or null when the column is missing, is not numeric or got no
// lines.
const buckets *col(const model &m, const recording &rec, const rec_section &s, const char *name)
{
    int c = column_index(s, name);
    // The section's index comes from its address, so s must be a reference into rec.sections; a
    // copy would give a meaningless index.
    size_t si = (size_t)(&s - rec.sections.data());
    if (c < 0 || m.cols[si].empty() || m.cols[si][(size_t)c].empty())
        return nullptr;
    return &m.cols[si][(size_t)c];
}

// The page's unit of a metric family.
std::string unit_code(const std::string &family)
{
    // Tests the end of the family name. The order of the tests below matters: "_bytes_per_second"
    // and "_seconds_per_second" also end in "_per_second", so they must come first or they would
    // be taken for a plain "/s".
    auto ends = [&](const char *u) {
        size_t n = strlen(u);
        return family.size() >= n && family.compare(family.size() - n, n, u) == 0;
    };
    if (ends("_bytes_per_second"))
        return "B/s";
    if (ends("_seconds_per_second"))
        return "s/s";
    if (ends("_per_second"))
        return "/s";
    if (ends("_bytes"))
        return "B";
    if (ends("_percent"))
        return "%";
    if (ends("_seconds"))
        return "s";
    return "";
}

// A heat map: rows of buckets merged into heat columns, cell = peak, 0..63.
void heat_chart(chart_out &co, const model &m, const std::string &title,
                const std::vector<std::string> &names, const std::vector<const buckets *> &rows,
                double top, const std::string &note)
{
    // names and rows run in parallel, one name per row. With no rows the chart is left out.
    if (rows.empty())
        return;
    size_t hc = std::min(heat_columns, m.nb);
    co.begin("heat", title, "%");
    co.j.key("note");
    co.j.str(note);
    co.j.key("max");
    co.j.num(top);
    co.j.key("rows");
    co.j.s += '[';
    for (auto &n : names) {
        co.j.sep();
        co.j.str(n);
    }
    co.j.s += ']';
    co.j.key("cols");
    co.j.num((double)hc);
    // Heat column k covers buckets [k*nb/hc, (k+1)*nb/hc).
    co.j.key("cells");
    // One character per cell, row after row without a separator, so column k of row r is found at
    // r * hc + k. With 1,000 buckets and 500 columns, column k holds the peak of buckets 2k and 2k
    // + 1.
    std::string cells;
    static const char alphabet[] =
        "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_-";
    for (const buckets *b : rows) {
        for (size_t k = 0; k < hc; k++) {
            size_t from = k * m.nb / hc, to = (k + 1) * m.nb / hc;
            double p = NAN;
            for (size_t i = from; i < to; i++)
                if (b->c[i].n && !(b->c[i].hi <= p))
                    p = b->c[i].hi;
            // The dot is not in the alphabet, which keeps "no data" apart from a level of 0.
            if (std::isnan(p)) {
                cells += '.';
                continue;
            }
            // Rounds to the nearest of 64 levels. With a top of 100, a peak of 50 gives 0.5 * 63 +
            // 0.5 = 32, the letter w. The clamp keeps a value outside 0..top from indexing past
            // the alphabet.
            int level = (int)(std::clamp(p / top, 0.0, 1.0) * 63.0 + 0.5);
            cells += alphabet[level];
        }
    }
    co.j.str(cells);
    co.end();
}

// Makes recorded text fit for element content and double-quoted attributes. Text that goes into
// the page's JSON takes json::str instead.
std::string html_escape(std::string_view v)
{
    std::string out;
    for (char c : v) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Prints the seconds without any time zone shift, so the page reads the same wherever it is made:
// 0 gives 01-JAN-1970 00:00:00. INT64_MIN stands for an unknown time.
std::string format_wall(int64_t w)
{
    if (w == INT64_MIN)
        return "?";
    static const char *const mon[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                        "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    time_t t = (time_t)w;
    struct tm tm;
    gmtime_r(&t, &tm);
    char buf[64];
    snprintf(buf, sizeof buf, "%02d-%s-%04d %02d:%02d:%02d", tm.tm_mday, mon[tm.tm_mon],
             tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

// Finds the key, then the next colon, skips blanks and takes the text up to a space or a double
// quote. From "timebase : 512000000" it returns 512000000. Empty when the key or the colon is
// missing.
std::string first_word_after(const std::string &text, const char *key)
{
    size_t at = text.find(key);
    if (at == std::string::npos)
        return "";
    at = text.find(':', at);
    if (at == std::string::npos)
        return "";
    at++;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        at++;
    size_t end = at;
    while (end < text.size() && text[end] != '"' && text[end] != ' ')
        end++;
    return text.substr(at, end - at);
}

// The first section with exactly this tag, or -1. Callers must test for -1 before using it as an
// index.
int section_index(const recording &rec, const char *tag)
{
    for (size_t i = 0; i < rec.sections.size(); i++)
        if (rec.sections[i].tag == tag)
            return (int)i;
    return -1;
}

}   // namespace

// Sizes the model, reads the data once through take, turns the model into chart JSON and then
// writes the page from top to bottom. A failure while reading the data returns before anything is
// written to out.
bool write_html(recording *rec, FILE *out, std::string *err)
{
    model m;
    // At least 1, so that an empty recording still has one bucket and the divisions by the bucket
    // count hold.
    long snaps = std::max(rec->max_snap, 1L);
    // Both divisions round up. 2,500 snapshots give a width of 3499 / 1000 = 3 and then 2502 / 3 =
    // 834 buckets.
    m.width = (snaps + max_buckets - 1) / max_buckets;
    m.nb = (size_t)((snaps + m.width - 1) / m.width);
    m.spark_n = std::min((size_t)spark_points, m.nb);
    // take indexes these by section number without growing them, so they must have their full size
    // before the data is read.
    m.cols.resize(rec->sections.size());
    m.cpu_busy.resize(rec->sections.size());
    m.seen.assign(rec->sections.size(), 0);
    m.idle.resize(rec->sections.size());
    if (!read_data(rec, take, &m, true, err))
        return false;
    // A stretch with no I/O at all has a service time of 0, as the recording says.
    for (size_t si = 0; si < m.idle.size(); si++)
        for (size_t c = 0; c < m.idle[si].size() && c < m.cols[si].size(); c++)
            for (size_t b = 0; b < m.idle[si][c].size(); b++)
                if (m.idle[si][c][b] && !m.cols[si][c].c[b].n)
                    m.cols[si][c].add(b, 0.0);

    // Bucket times: the earliest snapshot time in each bucket.
    std::vector<int64_t> bt(m.nb, INT64_MIN);
    // A bucket in which no snapshot has a known time keeps INT64_MIN, which is written as null
    // later.
    for (long sn = 1; sn <= rec->max_snap; sn++) {
        int64_t t = rec->time_of(sn);
        size_t b = bucket_of(m, sn);
        if (t != INT64_MIN && b < m.nb && (bt[b] == INT64_MIN || t < bt[b]))
            bt[b] = t;
    }
    // The lowest and highest known time, so the order of the entries does not matter. Both stay
    // INT64_MIN when no time is known.
    int64_t first = INT64_MIN, last = INT64_MIN;
    for (size_t s = 1; s < rec->wall.size(); s++)
        if (rec->wall[s] != INT64_MIN) {
            if (first == INT64_MIN || rec->wall[s] < first)
                first = rec->wall[s];
            if (last == INT64_MIN || rec->wall[s] > last)
                last = rec->wall[s];
        }
    // Becomes 0 when the header has no interval. The uses below test for that before they rely on
    // it.
    double interval = atof(rec->aaa_value("interval").c_str());

    chart_out co;
    // The opening bracket makes sep leave out the comma before the first chart. The matching
    // bracket is added after the last chart.
    co.j.s = "[";
    std::vector<std::string> also;   // recorded but not drawn on their own

    // CPU
    for (size_t i = 0; i < rec->sections.size(); i++) {
        const rec_section &s = rec->sections[i];
        if (s.tag != "CPU_ALL" || m.cols[i].empty())
            continue;
        line_chart(co, "CPU use, all CPUs (CPU_ALL)", "%",
                   {{"User%", col(m, *rec, s, "User%")},
                    {"Sys%", col(m, *rec, s, "Sys%")},
                    {"Wait%", col(m, *rec, s, "Wait%")}},
                   true);
        // The stacked chart above cannot show ranges. This one adds them, but only when a point
        // covers several snapshots; otherwise the range would be the value itself.
        if (m.width > 1 && !m.cpu_busy[i].empty())
            line_chart(co, "CPU busy, all CPUs: the mean of each point and its range", "%",
                       {{"Busy%", &m.cpu_busy[i]}});
        // A number of CPUs that stays the same is not worth a chart, so only a changing one is
        // drawn.
        const buckets *n = col(m, *rec, s, "CPUs");
        if (n && n->varies())
            line_chart(co, "CPUs online (CPU_ALL)", "CPUs", {{"CPUs", n}});
    }
    {
        // The CPU number comes first in the pair so that sorting puts the rows in CPU order.
        std::vector<std::pair<int, size_t>> cpu;   // CPU number, section
        // rfind gives 0 for a tag that begins with CPUTICKS, which makes the condition false and
        // leaves those sections out.
        for (size_t i = 0; i < rec->sections.size(); i++)
            if (rec->sections[i].item == item_cpu && rec->sections[i].tag.rfind("CPUTICKS", 0) &&
                !m.cpu_busy[i].empty())
                cpu.push_back({rec->sections[i].cpu, i});
        std::sort(cpu.begin(), cpu.end());
        // CPUs per row, rounded up: 600 CPUs give 855 / 256 = 3 per row and so 200 rows. Without
        // CPUs it is 0, no rows are made and heat_chart writes nothing.
        size_t band = (cpu.size() + heat_rows - 1) / heat_rows;
        std::vector<buckets> banded;
        std::vector<std::string> names;
        for (size_t at = 0; band && at < cpu.size(); at += band) {
            size_t to = std::min(cpu.size(), at + band);
            buckets b;
            b.init(m.nb);
            for (size_t k = at; k < to; k++) {
                const buckets &c = m.cpu_busy[cpu[k].second];
                // Takes the highest value of each CPU, so one saturated CPU still shows in a row
                // it shares with idle ones. heat_chart reads only the maximum, so the other
                // members of these buckets carry no meaning.
                for (size_t x = 0; x < m.nb; x++)
                    if (c.c[x].n)
                        b.add(x, c.c[x].hi);
            }
            banded.push_back(std::move(b));
            names.push_back(band == 1 ? "CPU " + std::to_string(cpu[at].first)
                                      : "CPU " + std::to_string(cpu[at].first) + "-" +
                                            std::to_string(cpu[to - 1].first));
        }
        // The pointers are taken after the loop above, because a growing banded would move its
        // elements.
        std::vector<const buckets *> rows;
        for (auto &b : banded)
            rows.push_back(&b);
        heat_chart(co, m, "Busy per CPU (user + system + wait)", names, rows, 100.0,
                   band > 1 ? "each row is the busiest of " + std::to_string(band) + " CPUs" : "");
    }

    // Pressure stall: the time lost waiting for each resource.
    if (int si = section_index(*rec, "PRESSURE"); si >= 0 && !m.cols[(size_t)si].empty()) {
        const rec_section &s = rec->sections[(size_t)si];
        line_chart(co, "Pressure stall, some: share of time in which some tasks waited (PRESSURE)",
                   "%",
                   {{"cpu", col(m, *rec, s, "cpu_some"), 1, false, 2},
                    {"memory", col(m, *rec, s, "memory_some"), 1, false, 2},
                    {"io", col(m, *rec, s, "io_some"), 1, false, 2}},
                   false, "from the kernel's stall totals over each interval");
        line_chart(co,
                   "Pressure stall, full: share of time in which every non-idle task waited "
                   "(PRESSURE)",
                   "%",
                   {{"cpu", col(m, *rec, s, "cpu_full"), 1, false, 2},
                    {"memory", col(m, *rec, s, "memory_full"), 1, false, 2},
                    {"io", col(m, *rec, s, "io_full"), 1, false, 2},
                    {"irq", col(m, *rec, s, "irq_full"), 1, false, 2}});
    }

    // Memory, paging, kernel and partition, in that order whatever the file's.
    line_chart(co, "Memory (MEM): in use, page cache and buffers, free; the top is the total", "B",
               {{"used", &m.mem_used, mb}, {"cache and buffers", &m.mem_cache, mb},
                {"free", &m.mem_free, mb}},
               true);
    if (int si = section_index(*rec, "MEMDETAIL"); si >= 0 && !m.cols[(size_t)si].empty()) {
        const rec_section &s = rec->sections[(size_t)si];
        int mi = section_index(*rec, "MEM");
        const buckets *free = mi >= 0 ? col(m, *rec, rec->sections[(size_t)mi], "memfree") : nullptr;
        // Free has its range in the chart above.
        line_chart(co, "Memory available without swapping (MEMDETAIL MemAvailable), and free (MEM)",
                   "B",
                   {{"available", col(m, *rec, s, "MemAvailable"), mb},
                    {"free", free, mb, true}},
                   false, "MEMDETAIL's other keys are in --openmetrics");
    }
    line_chart(co, "Swap in use (MEM swaptotal - swapfree)", "B", {{"swap used", &m.swap_used, mb}});
    std::vector<size_t> middle;
    for (const char *tag : {"HUGEPAGES", "VM", "VMRECLAIM", "PROC", "LPAR"})
        for (size_t i = 0; i < rec->sections.size(); i++)
            if (rec->sections[i].tag == tag && !m.cols[i].empty())
                middle.push_back(i);
    for (size_t i : middle) {
        const rec_section &s = rec->sections[i];
        if (s.tag == "HUGEPAGES") {
            line_chart(co, "Huge pages (HUGEPAGES)", "pages",
                       {{"HugeTotal", col(m, *rec, s, "HugeTotal")},
                        {"HugeFree", col(m, *rec, s, "HugeFree")}});
        } else if (s.tag == "VM") {
            line_chart(co, "Paging and swapping (VM)", "/s",
                       {{"pgpgin", col(m, *rec, s, "pgpgin")},
                        {"pgpgout", col(m, *rec, s, "pgpgout")},
                        {"pswpin", col(m, *rec, s, "pswpin")},
                        {"pswpout", col(m, *rec, s, "pswpout")}});
        } else if (s.tag == "VMRECLAIM") {
            // Counters the recording lacks give null pointers here, and line_chart drops those
            // lines.
            std::vector<line> pages, stalls, refaults;
            for (const char *name :
                 {"pgscan_kswapd", "pgscan_direct", "pgsteal_kswapd", "pgsteal_direct", "pgrefill"})
                pages.push_back({name, col(m, *rec, s, name)});
            for (const char *name : {"allocstall", "compact_stall", "oom_kill"})
                stalls.push_back({name, col(m, *rec, s, name)});
            for (const char *name : {"workingset_refault_anon", "workingset_refault_file"})
                refaults.push_back({name, col(m, *rec, s, name)});
            line_chart(co, "Reclaim: pages scanned and reclaimed per second (VMRECLAIM)", "/s", pages);
            line_chart(co, "Reclaim and compaction stalls, OOM kills (VMRECLAIM)", "/s", stalls);
            line_chart(co, "Working-set refaults: pages back soon after reclaim (VMRECLAIM)", "/s",
                       refaults);
        } else if (s.tag == "PROC") {
            line_chart(co, "Run queue (PROC)", "processes",
                       {{"Runnable", col(m, *rec, s, "Runnable")},
                        {"Blocked", col(m, *rec, s, "Blocked")}});
            line_chart(co, "Context switches and forks (PROC)", "/s",
                       {{"pswitch", col(m, *rec, s, "pswitch")},
                        {"fork", col(m, *rec, s, "fork")}});
        } else if (s.tag == "LPAR") {
            line_chart(co, "Partition CPU (LPAR)", "CPUs",
                       {{"PhysicalCPU", col(m, *rec, s, "PhysicalCPU")},
                        {"entitlement", col(m, *rec, s, "partition_entitled_capacity")},
                        {"virtual processors", col(m, *rec, s, "partition_active_processors")}});
        }
    }
    // Pool idle: the change of the cumulative counter, in CPUs when the
    // timebase is known from the configuration capture.
    {
        const snap_sum &pi = m.pool_idle;
        double timebase = 0;
        // The first capture line with a positive timebase wins; lines that mention the word
        // without a usable number are passed over.
        for (auto &b : rec->bbbp)
            if (b.find("timebase") != std::string::npos) {
                timebase = atof(first_word_after(b, "timebase").c_str());
                if (timebase > 0)
                    break;
            }
        buckets b;
        b.init(m.nb);
        // 0 means that no reading has come yet, which works because snapshots count from 1. The
        // first reading only serves as the base of the first difference.
        long prev = 0;
        for (size_t sn = 1; sn < pi.v.size(); sn++) {
            if (std::isnan(pi.v[sn]))
                continue;
            if (prev) {
                int64_t t0 = rec->epoch_of(prev), t1 = rec->epoch_of((long)sn);
                // The real time between the two readings, which may lie several snapshots apart.
                // The nominal interval steps in when a time is unknown or the clock did not move
                // forward.
                double secs = t0 != INT64_MIN && t1 != INT64_MIN && t1 > t0 ? (double)(t1 - t0)
                                                                             : interval;
                // A negative difference means the counter started anew, and that step is left out.
                // With a timebase of 512,000,000, an increase of 10,240,000,000 in 10 seconds is
                // 20 / 10 = 2 CPUs idle.
                double d = pi.v[sn] - pi.v[(size_t)prev];
                if (secs > 0 && d >= 0)
                    b.add(bucket_of(m, (long)sn), timebase > 0 ? d / timebase / secs : d / secs);
            }
            // Moves on even after a step that was left out, so the next difference starts from the
            // new reading.
            prev = (long)sn;
        }
        line_chart(co, "Shared pool idle (LPAR pool_idle_time)",
                   timebase > 0 ? "CPUs" : "ticks per second", {{"pool idle", &b}});
    }

    // Disks
    int busy_si = section_index(*rec, "DISKBUSY");
    if (busy_si >= 0 && !m.cols[(size_t)busy_si].empty()) {
        size_t i = (size_t)busy_si;
        const rec_section &s = rec->sections[i];
        // Ranks by peak, with the mean to separate equal peaks: at a peak of 100, a mean of 40
        // scores 100,000,040 and a mean of 10 scores 100,000,010.
        auto order = ranked(m.cols[i], s.columns.size(),
                            [](const buckets &b) { return b.peak() * 1e6 + b.mean(); });
        std::vector<std::string> names;
        std::vector<const buckets *> rows;
        for (size_t k = 0; k < order.size() && k < disk_rows; k++) {
            names.push_back(metric_for(*rec, s, order[k].second).label_value);
            rows.push_back(&m.cols[i][order[k].second]);
        }
        std::string note;
        // order[disk_rows] is the first disk not shown. The list is sorted by peak, so its peak
        // bounds those of the disks after it.
        if (order.size() > disk_rows)
            note = "the " + std::to_string(disk_rows) + " busiest of " +
                   std::to_string(order.size()) + " disks, busiest first; the others peak at " +
                   std::to_string((int)(m.cols[i][order[disk_rows].second].peak() + 0.5)) +
                   "% or less";
        else
            note = "busiest first";
        heat_chart(co, m, "Disk busy (DISKBUSY)", names, rows, 100.0, note);
    }
    {
        // Local copies that the chart points to, so they must live until line_chart returns. The
        // factor 1024 takes the recorded figures to the chart's bytes.
        buckets r = bucket_snaps(m, m.disk_read), w = bucket_snaps(m, m.disk_write);
        line_chart(co, "Disk total read and write (DISKREAD, DISKWRITE)", "B/s",
                   {{"read", &r, 1024}, {"write", &w, 1024}});
    }
    // The busiest disks one by one: read plus write, and transfers.
    int read_si = section_index(*rec, "DISKREAD"), write_si = section_index(*rec, "DISKWRITE"),
        xfer_si = section_index(*rec, "DISKXFER");
    if (read_si >= 0 && write_si >= 0 && !m.cols[(size_t)read_si].empty() &&
        !m.cols[(size_t)write_si].empty()) {
        const rec_section &rs = rec->sections[(size_t)read_si];
        const rec_section &ws = rec->sections[(size_t)write_si];
        std::vector<buckets> sums;
        std::vector<std::pair<double, std::string>> order;
        // Read and write columns are matched by disk name, not by position, since the two sections
        // need not list the disks alike. emplace keeps the first column if a name comes twice.
        std::map<std::string, size_t> write_col;
        for (size_t c = 0; c < ws.columns.size(); c++)
            write_col.emplace(metric_for(*rec, ws, c).label_value, c);
        for (size_t c = 0; c < rs.columns.size(); c++) {
            std::string name = metric_for(*rec, rs, c).label_value;
            auto wc = write_col.find(name);
            const buckets &rb = m.cols[(size_t)read_si][c];
            if (wc == write_col.end() || rb.empty())
                continue;
            const buckets &wb = m.cols[(size_t)write_si][wc->second];
            buckets sum;
            sum.init(m.nb);
            for (size_t x = 0; x < m.nb; x++) {
                const bucket &a = rb.c[x], &b = wb.c[x];
                // A point without a read or a write value stays a gap. With just one of them, the
                // other counts as 0.
                if (!a.n && !b.n)
                    continue;
                // The mean of read plus write is the sum of the means.
                double v = (a.n ? a.sum / a.n : 0) + (b.n ? b.sum / b.n : 0);
                sum.add(x, v);
            }
            // sum holds one value per point, so here the points weigh the same whatever number of
            // snapshots they cover.
            double mean = sum.mean();
            if (!std::isnan(mean)) {
                order.push_back({mean, name});
                sums.push_back(std::move(sum));
            }
        }
        // Sorts positions instead of the data: order and sums stay in step with each other, and
        // the buckets need not be moved.
        std::vector<size_t> idx(order.size());
        for (size_t k = 0; k < idx.size(); k++)
            idx[k] = k;
        std::sort(idx.begin(), idx.end(), [&](size_t a, size_t b) { return order[a].first > order[b].first; });
        std::vector<line> lines;
        // sums no longer grows from here on, so pointers to its elements stay valid.
        for (size_t k = 0; k < idx.size() && k < busiest_disks; k++)
            lines.push_back({order[idx[k]].second, &sums[idx[k]], 1024});
        line_chart(co, "Read and write of the busiest disks (DISKREAD + DISKWRITE)", "B/s", lines,
                   false,
                   idx.size() > busiest_disks ? "the " + std::to_string(busiest_disks) + " of " +
                                                    std::to_string(idx.size()) +
                                                    " disks that moved the most data"
                                              : "");
    }
    if (xfer_si >= 0 && !m.cols[(size_t)xfer_si].empty()) {
        size_t i = (size_t)xfer_si;
        const rec_section &s = rec->sections[i];
        auto order = ranked(m.cols[i], s.columns.size(), [](const buckets &b) { return b.mean(); });
        std::vector<line> lines;
        for (size_t k = 0; k < order.size() && k < busiest_disks; k++)
            lines.push_back({metric_for(*rec, s, order[k].second).label_value, &m.cols[i][order[k].second]});
        // Means only: the busy map above has the peaks.
        line_chart(co, "Transfers of the busiest disks (DISKXFER)", "/s", lines, false,
                   order.size() > busiest_disks ? "the " + std::to_string(busiest_disks) + " of " +
                                                      std::to_string(order.size()) +
                                                      " disks with the most transfers"
                                                : "",
                   false);
    }
    // Service time and queue of the busiest disks (with -D): the same disks
    // in each chart, by their mean busy share or else their transfers.
    {
        // Falls back to the transfers when there are no busy figures. The result can still be -1,
        // which is tested before it is used.
        int rank_si = busy_si >= 0 && !m.cols[(size_t)busy_si].empty() ? busy_si : xfer_si;
        const char *rank_tag = rank_si == busy_si ? "DISKBUSY" : "DISKXFER";
        static const struct {
            const char *tag, *title, *unit;
            double scale;
        } kinds[] = {
            {"DISKREADSERV", "Read service time per I/O of the busiest disks (DISKREADSERV)", "s",
             0.001},
            {"DISKWRITESERV", "Write service time per I/O of the busiest disks (DISKWRITESERV)", "s",
             0.001},
            {"DISKQUEUE", "Average queue length of the busiest disks (DISKQUEUE)", "requests", 1},
        };
        // Per kind: the column of each disk name.
        std::vector<std::map<std::string, size_t>> at(std::size(kinds));
        // The disks with a value in at least one of the three sections. Only these are ranked, so
        // a busy disk without such figures does not take up one of the eight places.
        std::map<std::string, char> named;
        for (size_t k = 0; k < std::size(kinds); k++) {
            int si = section_index(*rec, kinds[k].tag);
            if (si < 0 || m.cols[(size_t)si].empty())
                continue;
            const rec_section &s = rec->sections[(size_t)si];
            for (size_t c = 0; c < s.columns.size(); c++)
                if (c < m.cols[(size_t)si].size() && m.cols[(size_t)si][c].any()) {
                    std::string name = metric_for(*rec, s, c).label_value;
                    at[k].emplace(name, c);
                    named[name] = 1;
                }
        }
        std::vector<std::pair<double, std::string>> order;
        if (rank_si >= 0 && !m.cols[(size_t)rank_si].empty()) {
            const rec_section &s = rec->sections[(size_t)rank_si];
            for (size_t c = 0; c < s.columns.size(); c++) {
                std::string name = metric_for(*rec, s, c).label_value;
                if (named.count(name) && m.cols[(size_t)rank_si][c].any())
                    order.push_back({m.cols[(size_t)rank_si][c].mean(), name});
            }
        } else {
            // Without a ranking all disks score 0, and the stable sort below leaves them in the
            // map's order, by name.
            for (auto &kv : named)
                order.push_back({0.0, kv.first});
        }
        std::stable_sort(order.begin(), order.end(),
                         [](auto &a, auto &b) { return a.first > b.first; });
        std::string note = order.size() > busiest_disks
                               ? "the " + std::to_string(busiest_disks) + " busiest of " +
                                     std::to_string(order.size()) + " disks (" + rank_tag + ")"
                               : "";
        for (size_t k = 0; k < std::size(kinds); k++) {
            // May be -1, but then the map of this kind is empty, so no line below uses it as an
            // index.
            int si = section_index(*rec, kinds[k].tag);
            std::vector<line> lines;
            for (size_t d = 0; d < order.size() && d < busiest_disks; d++) {
                auto c = at[k].find(order[d].second);
                if (c != at[k].end())
                    lines.push_back({c->first, &m.cols[(size_t)si][c->second], kinds[k].scale,
                                     false, 2});
            }
            // The added sentence is for the first two kinds, the service times, so it depends on
            // the order of the table above.
            std::string n = note;
            if (k < 2)
                n += std::string(n.empty() ? "" : "; ") +
                     "each point is the mean of the intervals with I/O";
            // Means only, as for the transfers: the busy map has the peaks.
            line_chart(co, kinds[k].title, kinds[k].unit, lines, false, n, false);
        }
    }
    {
        static const struct {
            const char *tag, *title, *unit;
            double scale;
        } groups[] = {
            {"DGBUSY", "Disk group busy (DGBUSY)", "%", 1},
            {"DGREAD", "Disk group read (DGREAD)", "B/s", 1024},
            {"DGWRITE", "Disk group write (DGWRITE)", "B/s", 1024},
            {"DGXFER", "Disk group transfers (DGXFER)", "/s", 1},
            {"DGREADS", "Disk group reads (DGREADS)", "/s", 1},
            {"DGWRITES", "Disk group writes (DGWRITES)", "/s", 1},
            {"DGINFLIGHT", "Disk group I/O requests in flight (DGINFLIGHT)", "requests", 1},
        };
        for (auto &g : groups) {
            int i = section_index(*rec, g.tag);
            if (i < 0 || m.cols[(size_t)i].empty())
                continue;
            const rec_section &s = rec->sections[(size_t)i];
            std::vector<line> lines;
            // The first 16 groups in the recording's own order, not the busiest.
            for (size_t c = 0; c < s.columns.size() && c < 16; c++)
                lines.push_back({metric_for(*rec, s, c).label_value, &m.cols[(size_t)i][c], g.scale});
            line_chart(co, g.title, g.unit, lines);
        }
        // Service time of one I/O: the time the group's reads (writes) took per
        // second over the reads (writes) per second.
        for (auto kind : {std::make_pair("DGREADSERV", "DGREADS"), std::make_pair("DGWRITESERV", "DGWRITES")}) {
            int si = section_index(*rec, kind.first), ni = section_index(*rec, kind.second);
            if (si < 0 || ni < 0 || m.cols[(size_t)si].empty() || m.cols[(size_t)ni].empty())
                continue;
            const rec_section &ss = rec->sections[(size_t)si], &ns = rec->sections[(size_t)ni];
            // Given its full size before the loop, because the lines keep pointers to its
            // elements.
            std::vector<buckets> per(std::min(ss.columns.size(), (size_t)16));
            std::vector<line> lines;
            for (size_t c = 0; c < per.size(); c++) {
                // The same group can sit in another column of the second section, so it is looked
                // up by name. A group missing there gets no line.
                int nc = column_index(ns, ss.columns[c]);
                if (nc < 0)
                    continue;
                const buckets &t = m.cols[(size_t)si][c], &n = m.cols[(size_t)ni][(size_t)nc];
                per[c].init(m.nb);
                // Divides the sums over a point, so busy intervals weigh more. Times of 50 and 10
                // over 10 and 5 operations give 60 / 15 = 4 ms, written as 0.004 s, where the mean
                // of the two ratios would be 3.5 ms. Points without operations stay gaps, which
                // also avoids dividing by 0.
                for (size_t x = 0; x < m.nb; x++)
                    if (t.c[x].n && n.c[x].n && n.c[x].sum > 0)
                        per[c].add(x, t.c[x].sum / n.c[x].sum * 0.001);   // ms per I/O, as seconds
                lines.push_back({metric_for(*rec, ss, c).label_value, &per[c]});
            }
            line_chart(co,
                       std::string("Disk group ") + (kind.first[2] == 'R' ? "read" : "write") +
                           " service time per I/O (" + kind.first + " / " + kind.second + ")",
                       "s", lines);
        }
    }

    // Network, NFS, file systems
    for (const char *tag : {"NET", "NETPACKET"}) {
        int si = section_index(*rec, tag);
        if (si < 0 || m.cols[(size_t)si].empty())
            continue;
        size_t i = (size_t)si;
        const rec_section &s = rec->sections[i];
        auto order = ranked(m.cols[i], s.columns.size(), [](const buckets &b) { return b.mean(); });
        std::vector<line> lines;
        for (size_t k = 0; k < order.size() && k < 16; k++) {
            metric_column mc = metric_for(*rec, s, order[k].second);
            // The direction is taken from the metric's family name: without "_read_" in it the
            // column counts as a write.
            std::string dir = mc.family.find("_read_") != std::string::npos ? " read" : " write";
            // A column without a label value goes by its recorded name. The scale takes the
            // recorded value to the metric's unit.
            lines.push_back({mc.label_value.empty() ? s.columns[order[k].second] : mc.label_value + dir,
                             &m.cols[i][order[k].second], mc.scale});
        }
        bool net = s.tag == "NET";
        line_chart(co, net ? "Network read and write per interface (NET)"
                           : "Network packets per interface (NETPACKET)",
                   net ? "B/s" : "/s", lines, false,
                   order.size() > 16 ? "the 16 busiest of " + std::to_string(order.size()) : "");
    }
    {
        // Filled completely before the lines are made, since they point into it and a growing
        // vector would move its elements.
        std::vector<buckets> nfs;
        std::vector<std::string> names;
        for (auto &kv : m.totals) {
            nfs.push_back(bucket_snaps(m, kv.second));
            names.push_back(kv.first);
        }
        std::vector<line> lines;
        for (size_t k = 0; k < nfs.size(); k++)
            lines.push_back({names[k], &nfs[k]});
        line_chart(co, "NFS operations per version (NFS*)", "/s", lines);
    }
    for (size_t i = 0; i < rec->sections.size(); i++) {
        const rec_section &s = rec->sections[i];
        if (s.tag != "JFSFILE" || m.cols[i].empty())
            continue;
        std::vector<std::pair<double, size_t>> order;
        size_t end = 0;   // the last point with any file system's value
        // Looks backwards through each column, but only down to the latest point found so far, so
        // end finishes at the highest. Measuring against this point instead of the last bucket
        // keeps file systems from being marked as gone merely because the recording's last points
        // have no JFSFILE values.
        for (size_t c = 0; c < s.columns.size(); c++)
            for (size_t x = m.cols[i][c].size(); x-- > end;)
                if (m.cols[i][c].c[x].n) {
                    end = x;
                    break;
                }
        for (size_t c = 0; c < s.columns.size(); c++) {
            double latest = m.cols[i][c].empty() ? NAN : m.cols[i][c].latest();
            if (!std::isnan(latest))
                order.push_back({latest, c});
        }
        if (order.empty())
            continue;
        std::sort(order.begin(), order.end(), [](auto &a, auto &b) { return a.first > b.first; });
        co.begin("bars", "File systems, percent used (JFSFILE)", "%");
        co.j.key("rows");
        co.j.s += '[';
        for (size_t k = 0; k < order.size() && k < 200; k++) {
            co.j.sep();
            // A row is a plain array: name, latest value, peak and a flag that is 1 when the file
            // system has no value at the end point. The drawing script goes by position, so both
            // sides must change together.
            co.j.s += '[';
            co.j.str(metric_for(*rec, s, order[k].second).label_value);
            co.j.s += ',';
            co.j.num(order[k].first);
            co.j.s += ',';
            const buckets &b = m.cols[i][order[k].second];
            co.j.num(b.peak());
            co.j.s += ',';
            co.j.s += b.c[end].n ? "0" : "1";   // not there at the end (unmounted)
            co.j.s += ']';
        }
        co.j.s += ']';
        co.end();
    }

    // Top processes
    if (!m.procs.empty()) {
        // Pointers into the map, which does not change from here on. Sorting them leaves the
        // processes in place.
        std::vector<const process *> ps;
        for (auto &kv : m.procs)
            ps.push_back(&kv.second);
        std::sort(ps.begin(), ps.end(),
                  [](auto *a, auto *b) { return a->cpu_sum > b->cpu_sum; });
        co.begin("top", "Top processes by CPU over the run (TOP)", "%");
        co.j.key("rows");
        co.j.s += '[';
        for (size_t k = 0; k < ps.size() && k < top_rows; k++) {
            const process &p = *ps[k];
            co.j.sep();
            // Also read by position: pid, command, CPU total, CPU peak, memory peak, sparkline and
            // arguments.
            co.j.s += '[';
            co.j.s += std::to_string(p.pid);
            co.j.s += ',';
            co.j.str(p.command);
            co.j.s += ',';
            // %CPU summed over snapshots times the interval: CPU seconds.
            co.j.num(interval > 0 ? p.cpu_sum * interval / 100.0 : p.cpu_sum);
            co.j.s += ',';
            co.j.num(p.cpu_peak);
            co.j.s += ',';
            co.j.num(p.mem_peak * 1024);
            co.j.s += ',';
            co.j.array(p.spark.size(), [&](size_t x) { return (double)p.spark[x]; });
            co.j.s += ',';
            // Arguments are looked up by pid alone, with empty text when none were recorded for
            // it.
            auto u = m.uargs.find(p.pid);
            co.j.str(u != m.uargs.end() ? u->second.second : "");
            co.j.s += ']';
        }
        co.j.s += ']';
        co.j.key("secs");
        co.j.num(interval > 0 ? 1 : 0);
        co.j.key("note");
        co.j.str(m.procs_dropped ? std::to_string(m.procs_dropped) +
                                       " lines of processes beyond the first " +
                                       std::to_string(top_keys) + " were not counted"
                                 : "");
        co.end();
    }

    // Sections this page does not know: every column on line charts, a chart
    // per unit and at most eight lines a chart.
    for (size_t i = 0; i < rec->sections.size(); i++) {
        const rec_section &s = rec->sections[i];
        // Sections without data lines and those with charts above are done; what remains is either
        // listed by name or drawn here.
        if (!m.seen[i] || drawn_section(s))
            continue;
        if (kelp_section(s)) {
            // The per-CPU sections share one name, or a large machine would fill the list. The
            // repeats are removed before printing.
            also.push_back(s.item == item_cpu ? "CPUTICKSnnn" : s.tag);
            continue;
        }
        // units and by_unit run in parallel: by_unit[k] holds the lines measured in units[k], in
        // the order the units first appear.
        std::vector<std::string> units;
        std::vector<std::vector<line>> by_unit;
        size_t shown = 0;
        for (size_t c = 0; c < s.columns.size(); c++) {
            if (!s.numeric[c] || m.cols[i][c].empty() || !m.cols[i][c].any())
                continue;
            // Counts only columns that have values, since the others were passed over just above.
            if (shown++ >= generic_columns)
                break;
            metric_column mc = metric_for(*rec, s, c);
            std::string u = unit_code(mc.family);
            // The position of the unit, or the size of the list when it is new, in which case both
            // lists get an entry.
            size_t k = (size_t)(std::find(units.begin(), units.end(), u) - units.begin());
            if (k == units.size()) {
                units.push_back(u);
                by_unit.emplace_back();
            }
            by_unit[k].push_back({mc.label_value.empty() ? s.columns[c] : mc.label_value,
                                  &m.cols[i][c], mc.scale});
        }
        std::string title = s.title.empty() ? s.tag : s.tag + ": " + s.title;
        for (size_t k = 0; k < units.size(); k++)
            for (size_t at = 0; at < by_unit[k].size(); at += 8)
                line_chart(co, title, units[k],
                           std::vector<line>(by_unit[k].begin() + (long)at,
                                             by_unit[k].begin() + (long)std::min(at + 8, by_unit[k].size())));
    }
    co.j.s += ']';

    // Page data: bucket times, events, charts.
    json d;
    d.s = "{";
    d.key("t");
    d.s += '[';
    // One time per bucket, in step with the arrays of the series. The times are written in full,
    // because the four digits of json::num would ruin them.
    for (size_t b = 0; b < m.nb; b++) {
        if (b)
            d.s += ',';
        if (bt[b] == INT64_MIN)
            d.s += "null";
        else
            d.s += std::to_string(bt[b]);
    }
    d.s += ']';
    d.key("events");
    d.s += '[';
    for (auto &e : rec->events) {
        int64_t t = rec->time_of(e.snap);
        // An event without a known time has no place on the time axis. It still appears in the
        // table of events further down, with a question mark for its time.
        if (t == INT64_MIN)
            continue;
        d.sep();
        d.s += '[' + std::to_string(t) + ',';
        d.str(e.text);
        d.s += ']';
    }
    d.s += ']';
    d.key("charts");
    // The charts are finished JSON already, so they go in as they are, without quoting.
    d.s += co.j.s;
    d.s += '}';

    // The page.
    std::string host = rec->aaa_value("host");
    std::string os = rec->aaa_value("OS");
    std::string cpus = rec->aaa_value("cpus");
    fputs("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n", out);
    fprintf(out, "<title>kelp report %s</title>\n", html_escape(host).c_str());
    // Scripts in a page run in order, so this one has to stand before the library to be in place
    // when that loads.
    fprintf(out, "<script>%s</script>\n", page_error_catcher);
    // Part of the page has been written by now, so after a false result the output is incomplete
    // and must not be taken for a report.
    if (!write_chart_library(out, err))
        return false;
    fprintf(out, "<style>%s</style>\n</head><body>\n", page_css);
    fprintf(out, "<h1>kelp report: %s</h1>\n<table class=\"facts\">\n",
            html_escape(host.empty() ? rec->path : host).c_str());
    // Leaves out facts without a value, so the calls below need not test for missing header
    // entries.
    auto fact = [&](const char *k, const std::string &v) {
        if (!v.empty())
            fprintf(out, "<tr><th>%s</th><td>%s</td></tr>\n", k, html_escape(v).c_str());
    };
    fact("Host", host);
    fact("Period", first == INT64_MIN ? "" : format_wall(first) + " to " + format_wall(last));
    fact("Interval", rec->aaa_value("interval").empty() ? ""
                                                         : rec->aaa_value("interval") + " s");
    fact("Snapshots", std::to_string(rec->zzzz_lines) +
                          (rec->aaa_value("snapshots").empty()
                               ? ""
                               : " of " + rec->aaa_value("snapshots") + " planned"));
    if (!cpus.empty()) {
        // The header gives physical before logical CPUs: "8,64" becomes "64 logical, 8 physical".
        // A single number is shown as it is.
        size_t c = cpus.find(',');
        fact("CPUs", c == std::string::npos
                         ? cpus
                         : cpus.substr(c + 1) + " logical, " + cpus.substr(0, c) + " physical");
    }
    if (!os.empty()) {
        std::vector<std::string_view> f;
        split_fields(os, f);
        // Takes the second field of the header's OS entry and adds the fourth in brackets where
        // there is one. An entry with a single field is shown whole.
        std::string k = f.size() > 1 ? std::string(f[1]) : os;
        if (f.size() > 3)
            k += " (" + std::string(f[3]) + ")";
        fact("Kernel", k);
    }
    if (m.lpar_section >= 0) {
        const rec_section &s = rec->sections[(size_t)m.lpar_section];
        std::string lp;
        for (const char *name : {"partition_entitled_capacity", "partition_active_processors",
                                 "capped", "shared_processor_mode", "pool_capacity",
                                 "system_active_processors"}) {
            int c = column_index(s, name);
            // The size test is needed because last_lpar has as many entries as the section had
            // columns when its latest line came.
            if (c >= 0 && (size_t)c < m.last_lpar.size()) {
                std::string v(m.last_lpar[(size_t)c]);
                while (!v.empty() && v.front() == ' ')
                    v.erase(0, 1);
                lp += (lp.empty() ? "" : ", ") + std::string(name) + " " + v;
            }
        }
        fact("Partition", lp);
    }
    fact("Run name", rec->aaa_value("runname"));
    fact("Recorded by", rec->aaa_value("progname") + " " + rec->aaa_value("version"));
    fact("File", rec->path);
    fputs("</table>\n<p class=\"note\">Drag across a chart to zoom every chart to that time "
          "(shift-drag moves, a double click goes back); the legend shows the values where the "
          "mouse is, a click on a name hides or shows its line.</p>\n",
          out);
    auto dm = damage_messages(*rec);
    if (!dm.empty()) {
        fputs("<div class=\"damage\"><b>Damaged lines were skipped:</b><ul>\n", out);
        for (auto &s : dm)
            fprintf(out, "<li>%s</li>\n", html_escape(s).c_str());
        fputs("</ul></div>\n", out);
    }
    if (!rec->events.empty()) {
        fputs("<details class=\"events\" open><summary>Events (reconfigurations and errors)"
              "</summary><table>\n",
              out);
        // Shows the first 200 events to keep the page short; the row after them tells how many
        // more there were.
        size_t k = 0;
        for (auto &e : rec->events) {
            if (k++ >= 200)
                break;
            fprintf(out, "<tr><td>%s</td><td>T%04ld</td><td>%s</td></tr>\n",
                    html_escape(format_wall(rec->time_of(e.snap))).c_str(), e.snap,
                    html_escape(e.text).c_str());
        }
        if (rec->events.size() > 200 || rec->events_dropped)
            fprintf(out, "<tr><td colspan=3>and %ld more</td></tr>\n",
                    (long)rec->events.size() - 200 + rec->events_dropped);
        fputs("</table></details>\n", out);
    }
    if (!also.empty()) {
        fputs("<p class=\"note\">Also recorded, not drawn (see --openmetrics):", out);
        // std::unique removes only neighbouring repeats, so the names have to be sorted first.
        std::sort(also.begin(), also.end());
        also.erase(std::unique(also.begin(), also.end()), also.end());
        for (size_t k = 0; k < also.size() && k < 20; k++)
            fprintf(out, " %s", html_escape(also[k]).c_str());
        fputs("</p>\n", out);
    }
    fputs("<div id=\"charts\"></div>\n", out);

    fputs("<details><summary>Configuration capture (BBBP)</summary><pre>", out);
    for (auto &b : rec->bbbp) {
        fputs(html_escape(b).c_str(), out);
        fputc('\n', out);
    }
    if (rec->bbbp_cut)
        fputs("(cut: the capture is longer than this page keeps)\n", out);
    fputs("</pre></details>\n", out);
    if (!rec->bbbg.empty()) {
        fputs("<details><summary>Disk groups (BBBG)</summary><pre>", out);
        for (auto &b : rec->bbbg) {
            fputs(html_escape(b).c_str(), out);
            fputc('\n', out);
        }
        fputs("</pre></details>\n", out);
    }
    fputs("<details><summary>Header block (AAA)</summary><pre>", out);
    for (auto &kv : rec->aaa)
        fprintf(out, "%s,%s\n", html_escape(kv.first).c_str(), html_escape(kv.second).c_str());
    fputs("</pre></details>\n", out);

    // A script element of type application/json is not run, it just holds the data. The drawing
    // script follows it at the very end of the body, when the elements above it already exist.
    fputs("<div id=\"tip\"></div>\n<script type=\"application/json\" id=\"kelp-data\">", out);
    fwrite(d.s.data(), 1, d.s.size(), out);
    fprintf(out, "</script>\n<script>%s</script>\n</body></html>\n", page_script);
    return true;
}
