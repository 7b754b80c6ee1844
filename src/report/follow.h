// The follower's state, apart so tests can drive it a line at a time.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "report/report.h"

struct follow_value {
    int section;
    size_t column;
    double value;
};

struct top_row {
    long pid;
    std::string command;
    int section;
    std::vector<double> v;
};

// The values of one snapshot as they come in.
struct follow_snapshot {
    long snap = 0;             // 0: none
    int64_t time = 0;          // seconds since the epoch
    std::vector<follow_value> values;
    std::vector<top_row> top;
    void clear()
    {
        snap = 0;
        time = 0;
        values.clear();
        top.clear();
    }
};

struct follower {
    std::string path;          // the recording followed ("" while none)
    std::string textfile;
    int fd = -1;
    off_t offset = 0;          // read so far
    std::string partial;       // a line still being written
    long line_no = 0;
    recording rec;             // header lines and host only; nothing that grows with time
    std::vector<std::vector<metric_column>> names;   // per section and column
    std::vector<std::vector<size_t>> slots;          // per section and column: family
    std::vector<std::string> families, family_help;  // in order of first appearance
    std::vector<std::string> body;                   // per family: its samples, reused
    std::vector<std::string_view> fields;
    follow_snapshot cur;       // being collected
    follow_snapshot done;      // the latest complete one, not yet published
    bool cur_published = false;   // published before it was complete (a quiet file)
    bool cur_grew = false;        // lines taken since then
    int64_t prev_epoch = INT64_MIN;   // time of the snapshot before cur
    long bad_lines = 0;        // beyond what the reader counts
    double last_growth = 0;    // monotonic seconds
    bool write_failed = false;
    long published = 0;
    // Published times never go back for a host, whatever file they come from.
    std::string published_host;
    int64_t published_time = INT64_MIN;
};

double monotonic_seconds();
std::string follow_text(follower &f, const follow_snapshot &s);
bool follow_publish(follower &f, const follow_snapshot &s);
bool follow_read(follower &f);
// What is due after reading: the latest complete snapshot, or the rest of one
// published early; with `quiet`, the one being collected as it stands.
void follow_flush(follower &f, bool quiet);
// The recording of directory `dir` to follow: the last by name, if it sorts
// after `after` (a recording once left is never taken again).
bool newest_in(const std::string &dir, const std::string &after, std::string *out);
int follow_main(const std::string &source, const std::string &textfile);
