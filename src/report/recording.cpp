// Reading a recording: lines, fields, header lines, snapshot times, damage.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "report/report.h"

// An empty view gives false, so a bare prefix such as "CPU" or an empty suffix never passes as
// numbered. Callers rely on this before they convert the digits.
bool all_digits(std::string_view s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

namespace {

constexpr size_t longest_line = 1 << 20;      // longer lines are damage, skipped
constexpr size_t bbbp_bytes = 4 << 20;        // configuration capture kept for the page
// Events past this number are counted in events_dropped instead of stored, which bounds the memory
// a noisy recording can take.
constexpr size_t events_kept = 20000;

// The position in this table is the month as struct tm counts it, from 0. The comparison in
// parse_wallclock is exact, so lower case names do not match.
const char *const month_names[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                     "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// Counts one finding and remembers where its kind was first seen. A first_line of 0 means "none
// yet", so line numbers have to start at 1.
void note(recording *rec, damage_kind k, long line_no)
{
    rec->damage.count[k]++;
    if (!rec->damage.first_line[k])
        rec->damage.first_line[k] = line_no;
}

// Calls take(line, number) for every line; a last line without its line feed
// is counted as truncated instead. Reads in large blocks, so the memory held is
// one block plus one line.
template <class F> bool each_line_fd(int fd, recording *rec, F take, std::string *err)
{
    // The block is larger than longest_line, so each line within the limit fits whole and can be
    // handed out as one contiguous view.
    std::vector<char> buf(4 << 20);
    size_t have = 0;
    long line_no = 0;
    bool skipping = false;   // inside a line that passed longest_line
    for (;;) {
        // Reads behind the unfinished line kept from the last round. The space left is never zero,
        // because a full buffer is emptied further down; a read of zero bytes would look like the
        // end of the file.
        ssize_t n = read(fd, buf.data() + have, buf.size() - have);
        if (n < 0) {
            // A signal interrupted the call before any data arrived, so the same read is tried
            // again.
            if (errno == EINTR)
                continue;
            *err = std::string("read error: ") + strerror(errno);
            return false;
        }
        if (n == 0)
            break;
        have += (size_t)n;
        size_t start = 0;
        for (;;) {
            char *nl = (char *)memchr(buf.data() + start, '\n', have - start);
            if (!nl)
                break;
            size_t end = (size_t)(nl - buf.data());
            line_no++;
            // This line feed ends an overlong line. Its remainder is dropped without a second
            // note, since the line was counted when the skipping began.
            if (skipping) {
                skipping = false;
            } else {
                size_t len = end - start;
                // Drops the carriage return of a CR LF ending, which would otherwise stick to the
                // last field and spoil its number or column name.
                if (len && buf[end - 1] == '\r')
                    len--;
                if (len > longest_line)
                    note(rec, dmg_too_long, line_no);
                else
                    take(std::string_view(buf.data() + start, len), line_no);
            }
            start = end + 1;
        }
        // Moves the unfinished line to the front so that the next read continues it. This
        // overwrites the block, so the views given to take must not be kept after the call.
        memmove(buf.data(), buf.data() + start, have - start);
        have -= start;
        // A full buffer without a line feed is one line longer than the limit. What is held is
        // thrown away, here and in each later round, until its line feed turns up. The note uses
        // line_no + 1 because a line is numbered when its end is found.
        if (have == buf.size() || (skipping && have > 0)) {
            if (!skipping)
                note(rec, dmg_too_long, line_no + 1);
            skipping = true;
            have = 0;
        }
    }
    // The rest without a line feed is counted but not handed to take: a cut field can still look
    // valid, as 12.5 cut to 12 does.
    if (have > 0 && !skipping) {
        line_no++;
        rec->damage.count[dmg_truncated]++;
        rec->damage.first_line[dmg_truncated] = line_no;
    }
    rec->lines = line_no;
    return true;
}

// Does the same as each_line_fd for text in memory, with the same numbering and damage. The views
// point into the caller's text, so no block has to be moved.
template <class F> void each_line_text(std::string_view text, recording *rec, F take)
{
    long line_no = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        line_no++;
        if (nl == std::string_view::npos) {
            rec->damage.count[dmg_truncated]++;
            rec->damage.first_line[dmg_truncated] = line_no;
            break;
        }
        size_t len = nl - start;
        if (len && text[nl - 1] == '\r')
            len--;
        if (len > longest_line) {
            note(rec, dmg_too_long, line_no);
        } else {
            take(text.substr(start, len), line_no);
        }
        start = nl + 1;
    }
    rec->lines = line_no;
}


// Section tags are words such as CPU_ALL, DISKBUSY1 or DISKBUSYToo-Many-Disks.
bool valid_tag(std::string_view t)
{
    // A capital letter must come first, which turns away most ordinary text and the lower case
    // rrdtool lines. The size is tested before t[0] is read.
    if (t.empty() || t.size() > 64 || !(t[0] >= 'A' && t[0] <= 'Z'))
        return false;
    for (char c : t)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-'))
            return false;
    return true;
}

// Cuts at the first comma. Without a comma the rest is empty, just as it is after a trailing
// comma, so a caller that must tell the two apart has to look for the comma itself.
std::string_view first_field(std::string_view line, std::string_view *rest)
{
    size_t c = line.find(',');
    if (c == std::string_view::npos) {
        *rest = {};
        return line;
    }
    *rest = line.substr(c + 1);
    return line.substr(0, c);
}

// These tags have layouts of their own. The first pass handles them one by one, and the second
// pass skips them, so they never become sections.
bool is_special(std::string_view tag)
{
    return tag == "AAA" || tag == "BBBP" || tag == "BBBG" || tag == "ZZZZ" || tag == "BBBR" ||
           tag == "ERROR";
}

// The snapshot a data line belongs to, and whether the line is a data line at
// all: the tag is in the second field, or in the third after a process id.
long data_snapshot(const std::vector<std::string_view> &f)
{
    // "CPU_ALL,T0003,..." gives 3 from the second field, and "TOP,4711,T0003,..." gives 3 from the
    // third. A result of 0 means that there is no usable number.
    if (f.size() > 1) {
        long s = snapshot_number(f[1]);
        if (s)
            return s;
    }
    if (f.size() > 2 && all_digits(f[1]))
        return snapshot_number(f[2]);
    return 0;
}

// Tests the shape alone, not the range. A line tagged T0000 is therefore still a data line
// although data_snapshot gives 0 for it, and it can be reported as having a bad tag instead of
// being read as a header.
bool looks_like_data(const std::vector<std::string_view> &f)
{
    if (f.size() < 2)
        return false;
    if (f[1].size() >= 2 && f[1][0] == 'T' && all_digits(f[1].substr(1)))
        return true;
    return f.size() > 2 && all_digits(f[1]) && f[2].size() >= 2 && f[2][0] == 'T' &&
           all_digits(f[2].substr(1));
}

// Columns named here are not parsed as numbers. Without this, each command name or snapshot tag in
// a process line would count as a bad number.
bool text_column(std::string_view name)
{
    return name == "Command" || name == "ProgName" || name == "FullCommand" ||
           name == "+PID" || name == "PID" || name == "Time" || name == "+Time";
}

// Sets what the columns of a section stand for, judged by its tag. CPU_ALL matches no branch,
// because "_ALL" is not all digits, and keeps the default. CPUTICKS02 fails the first test for the
// same reason and is caught by the second.
void classify(rec_section &s)
{
    std::string_view t = s.tag;
    if (t.size() > 3 && t.substr(0, 3) == "CPU" && all_digits(t.substr(3))) {
        s.item = item_cpu;
        // Read as decimal, so leading zeros do no harm: CPU012 is processor 12.
        s.cpu = atoi(s.tag.c_str() + 3);
    } else if (t.size() > 8 && t.substr(0, 8) == "CPUTICKS" && all_digits(t.substr(8))) {
        s.item = item_cpu;
        s.cpu = atoi(s.tag.c_str() + 8);
    } else if (t.substr(0, 4) == "DISK") {
        s.item = item_disk;
    } else if (t.substr(0, 2) == "DG") {
        s.item = item_group;
    } else if (t == "JFSFILE") {
        s.item = item_filesystem;
    } else if (t == "NET" || t == "NETPACKET") {
        s.item = item_interface;
    } else if (t == "TOP") {
        s.item = item_process;
    }
}

// Disk kinds continue over DISKBUSY1 ... DISKBUSY15 and DISKBUSYToo-Many-Disks,
// each line with the same description as the first.
int continued_section(recording *rec, std::string_view tag, std::string_view title)
{
    // With a section DISKBUSY present, the tag DISKBUSY1 with the same title leaves the suffix "1"
    // and joins that section. The title must match as well, so that a longer tag with another
    // meaning does not join by its prefix. -1 means a section of its own.
    for (size_t i = 0; i < rec->sections.size(); i++) {
        const rec_section &s = rec->sections[i];
        if (tag.size() <= s.tag.size() || tag.substr(0, s.tag.size()) != s.tag ||
            s.title != title)
            continue;
        std::string_view suffix = tag.substr(s.tag.size());
        if (all_digits(suffix) || suffix == "Too-Many-Disks")
            return (int)i;
    }
    return -1;
}

// Appends a column to section s and returns its index.
uint32_t add_column(rec_section &s, std::string_view name)
{
    // columns, numeric and traits are parallel arrays, so one entry goes into each. Headers store
    // the returned index, which is why columns are appended and never moved.
    s.columns.emplace_back(name);
    s.numeric.push_back(!text_column(name));
    column_info ci = describe_column(s.tag, name);
    col_traits t;
    t.na = ci.na;
    t.never = ci.never;
    t.per_interval = ci.per_interval;
    s.traits.push_back(t);
    return (uint32_t)(s.columns.size() - 1);
}

void set_forms(rec_header &h, bool columns_form, const std::vector<std::string_view> &cols)
{
    // Field numbers count the tag as field 0. In "TAG,title,a,b" the columns start at field 2,
    // where data lines have their values after the snapshot tag. In "TOP,+PID,Time,..." they start
    // at field 1.
    h.first_field = columns_form ? 1 : 2;
    // A full command may contain commas of its own, so rec_data_line joins all surplus fields into
    // this last column.
    h.rest_is_text = !cols.empty() && cols.back() == "FullCommand";
    h.tag_field = 1;
    // Column i is field i + 1. With "+PID,Time" the time column has i = 1, so the snapshot tag is
    // expected in field 2, as in "TOP,4711,T0003".
    if (columns_form)
        for (size_t i = 0; i < cols.size(); i++)
            if (cols[i] == "Time" || cols[i] == "+Time")
                h.tag_field = (int)i + 1;
}

// Whether header h's columns are the first ones of `cols` (or `cols` the first of h's).
bool same_start(const recording *rec, const rec_header &h, const std::vector<std::string_view> &cols)
{
    // Names are compared through h.cols, because several headers can share a section and each owns
    // just some of its columns. A header without columns matches everything, which lets a title
    // line receive its columns later.
    const rec_section &s = rec->sections[(size_t)h.section];
    size_t n = std::min(h.ncols, cols.size());
    for (size_t i = 0; i < n; i++)
        if (s.columns[h.cols[i]] != cols[i])
            return false;
    return true;
}

// Takes a header line, which can start a section, continue one, or repeat or extend an earlier
// header of its tag. The caller has made sure that f holds at least two fields, so f[1] and
// f.begin() + 2 are valid.
void take_header(recording *rec, std::string_view tag, const std::vector<std::string_view> &f,
                 long line_no)
{
    auto found = rec->by_tag.find(std::string(tag));
    // A plus sign before the first name marks the form without a title, where the column names
    // follow the tag directly.
    bool columns_form = f.size() > 1 && !f[1].empty() && f[1][0] == '+';
    std::vector<std::string_view> cols;
    std::string_view title;
    if (columns_form) {
        cols.assign(f.begin() + 1, f.end());
    } else {
        title = f[1];
        cols.assign(f.begin() + 2, f.end());
    }
    // A comma at the end of the header leaves empty names, which are not columns.
    while (!cols.empty() && cols.back().empty())
        cols.pop_back();

    if (found != rec->by_tag.end()) {
        rec_header &first = rec->headers[(size_t)found->second.front()];
        rec_section &s = rec->sections[(size_t)first.section];
        if (cols.empty()) {   // a title line such as "TOP,%CPU Utilisation"
            if (!columns_form && s.title.empty())
                s.title = std::string(title);
            return;
        }
        // The header again, maybe with items that appeared since: every header
        // line of a tag begins with the columns of the one before.
        for (int k : found->second) {
            rec_header &h = rec->headers[(size_t)k];
            if (!same_start(rec, h, cols))
                continue;
            if (h.ncols == 0)   // the column line after a title line, or a first item
                set_forms(h, columns_form, cols);
            // Appends the names that are new. If h has 3 columns and the line has 5, columns 3 and
            // 4 are added; a repeated or shorter header adds nothing. Older data lines then have
            // fewer fields than the header, which rec_data_line accepts.
            for (size_t i = h.ncols; i < cols.size(); i++)
                h.cols.push_back(add_column(rec->sections[(size_t)h.section], cols[i]));
            h.ncols = h.cols.size();
            return;
        }
        // The Too-Many-Disks tag, whose ending is 14 characters long, may have several header
        // lines with different disks. Each becomes a further header of the same tag. For other
        // tags this would give existing fields a new meaning.
        if (tag.size() < 14 || tag.substr(tag.size() - 14) != "Too-Many-Disks") {
            // Columns that would change meaning: not taken.
            note(rec, dmg_header_changed, line_no);
            return;
        }
    }

    rec_header h;
    h.tag = std::string(tag);
    set_forms(h, columns_form, cols);
    // A further header of a known tag goes to the section of the first one, so all its columns end
    // up together.
    int si = found != rec->by_tag.end() ? rec->headers[(size_t)found->second.front()].section
                                      : continued_section(rec, tag, title);
    if (si < 0) {
        rec_section s;
        s.tag = std::string(tag);
        s.title = std::string(title);
        classify(s);
        rec->sections.push_back(std::move(s));
        si = (int)rec->sections.size() - 1;
    }
    // The reference is taken after the push above, since adding a section can move the whole
    // vector.
    rec_section &s = rec->sections[(size_t)si];
    h.section = si;
    for (auto c : cols)
        h.cols.push_back(add_column(s, c));
    h.ncols = h.cols.size();
    rec->headers.push_back(std::move(h));
    // The map holds indexes instead of pointers, because headers moves when it grows.
    rec->by_tag[std::string(tag)].push_back((int)rec->headers.size() - 1);
}

void add_event(recording *rec, long snap, std::string text)
{
    if (rec->events.size() >= events_kept) {
        rec->events_dropped++;
        return;
    }
    rec->events.push_back({snap, std::move(text)});
}

// Indexed by snapshot number, so slot 0 stays unused. INT64_MIN marks a snapshot without a time.
// The extra half keeps the number of resizes low: at size 100, snapshot 100 grows the vector to
// 151.
void set_wall(recording *rec, long snap, int64_t t)
{
    if ((size_t)snap >= rec->wall.size())
        rec->wall.resize((size_t)snap + 1 + rec->wall.size() / 2, INT64_MIN);
    rec->wall[(size_t)snap] = t;
}

// Records that the snapshot has data lines, which rec_finish later compares with the times to find
// snapshots lacking one.
void mark_data(recording *rec, long snap)
{
    if ((size_t)snap >= rec->has_data.size())
        rec->has_data.resize((size_t)snap + 1 + rec->has_data.size() / 2, 0);
    rec->has_data[(size_t)snap] = 1;
    rec->max_snap = std::max(rec->max_snap, snap);
}

// Puts back the commas that split_fields removed from free text. From field 2, "ERROR,T0003,a,b"
// gives "a,b" again.
std::string join_from(const std::vector<std::string_view> &f, size_t from)
{
    std::string out;
    for (size_t i = from; i < f.size(); i++) {
        if (i > from)
            out += ',';
        out.append(f[i]);
    }
    return out;
}

}   // namespace

void split_fields(std::string_view line, std::vector<std::string_view> &out)
{
    // The result has one field more than the line has commas, so even an empty line gives one
    // empty field. The fields are views into the line and live no longer than it does. Reusing out
    // saves an allocation for each line.
    out.clear();
    const char *p = line.data(), *e = p + line.size(), *start = p;
    for (; p < e; p++)
        if (*p == ',') {
            out.emplace_back(start, (size_t)(p - start));
            start = p + 1;
        }
    out.emplace_back(start, (size_t)(e - start));
}

// Takes T and one to eight digits, so the sum cannot overflow. 0 means "not a snapshot": T0012
// gives 12, while T0000, T12x and numbers above max_snapshot give 0.
long snapshot_number(std::string_view tag)
{
    if (tag.size() < 2 || tag.size() > 9 || tag[0] != 'T')
        return 0;
    long n = 0;
    for (size_t i = 1; i < tag.size(); i++) {
        if (tag[i] < '0' || tag[i] > '9')
            return 0;
        n = n * 10 + (tag[i] - '0');
    }
    return n <= max_snapshot ? n : 0;
}

double parse_value(std::string_view f, bool *ok)
{
    // The common forms (12, 3.5, -1.0) read digit by digit: a whole number of up
    // to 15 digits divided by an exact power of ten is the correctly rounded value.
    static const double tens[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8,
                                  1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char *p = f.data(), *e = p + f.size();
    // Traced for "-3.50": neg is set, n becomes 350 with digits 3 and frac 2, and 350 / 100 gives
    // 3.5, returned as -3.5.
    bool neg = p < e && *p == '-';
    if (neg)
        p++;
    uint64_t n = 0;
    int digits = 0, frac = -1;
    for (; p < e; p++) {
        char ch = *p;
        if (ch >= '0' && ch <= '9') {
            n = n * 10 + (uint64_t)(ch - '0');
            digits++;
            if (frac >= 0)
                frac++;
        } else if (ch == '.' && frac < 0) {
            frac = 0;
        } else {
            break;
        }
    }
    // The whole field must be used up, so "1.2.3" or "1e5" goes to the slower path below. With
    // more than 15 digits n may be inexact or may have wrapped, and it is not used.
    if (p == e && digits > 0 && digits <= 15) {
        *ok = true;
        double v = (double)n;
        if (frac > 0)
            v /= tens[frac];
        return neg ? -v : v;
    }
    while (!f.empty() && f.front() == ' ')
        f.remove_prefix(1);
    while (!f.empty() && f.back() == ' ')
        f.remove_suffix(1);
    *ok = true;
    // An empty field is an absent value, not damage: NAN with ok still true.
    if (f.empty())
        return NAN;
    // from_chars does not accept a leading plus sign.
    if (f.front() == '+')
        f.remove_prefix(1);
    double v = 0;
    auto r = std::from_chars(f.data(), f.data() + f.size(), v);
    // from_chars stops at the first character it cannot use and also reads "inf" and "nan". Both
    // cases are rejected here, so a NAN with ok false means a field that is no number.
    if (r.ec != std::errc() || r.ptr != f.data() + f.size() || !std::isfinite(v)) {
        *ok = false;
        return NAN;
    }
    return v;
}

// Turns the two texts into seconds as if the clock showed UTC. The result does not depend on the
// time zone of the process; local_epoch makes real time of it. *wall is left alone on failure.
bool parse_wallclock(std::string_view hms, std::string_view date, int64_t *wall)
{
    int h, m, s, d, y;
    // %3c writes no terminating zero, so the fourth byte has to be zero beforehand for strcmp.
    char mon[4] = {};
    std::string a(hms), b(date);
    // %n stores how many characters were used and does not add to the result of sscanf. Comparing
    // it with the size refuses anything that follows, such as "10:00:00x".
    int used = 0;
    if (sscanf(a.c_str(), "%2d:%2d:%2d%n", &h, &m, &s, &used) != 3 || (size_t)used != a.size())
        return false;
    used = 0;
    if (sscanf(b.c_str(), "%2d-%3c-%4d%n", &d, mon, &y, &used) != 3 || (size_t)used != b.size())
        return false;
    int mi = -1;
    for (int i = 0; i < 12; i++)
        if (strcmp(mon, month_names[i]) == 0)
            mi = i;
    // A second of 60 is let through for leap seconds. The tests below zero are needed because %2d
    // also reads "-1".
    if (mi < 0 || h > 23 || m > 59 || s > 60 || d < 1 || d > 31 || y < 1970 || y > 9999 ||
        h < 0 || m < 0 || s < 0)
        return false;
    struct tm t = {};
    t.tm_year = y - 1900;
    t.tm_mon = mi;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = m;
    t.tm_sec = s;
    *wall = (int64_t)timegm(&t);
    return true;
}

// The first line with the key wins, and a missing key gives an empty string, so callers cannot
// tell missing from empty.
std::string recording::aaa_value(std::string_view key) const
{
    for (auto &kv : aaa)
        if (kv.first == key)
            return kv.second;
    return "";
}

const rec_header *recording::header(std::string_view tag, long nth) const
{
    auto it = by_tag.find(std::string(tag));
    if (it == by_tag.end())
        return nullptr;
    // Clamps nth to the headers there are: with 2 headers, 5 gives the second and -1 the first.
    // The list is not empty, since a tag enters the map together with its first header.
    size_t k = std::min((size_t)std::max(nth, 0L), it->second.size() - 1);
    return &headers[(size_t)it->second[k]];
}

// The first pass. It stores headers, times, events and captures, but of data lines it notes just
// which snapshots they belong to. Their values wait for rec_data_line, since a header may still
// gain columns further down.
void rec_take_line(recording *rec, std::string_view line, long line_no)
{
    if (rec->end_line)
        return;   // past the start of a second recording
    if (line.empty())
        return;   // kelp writes an empty line for the disk kinds of a machine without disks
    std::string_view rest;
    std::string_view tag = first_field(line, &rest);
    if (tag == "AAA") {
        if (rec->zzzz_lines || rec->max_snap) {
            // A header block after snapshots: another recording appended to this
            // one. Its tags and columns are its own, so it is not mixed in.
            rec->end_line = line_no;
            return;
        }
        std::string_view value;
        std::string_view key = first_field(rest, &value);
        rec->aaa.emplace_back(std::string(key), std::string(value));
        return;
    }
    if (tag == "BBBP") {
        // A line that would pass the limit is left out and marks the capture as cut. A later,
        // shorter line that still fits is kept.
        if (rec->bbbp_bytes + rest.size() > bbbp_bytes) {
            rec->bbbp_cut = true;
        } else {
            rec->bbbp_bytes += rest.size();
            rec->bbbp.emplace_back(rest);
        }
        return;
    }
    if (tag == "BBBG") {
        if (rec->bbbg.size() < 10000)
            rec->bbbg.emplace_back(rest);
        return;
    }
    if (line.size() > 15 && line.substr(0, 15) == "rrdtool update ") {
        // The count lets is_recording name this form in its message instead of calling the file no
        // recording at all.
        rec->rrd_lines++;
        note(rec, dmg_unknown_tag, line_no);
        return;
    }
    {
        // Most lines are data lines: look at the first three fields only.
        std::string_view r2;
        std::string_view f1 = first_field(rest, &r2);
        std::string_view r3;
        std::string_view f2 = first_field(r2, &r3);
        std::vector<std::string_view> head{tag, f1};
        // A third field counts even when it is empty, as in "TAG,T0001,", so the comma is looked
        // for as well as the text.
        if (!r2.empty() || rest.find(',') != std::string_view::npos)
            head.push_back(f2);
        if (!is_special(tag) && valid_tag(tag) && looks_like_data(head)) {
            long snap = data_snapshot(head);
            if (snap)
                mark_data(rec, snap);
            if (tag == "TOP")
                rec->process_lines++;
            return;   // checked in the second pass, when every header is known
        }
    }
    std::vector<std::string_view> f;
    split_fields(line, f);
    if (tag == "ZZZZ") {
        // Exactly four fields are wanted: tag, snapshot, time and date.
        long snap = f.size() == 4 ? snapshot_number(f[1]) : 0;
        int64_t t;
        if (!snap || !parse_wallclock(f[2], f[3], &t)) {
            note(rec, dmg_bad_zzzz, line_no);
            return;
        }
        // The first time stays in place until rec_finish, so that a third line for the same
        // snapshot is noticed too.
        if (rec->time_of(snap) != INT64_MIN) {
            // Two times for one snapshot tag: recordings sorted together. Which
            // line belongs to which cannot be told, so the snapshot is not read.
            if ((size_t)snap >= rec->twice.size())
                rec->twice.resize((size_t)snap + 1 + rec->twice.size() / 2, 0);
            rec->twice[(size_t)snap] = 1;
            note(rec, dmg_zzzz_twice, line_no);
            return;
        }
        set_wall(rec, snap, t);
        rec->max_snap = std::max(rec->max_snap, snap);
        rec->zzzz_lines++;
        return;
    }
    if (tag == "BBBR") {
        if (f.size() > 1 && f[1] == "0")
            return;   // its header
        long snap = f.size() > 2 ? snapshot_number(f[2]) : 0;
        if (!snap) {
            note(rec, dmg_bad_tag, line_no);
            return;
        }
        // "BBBR,1,T0005,cpuchg,4,8" becomes "CPUs 4 to 8" at snapshot 5. Other entries keep their
        // text from the fourth field on.
        if (f.size() == 6 && f[3] == "cpuchg")
            add_event(rec, snap, "CPUs " + std::string(f[4]) + " to " + std::string(f[5]));
        else
            add_event(rec, snap, join_from(f, 3));
        return;
    }
    if (tag == "ERROR") {
        long snap = f.size() > 1 ? snapshot_number(f[1]) : 0;
        // Without a snapshot tag, field 1 already belongs to the message, so the text starts there
        // and the event is filed under 0.
        add_event(rec, snap, join_from(f, snap ? 2 : 1));
        return;
    }
    if (!valid_tag(tag) || f.size() < 2) {
        note(rec, dmg_unknown_tag, line_no);
        return;
    }
    if (looks_like_data(f)) {
        long snap = data_snapshot(f);
        if (snap)
            mark_data(rec, snap);
        return;   // checked in the second pass, when every header is known
    }
    take_header(rec, tag, f, line_no);
}

// Closes the first pass and must run before any data is read: rec_data_line divides by the elapsed
// times worked out here.
void rec_finish(recording *rec)
{
    for (size_t s = 1; s < rec->twice.size(); s++)
        if (rec->twice[s] && (size_t)s < rec->wall.size()) {
            // Withdraws the time that the first ZZZZ line of the tag had set, and with it that
            // line's share of zzzz_lines.
            rec->wall[s] = INT64_MIN;
            rec->zzzz_lines--;
            if (s < rec->has_data.size())
                rec->has_data[s] = 0;   // counted as twice, not as without a time
        }
    long missing = 0, first = 0;
    for (size_t s = 1; s < rec->has_data.size(); s++)
        if (rec->has_data[s] && rec->time_of((long)s) == INT64_MIN) {
            if (!first)
                first = (long)s;
            missing++;
        }
    rec->damage.count[dmg_no_zzzz] = missing;
    rec->damage.first_line[dmg_no_zzzz] = first;   // a snapshot number, not a line
    if (rec->end_line) {
        rec->damage.count[dmg_second_recording] = rec->lines - rec->end_line + 1;
        rec->damage.first_line[dmg_second_recording] = rec->end_line;
        // A cut last line inside the second recording says nothing about the part that is read, so
        // it is not reported separately.
        if (rec->damage.first_line[dmg_truncated] >= rec->end_line)
            rec->damage.count[dmg_truncated] = rec->damage.first_line[dmg_truncated] = 0;
    }

    // The capture in the order of its line numbers, which a sorted file loses
    // (BBBP,1000 sorts before BBBP,101).
    std::stable_sort(rec->bbbp.begin(), rec->bbbp.end(), [](const std::string &a, const std::string &b) {
        // atol stops at the comma after the number, so "101,..." compares as 101. Lines with equal
        // numbers keep their order, as the sort is stable.
        return atol(a.c_str()) < atol(b.c_str());
    });

    // Times since the epoch and the seconds each snapshot's changes cover.
    double interval = atof(rec->aaa_value("interval").c_str());
    int64_t start = start_wall(*rec);
    // The start time anchors the first snapshot: it helps choose between two readings of its clock
    // time, and it is the point from which the changes of snapshot 1 are measured.
    int64_t prev = start == INT64_MIN ? INT64_MIN : local_epoch(start, INT64_MIN);
    int64_t start_epoch = prev;
    rec->epoch.assign(rec->wall.size(), INT64_MIN);
    // The fallback is never zero, so dividing a count by it is possible for every snapshot.
    rec->elapsed.assign(rec->wall.size(), (float)(interval > 0 ? interval : 1));
    for (size_t s = 1; s < rec->wall.size(); s++) {
        if (rec->wall[s] == INT64_MIN)
            continue;
        rec->epoch[s] = local_epoch(rec->wall[s], prev);
        prev = rec->epoch[s];
    }
    // After a gap the snapshot before has no time, and snapshot_elapsed falls back to the
    // interval.
    for (size_t s = 1; s < rec->wall.size(); s++) {
        int64_t before = s == 1 ? start_epoch : rec->epoch[s - 1];
        rec->elapsed[s] = (float)snapshot_elapsed(before, rec->epoch[s], interval);
    }
}

// Converts a clock reading to real time in the local zone of the process. mktime is tried without
// and with daylight saving time, and a result counts if it reads back as the same clock time. The
// argument after, the time before this one or INT64_MIN, decides when both count.
int64_t local_epoch(int64_t wall, int64_t after)
{
    time_t w = (time_t)wall;
    struct tm t;
    gmtime_r(&w, &t);
    int64_t found[2];
    int n = 0;
    for (int dst = 0; dst <= 1; dst++) {
        struct tm c = t;
        c.tm_isdst = dst;
        time_t e = mktime(&c);
        struct tm back;
        if (!localtime_r(&e, &back))
            continue;
        if (back.tm_hour == t.tm_hour && back.tm_min == t.tm_min && back.tm_sec == t.tm_sec &&
            back.tm_mday == t.tm_mday && back.tm_mon == t.tm_mon && back.tm_year == t.tm_year)
            found[n++] = (int64_t)e;
    }
    if (n == 0) {   // a time the clock skipped when it was set forward
        struct tm c = t;
        c.tm_isdst = -1;
        return (int64_t)mktime(&c);
    }
    if (n == 1 || found[0] == found[1])
        return found[0];
    // When clocks are set back, an hour occurs twice. With candidates 1000 and 4600, a previous
    // time of 3000 selects 4600, because 1000 would run backwards. A previous time of 900, or
    // none, selects 1000.
    int64_t lo = std::min(found[0], found[1]), hi = std::max(found[0], found[1]);
    return after != INT64_MIN && lo < after ? hi : lo;
}

// The result is above zero for any input. With an interval of 10, differences of 9 to 11 give 10,
// 25 gives 25 and 0 gives 1. A clock that went backwards, or a missing time, gives the interval,
// or 1 if there is none.
double snapshot_elapsed(int64_t before, int64_t at, double interval)
{
    if (before != INT64_MIN && at != INT64_MIN) {
        double d = (double)(at - before);
        if (interval > 0 && d >= interval - 1 && d <= interval + 1)
            return interval;   // the times have whole seconds; the interval is exact
        if (d >= 1)
            return d;
        if (d >= 0)
            return 1;
    }
    return interval > 0 ? interval : 1;
}

// Gives INT64_MIN if the header lines with time and date are missing or do not parse.
int64_t start_wall(const recording &rec)
{
    std::string t = rec.aaa_value("time"), d = rec.aaa_value("date");
    for (char &c : t)
        if (c == '.')
            c = ':';   // "AAA,time,10:00.00"
    int64_t w;
    return parse_wallclock(t, d, &w) ? w : INT64_MIN;
}

// Reads one data line in the second pass and hands it to fn. It returns true when fn was called.
// The caller lends f as working storage, so that it can be reused from line to line.
bool rec_data_line(recording *rec, std::string_view line, long line_no,
                   std::vector<std::string_view> &f, rec_data_fn fn, void *ctx,
                   bool count_damage)
{
    std::vector<double> &values = rec->values;
    if (line.empty() || (rec->end_line && line_no >= rec->end_line))
        return false;
    std::string_view rest;
    std::string_view tag = first_field(line, &rest);
    if (is_special(tag) || !valid_tag(tag))
        return false;
    // The tag is looked up before the line is split, so a later pass can drop lines of unwanted
    // sections cheaply.
    auto it = rec->by_tag.find(std::string(tag));
    // A later pass over the file wants only some sections.
    if (!count_damage && !rec->want.empty() &&
        (it == rec->by_tag.end() ||
         !rec->want[(size_t)rec->headers[(size_t)it->second.front()].section]))
        return false;
    split_fields(line, f);
    if (f.size() < 2 || !looks_like_data(f))
        return false;
    long snap = data_snapshot(f);
    if (it == rec->by_tag.end()) {
        if (count_damage)
            note(rec, dmg_unknown_tag, line_no);
        return false;
    }
    long nth = 0;
    // The first line of the tag in a snapshot belongs to its first header, the second line to the
    // second, and so on. The count starts again when the snapshot changes, so the lines must come
    // in the order of their headers.
    if (it->second.size() > 1) {   // several lines of one tag per snapshot
        auto &r = rec->repeats[std::string(tag)];
        if (r.first != snap)
            r = {snap, 0};
        nth = r.second++;
    }
    const rec_header *h = rec->header(tag, nth);
    if (h->ncols == 0) {
        // A section with nothing to list (no interfaces, no file systems)
        // writes a header without columns and data lines without values.
        bool empty = true;
        for (size_t i = (size_t)h->tag_field + 1; i < f.size(); i++)
            empty = empty && f[i].empty();
        if (count_damage && !empty)
            note(rec, dmg_unknown_tag, line_no);
        return false;
    }
    // The tag must stand in the field the header names for it. A line whose tag is elsewhere would
    // have its values read from the wrong fields.
    if (!snap || (int)f.size() <= h->tag_field || snapshot_number(f[(size_t)h->tag_field]) != snap) {
        if (count_damage)
            note(rec, dmg_bad_tag, line_no);
        return false;
    }
    if ((size_t)snap < rec->twice.size() && rec->twice[(size_t)snap])
        return false;   // a snapshot tag of two recordings sorted together
    // With values from field 2 and 3 columns, a complete line has 5 fields.
    size_t expect = (size_t)h->first_field + h->ncols;
    // Version 4 NFS lines carry an empty field after the tag; lines written
    // with a comma after every value end in an empty field.
    if (f.size() == expect + 1 && h->first_field == 2 && f[2].empty() && tag.substr(0, 3) == "NFS")
        f.erase(f.begin() + 2);
    if (f.size() == expect + 1 && f.back().empty())
        f.pop_back();
    if (h->rest_is_text && f.size() > expect) {
        // The fields are views into the same line, so the stretch from the start of the last
        // column to the end of the last field is the command with its commas, without copying.
        const char *start = f[expect - 1].data();
        const char *stop = f.back().data() + f.back().size();
        f.resize(expect);
        f[expect - 1] = std::string_view(start, (size_t)(stop - start));
    }
    // Fewer fields than the header are items that came later: their columns
    // are absent from this line, as empty fields are.
    if (f.size() > expect && count_damage)
        note(rec, dmg_field_count, line_no);
    rec_section &s = rec->sections[(size_t)h->section];
    s.seen_data = true;
    // Values are kept by position in this header, not by column of the section. NAN stands for
    // text, empty and absent fields alike.
    values.assign(h->ncols, NAN);
    bool bad = false;
    for (size_t c = 0; c < h->ncols && (size_t)h->first_field + c < f.size(); c++) {
        size_t col = h->cols[c];
        if (!s.numeric[col])
            continue;
        bool ok;
        double v = parse_value(f[(size_t)h->first_field + c], &ok);
        bad = bad || !ok;
        const col_traits &t = s.traits[col];
        // The marker is compared with the number as written, so this has to come before the
        // division.
        if (t.never || v == t.na)
            continue;   // "not available"
        // A count for the whole interval becomes a rate: 500 in 10 seconds is 50.
        if (t.per_interval)
            v /= rec->elapsed_of(snap);
        values[c] = v + 0.0;   // -0.0 is a zero
    }
    // Noted once per line, however many of its fields are bad.
    if (bad && count_damage)
        note(rec, dmg_bad_number, line_no);
    // The line handed on points to f and values, which the next line overwrites. fn must copy what
    // it wants to keep.
    rec_line l{h, &s, snap, line_no, &f, &values};
    fn(ctx, *rec, l);
    return true;
}

namespace {

// A recording has a header block or snapshot times; lines that merely look
// like a tag and a comma (in any text or binary file) do not make one.
bool is_recording(recording *rec, std::string *err)
{
    const std::string &path = rec->path;
    if (rec->lines == 0) {
        *err = path + ": empty file, not a recording";
        return false;
    }
    if (!rec->aaa.empty() || rec->zzzz_lines > 0)
        return true;
    if (rec->rrd_lines > 0)
        *err = path + ": a recording of the rrd form (kelp -R): its rrdtool update lines are for "
                      "rrdtool, kelp-report reads the other forms";
    else
        *err = path + ": not a kelp recording (no AAA or ZZZZ lines)";
    return false;
}

}   // namespace

bool scan_recording(const std::string &path, recording *rec, std::string *err)
{
    rec->path = path;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *err = path + ": " + strerror(errno);
        return false;
    }
    struct stat st;
    // A directory can be opened for reading, and the failure would come with the first read.
    // Testing here gives a clearer message.
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        *err = path + ": is a directory";
        return false;
    }
    bool ok = each_line_fd(
        fd, rec, [rec](std::string_view l, long n) { rec_take_line(rec, l, n); }, err);
    close(fd);
    if (!ok) {
        *err = path + ": " + *err;
        return false;
    }
    // Has to come before is_recording, which looks at the zzzz_lines corrected here.
    rec_finish(rec);
    return is_recording(rec, err);
}

