// kelp-report: reads a recording file and turns it into an HTML page of charts
// or into OpenMetrics text. Everything is driven by the file's own header lines,
// so sections it has never heard of still come out.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// ---- fields and small parsers -------------------------------------------------

// Splits a line at commas; a trailing comma gives a trailing empty field.
void split_fields(std::string_view line, std::vector<std::string_view> &out);
// "T0001" -> 1; 0 when the text is not a snapshot tag (or beyond max_snapshot).
long snapshot_number(std::string_view tag);
// Nothing but the digits 0 to 9, at least one.
bool all_digits(std::string_view s);
constexpr long max_snapshot = 10000000;
// A number field: blanks around it allowed, empty gives NaN with *ok true;
// anything else that is not a number gives *ok false.
double parse_value(std::string_view field, bool *ok);
// "08:47:11" and "22-DEC-2026" into the recording machine's wall-clock time, as
// seconds counted as if that clock were UTC; false when either does not parse.
bool parse_wallclock(std::string_view hms, std::string_view date, int64_t *wall);

// ---- what the header lines say --------------------------------------------------

// Item labels of per-item sections.
enum item_kind { item_none, item_cpu, item_disk, item_group, item_interface, item_filesystem,
                 item_process };

// One column header line. Disk kinds split over several lines (DISKBUSY,
// DISKBUSY1, ...) become one section. A header line written again with more
// columns (an item that appeared during the run) adds those columns at the end.
struct rec_header {
    std::string tag;          // as written: DISKBUSY1
    int section = -1;         // index into recording::sections
    std::vector<uint32_t> cols;   // section column of each value field, in line order
    size_t ncols = 0;         // cols.size()
    int tag_field = 1;        // field holding the snapshot tag (2 for TOP)
    int first_field = 2;      // field of the first column
    bool rest_is_text = false;   // last column swallows the commas after it (UARG)
};

// What the reader itself does with a column's values.
struct col_traits {
    double na = NAN;          // the value that means "not available" (NaN: none)
    bool never = false;       // a placeholder column that never holds a value
    bool per_interval = false;   // a change over the interval, turned into a change per second
};

struct rec_section {
    std::string tag;          // DISKBUSY, CPU001, TOP ...
    std::string title;        // the header's description, e.g. "Disk %Busy db1"
    std::vector<std::string> columns;
    std::vector<char> numeric;   // per column: 1 numbers, 0 text or label
    std::vector<col_traits> traits;   // per column
    item_kind item = item_none;
    int cpu = 0;              // CPU number of a CPUnnn section
    bool seen_data = false;
};

struct rec_event {
    long snap = 0;            // 0 when the line carries no snapshot tag
    std::string text;
};

enum damage_kind { dmg_truncated, dmg_unknown_tag, dmg_field_count, dmg_bad_number,
                   dmg_no_zzzz, dmg_bad_zzzz, dmg_bad_tag, dmg_too_long, dmg_second_recording,
                   dmg_zzzz_twice, dmg_header_changed, dmg_kinds };

struct rec_damage {
    long count[dmg_kinds] = {};
    long first_line[dmg_kinds] = {};
    long total() const
    {
        long n = 0;
        for (long c : count)
            n += c;
        return n;
    }
};

// Everything but the data values: the result of the first pass.
struct recording {
    std::string path;
    std::vector<std::pair<std::string, std::string>> aaa;   // key, rest of the line
    std::vector<std::string> bbbp;    // configuration capture in line-number order, cut at a size
    bool bbbp_cut = false;
    size_t bbbp_bytes = 0;
    std::vector<std::string> bbbg;    // disk group listing
    std::vector<rec_event> events;    // BBBR and ERROR lines, cut at a count
    long events_dropped = 0;
    std::vector<rec_section> sections;
    std::vector<rec_header> headers;
    std::vector<int64_t> wall;        // per snapshot number: wall-clock, INT64_MIN unknown
    std::vector<int64_t> epoch;       // per snapshot number: seconds since the epoch (local zone)
    std::vector<float> elapsed;       // per snapshot number: seconds its changes cover
    float live_elapsed = 1;           // the follower's: for the snapshot being read
    std::vector<char> has_data;       // per snapshot number: data lines seen
    std::vector<char> twice;          // per snapshot number: more than one ZZZZ line (not read)
    long zzzz_lines = 0;
    long rrd_lines = 0;               // rrdtool update lines of the rrd form
    long process_lines = 0;           // TOP data lines, to plan the memory they need
    long max_snap = 0;
    long lines = 0;
    long end_line = 0;                // where a second recording begins (0: none)
    rec_damage damage;
    std::unordered_map<std::string, std::vector<int>> by_tag;   // tag -> header indexes
    std::unordered_map<std::string, std::pair<long, long>> repeats;   // tag -> snapshot, count
    std::vector<double> values;       // the numbers of the data line being handed over
    std::vector<char> want;           // per section, for passes that need only some (empty: all)

    std::string aaa_value(std::string_view key) const;
    int64_t time_of(long snap) const
    {
        return snap > 0 && (size_t)snap < wall.size() ? wall[(size_t)snap] : INT64_MIN;
    }
    int64_t epoch_of(long snap) const
    {
        return snap > 0 && (size_t)snap < epoch.size() ? epoch[(size_t)snap] : INT64_MIN;
    }
    double elapsed_of(long snap) const
    {
        return snap > 0 && (size_t)snap < elapsed.size() ? elapsed[(size_t)snap] : live_elapsed;
    }
    const rec_header *header(std::string_view tag, long nth) const;
};

