// Items matched by identity: names to columns, and each snapshot's places.
#include "kelp/items.h"

#include <cstring>

#include "kelp/data.h"
#include "kelp/kelp.h"

// Gives each named item a column in an item_table and notes in an item_places at which index of
// one snapshot that column was found. item_places_begin must run before a snapshot's items go
// through item_place, which finds or adds the column. New columns go at the end, so the numbers
// already given hold until the table is reset here. item_find looks a name up without changing
// anything.
void item_table_reset(item_table &t)
{
    t = item_table{};
}

void item_places_begin(item_places &pl, const item_table &t)
{
    // The table may have grown through another item_places since; column_of is kept as the guess
    // for the next pass.
    pl.at.assign(t.names.size(), -1);
    pl.records = 0;
}

static int append(item_table &t, item_places &pl, std::string key, const char *name)
{
    int column = (int)t.names.size();
    t.names.emplace_back(name);
    t.first_seen.push_back(loop);
    t.last_seen.push_back(loop);
    t.columns.emplace(std::move(key), column);
    pl.at.push_back(-1);
    return column;
}

int item_place(item_table &t, item_places &pl, int index, const char *name)
{
    int column = -1;
    // Most snapshots list the same items in the same order as the last one
    // this buffer held: one comparison instead of a lookup.
    if (index < (int)pl.column_of.size()) {
        int c = pl.column_of[index];
        if (c >= 0 && c < (int)t.names.size() && pl.at[c] < 0 && t.names[c] == name)
            column = c;
    }
    if (column < 0) {
        std::string key = name;
        // Repeated names get keys of their own: a second eth0 finds "eth0" already placed, then
        // tries "eth0", a NUL and "2".
        for (int occurrence = 1;; occurrence++) {
            if (occurrence > 1) {
                key = name;
                key.push_back('\0');
                key += std::to_string(occurrence);
            }
            auto found = t.columns.find(std::string_view(key));
            if (found == t.columns.end()) {
                // A max_columns of 0 or less means no limit; at the limit a new item gets -1 and
                // nothing is recorded.
                if (t.max_columns > 0 && (int)t.names.size() >= t.max_columns)
                    return -1;
                column = append(t, pl, std::move(key), name);
                break;
            }
            if (pl.at[found->second] < 0) {
                column = found->second;
                break;
            }
        }
    }
    pl.at[column] = index;
    if (index >= (int)pl.column_of.size())
        pl.column_of.resize((size_t)index + 1, -1);
    pl.column_of[index] = column;
    if (index + 1 > pl.records)
        pl.records = index + 1;
    t.last_seen[column] = loop;
    return column;
}

int item_find(const item_table &t, const char *name)
{
    auto found = t.columns.find(std::string_view(name));
    return found == t.columns.end() ? -1 : found->second;
}

int snapshot_index(const data *d)
{
    return d == &database[1] ? 1 : 0;
}
