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
    long cur = 0;              // snapshot being collected
    int64_t cur_time = 0;
    bool pending = false;      // collected and not yet written
    std::vector<follow_value> values;
    std::vector<top_row> top;
    long bad_lines = 0;        // beyond what the reader counts
    time_t last_growth = 0;
    bool write_failed = false;
    long published = 0;
};

std::string follow_text(follower &f);
bool follow_publish(follower &f);
bool follow_read(follower &f);
int follow_main(const std::string &source, const std::string &textfile);