// Seconds since the epoch of a recording's wall-clock time read in the local
// zone; in the hour a clock set back repeats, the reading not before `after`.
int64_t local_epoch(int64_t wall, int64_t after);
// The seconds a snapshot's changes cover: the time since the snapshot before
// (or since the file was started, for the first), the nominal interval when
// that is within a second of it, the interval when the times say nothing.
double snapshot_elapsed(int64_t before, int64_t at, double interval);
// The file's start time from AAA,time and AAA,date as a wall-clock time, INT64_MIN unknown.
int64_t start_wall(const recording &rec);

// ---- what kelp's sections mean ----------------------------------------------------

enum unit_kind { unit_none, unit_percent, unit_bytes, unit_per_second, unit_bytes_per_second,
                 unit_seconds, unit_seconds_per_second };
const char *unit_suffix(unit_kind u);   // "bytes_per_second"; "" for none

struct column_info {
    bool known = false;       // a column of one of kelp's own sections
    unit_kind unit = unit_none;
    double scale = 1;         // recorded value times this is the value in the unit
    bool per_interval = false;
    double na = NAN;
    bool never = false;
    std::string word;         // the column's part of the metric name; "" for per-item sections
    std::string help;
};
// `tag` is the section's tag (DISKBUSY also for DISKBUSY1 lines).
column_info describe_column(std::string_view tag, std::string_view column);

// ---- reading ------------------------------------------------------------------------

// One data line as the second pass hands it over.
struct rec_line {
    const rec_header *h;
    const rec_section *s;
    long snap;
    long line_no;
    std::vector<std::string_view> *fields;   // the whole line split at commas
    const std::vector<double> *values;       // per column of the header: number or NaN
};

typedef void (*rec_data_fn)(void *ctx, const recording &rec, const rec_line &line);

// First pass: AAA, BBBP, ZZZZ, events and every header line; damage of those.
// Returns false with a message in *err when the file cannot be read at all or
// is not a recording.
bool scan_recording(const std::string &path, recording *rec, std::string *err);
// Second pass: every data line of a known section goes to fn, after its
// fields were checked against the header (damage counted when `count_damage`).
bool read_data(recording *rec, rec_data_fn fn, void *ctx, bool count_damage,
               std::string *err);
// Reads text held in memory the same way, both passes (for tests and the follower).
bool scan_text(std::string_view text, recording *rec, std::string *err);
bool read_text_data(std::string_view text, recording *rec, rec_data_fn fn, void *ctx,
                    bool count_damage);

// Line-by-line pieces the follower drives itself.
void rec_take_line(recording *rec, std::string_view line, long line_no);   // first-pass
bool rec_data_line(recording *rec, std::string_view line, long line_no,
                   std::vector<std::string_view> &fields, rec_data_fn fn, void *ctx,
                   bool count_damage);
void rec_finish(recording *rec);   // after the first pass: snapshot tags without ZZZZ

// One summary line per kind of damage, naming the file and the first line.
std::vector<std::string> damage_messages(const recording &rec);

// ---- OpenMetrics --------------------------------------------------------------------

// Metric-name alphabet, units spelled out: "User%" -> "user_percent".
// KB, MB and ms words become bytes and seconds, with *scale multiplied to match.
std::string metric_word(std::string_view text, double *scale = nullptr);
// The unit a section title gives ("Disk Read KB/s db1" -> "kb_per_second"), or "".
std::string title_unit(std::string_view title);
std::string label_escape(std::string_view v);

struct metric_column {
    std::string family;       // kelp_cpu_all_user_percent
    std::string help;
    std::string label_name;   // "" when the section has no item per column
    std::string label_value;
    double scale = 1;         // recorded value times this is the value in the name's unit
};
// Family and labels of column c of section s (the item labels of CPUnnn and TOP
// lines come from the tag and the line itself).
metric_column metric_for(const recording &rec, const rec_section &s, size_t c);

// A recorded value in the metric's unit. A factor below one (ms to s) divides
// by its whole inverse instead, so 4.5 ms is 0.0045 s and not 0.0045000000000000005.
double in_unit(double v, double scale);
// Writes a number as metrics carry it: shortest form, never "-0".
void put_metric_number(std::string &out, double v);

// What --openmetrics writes: snapshots from..to (seconds since the epoch) and
// the sections whose tag is listed (all when none is).
struct om_bounds {
    int64_t from = INT64_MIN, to = INT64_MAX;
    std::vector<std::string> sections;
};
// Whether section s is one of those listed (a tag of any of its header lines).
bool section_chosen(const recording &rec, size_t s, const std::vector<std::string> &tags);

// Writes the recording as OpenMetrics text; budget_bytes bounds the values
// held at once (more passes over the file when it is larger).
bool write_openmetrics(recording *rec, FILE *out, size_t budget_bytes, const om_bounds &bounds,
                       std::string *err);

// ---- HTML page ----------------------------------------------------------------------

bool write_html(recording *rec, FILE *out, std::string *err);