// Reads the file again from the start with the headers of the first pass, and can be repeated.
// count_damage should be set for one pass at most, or the same findings add up.
bool read_data(recording *rec, rec_data_fn fn, void *ctx, bool count_damage, std::string *err)
{
    int fd = open(rec->path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *err = rec->path + ": " + strerror(errno);
        return false;
    }
    // Counts left from an earlier pass would match lines with the wrong header if its last
    // snapshot came first again.
    rec->repeats.clear();
    std::vector<std::string_view> f;
    rec_damage before = rec->damage;
    long lines = rec->lines;
    bool ok = each_line_fd(
        fd, rec,
        [&](std::string_view l, long n) { rec_data_line(rec, l, n, f, fn, ctx, count_damage); },
        err);
    close(fd);
    // The first pass already counted what is found at the level of lines.
    rec->damage.count[dmg_truncated] = before.count[dmg_truncated];
    rec->damage.first_line[dmg_truncated] = before.first_line[dmg_truncated];
    rec->damage.count[dmg_too_long] = before.count[dmg_too_long];
    rec->damage.first_line[dmg_too_long] = before.first_line[dmg_too_long];
    // The number of lines also stays as the first pass found it, even if this reading stopped
    // early.
    rec->lines = lines;
    if (!ok)
        *err = rec->path + ": " + *err;
    return ok;
}

