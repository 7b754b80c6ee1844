// Items of a section (disks, interfaces, mount points, NFS kinds, group
// members) matched between snapshots by who they are, never by where they
// stand in a kernel file. Each item keeps one column for the whole run:
// a vanished item keeps its column (an empty field while it is absent),
// a new one is appended after the others.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct item_hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct item_table {
    std::vector<std::string> names;   // by column, as read
    std::vector<int> first_seen;      // snapshot number, by column
    std::vector<int> last_seen;
    // Identity (the name, with the occurrence for a name listed twice) -> column.
    std::unordered_map<std::string, int, item_hash, std::equal_to<>> columns;
    int header_columns = 0;           // columns the last header line named
    int max_columns = 0;              // a cap on the columns of the run; 0: none
};

// Where each column's item stands in one snapshot's records, and the
// reverse; one per snapshot buffer, so p and q each keep their own.
struct item_places {
    std::vector<int> at;          // by column: record index, -1 absent
    std::vector<int> column_of;   // by record index: column
    int records = 0;
};

// Forgets every item (tests, or a section starting over).
void item_table_reset(item_table &t);

// Starts a snapshot's placing: every column absent.
void item_places_begin(item_places &pl, const item_table &t);
// Places record `index` named `name` in the snapshot (records in file order,
// index 0 first) and returns its column, appending a new item. The second
// record of the same name in one snapshot is an item of its own. Returns -1,
// placing nothing, for a new item when max_columns are taken: the caller
// leaves that record out.
int item_place(item_table &t, item_places &pl, int index, const char *name);
// Record index of a column's item in the snapshot, -1 when it is absent
// (columns appended after the snapshot was placed included).
inline int item_at(const item_places &pl, int column)
{
    return column >= 0 && column < (int)pl.at.size() ? pl.at[column] : -1;
}

// Column of the first item of this name, or -1.
int item_find(const item_table &t, const char *name);
inline int item_count(const item_table &t) { return (int)t.names.size(); }

// The header line is due again: items were appended since it was written.
inline bool item_header_due(const item_table &t) { return item_count(t) > t.header_columns; }
inline void item_header_written(item_table &t) { t.header_columns = item_count(t); }

// Index of a snapshot buffer (p or q) in database, for per-snapshot places.
struct data;
int snapshot_index(const data *d);