// The counterpart of scan_recording for text in memory. No path is set here, so messages use
// whatever rec->path holds.
bool scan_text(std::string_view text, recording *rec, std::string *err)
{
    each_line_text(text, rec, [rec](std::string_view l, long n) { rec_take_line(rec, l, n); });
    rec_finish(rec);
    return is_recording(rec, err);
}

bool read_text_data(std::string_view text, recording *rec, rec_data_fn fn, void *ctx,
                    bool count_damage)
{
    rec->repeats.clear();
    std::vector<std::string_view> f;
    rec_damage before = rec->damage;
    each_line_text(text, rec, [&](std::string_view l, long n) {
        rec_data_line(rec, l, n, f, fn, ctx, count_damage);
    });
    // The walk over the lines has counted these two kinds again, so the numbers of the first pass
    // are put back.
    rec->damage.count[dmg_truncated] = before.count[dmg_truncated];
    rec->damage.count[dmg_too_long] = before.count[dmg_too_long];
    return true;
}

std::vector<std::string> damage_messages(const recording &rec)
{
    // Indexed by damage_kind, so the order must follow that enumeration, and a new kind needs its
    // text at the same place.
    static const char *const what[dmg_kinds] = {
        "last line cut short (no line feed)",
        "line(s) of an unknown tag or not of a recording",
        "data line(s) with more fields than their header",
        "data line(s) with a number that does not parse",
        "snapshot tag(s) with data lines but no ZZZZ line",
        "ZZZZ line(s) that do not parse",
        "data line(s) without a valid snapshot tag",
        "line(s) longer than 1 MB, skipped",
        "line(s) of a second recording (AAA lines after snapshots), not read",
        "ZZZZ line(s) repeating a snapshot tag (recordings sorted together?); those snapshots "
        "are not read",
        "header line(s) changing the columns of an earlier header of their tag, not taken",
    };
    std::vector<std::string> out;
    for (int k = 0; k < dmg_kinds; k++) {
        long n = rec.damage.count[k];
        if (!n)
            continue;
        char buf[300];
        // This kind stores a snapshot number in first_line, so it is printed as a tag such as
        // T0007 and not as a line of the file.
        if (k == dmg_no_zzzz)
            snprintf(buf, sizeof buf, "%s: %ld %s, first T%04ld", rec.path.c_str(), n, what[k],
                     rec.damage.first_line[k]);
        else
            snprintf(buf, sizeof buf, "%s:%ld: %ld %s%s", rec.path.c_str(),
                     rec.damage.first_line[k], n, what[k], n > 1 ? ", first at this line" : "");
        out.emplace_back(buf);
    }
    return out;
}
