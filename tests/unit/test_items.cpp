#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelp/data.h"
#include "kelp/items.h"
#include "record/record.h"

namespace {

// Places one snapshot's names; returns the column of each record.
std::vector<int> place(item_table &t, item_places &pl, const std::vector<const char *> &names)
{
    std::vector<int> cols;
    item_places_begin(pl, t);
    for (int i = 0; i < (int)names.size(); i++)
        cols.push_back(item_place(t, pl, i, names[i]));
    return cols;
}

TEST(items, columns_follow_names_through_appearing_vanishing_and_returning_items)
{
    item_table t;
    item_places a, b;
    EXPECT_EQ(place(t, a, {"sda", "sdb"}), (std::vector<int>{0, 1}));
    item_header_written(t);
    // A device listed ahead of the others takes a new column at the end.
    EXPECT_EQ(place(t, b, {"loop0", "sda", "sdb"}), (std::vector<int>{2, 0, 1}));
    EXPECT_TRUE(item_header_due(t));
    EXPECT_EQ(item_at(b, 2), 0);
    EXPECT_EQ(item_at(a, 2), -1);   // the older snapshot never held it
    item_header_written(t);
    EXPECT_FALSE(item_header_due(t));
    // sda vanishes; the others keep their columns.
    EXPECT_EQ(place(t, a, {"loop0", "sdb"}), (std::vector<int>{2, 1}));
    EXPECT_EQ(item_at(a, 0), -1);
    // ... and comes back to its own.
    EXPECT_EQ(place(t, b, {"sdb", "sda"}), (std::vector<int>{1, 0}));
    EXPECT_FALSE(item_header_due(t));
    EXPECT_EQ(item_find(t, "sda"), 0);
    EXPECT_EQ(item_find(t, "sdc"), -1);
    EXPECT_EQ(t.names, (std::vector<std::string>{"sda", "sdb", "loop0"}));
}

TEST(items, a_name_listed_twice_is_two_items)
{
    item_table t;
    item_places a, b;
    EXPECT_EQ(place(t, a, {"/", "/data", "/data"}), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(place(t, b, {"/data", "/", "/data"}), (std::vector<int>{1, 0, 2}));
    EXPECT_EQ(place(t, a, {"/data"}), (std::vector<int>{1}));
    EXPECT_EQ(t.names[2], "/data");
}

TEST(items, past_the_cap_new_items_are_left_out_and_known_ones_keep_their_columns)
{
    item_table t;
    t.max_columns = 2;
    item_places a, b;
    EXPECT_EQ(place(t, a, {"eth0", "eth1", "eth2"}), (std::vector<int>{0, 1, -1}));
    EXPECT_EQ(item_at(a, 2), -1);
    // eth0 gone: its column stays taken, so eth2 still has none.
    EXPECT_EQ(place(t, b, {"eth2", "eth1"}), (std::vector<int>{-1, 1}));
    EXPECT_EQ(item_count(t), 2);
    EXPECT_EQ(place(t, a, {"eth1", "eth1", "eth0"}), (std::vector<int>{1, -1, 0}));
}

TEST(readings, a_rate_divides_by_the_time_between_the_two_readings)
{
    switcher();
    p->read[SEC_NET] = {100.0, 7};
    q->read[SEC_NET] = {88.0, 4};   // the section was off for two intervals
    EXPECT_DOUBLE_EQ(reading_elapsed(SEC_NET), 12.0);
    EXPECT_FALSE(reading_consecutive(SEC_NET));
    q->read[SEC_NET] = {0.0, 0};    // never read into this snapshot
    EXPECT_EQ(reading_elapsed(SEC_NET), 0.0);
    // An unreadable file repeats the last reading: no time, so no rate.
    q->read[SEC_NET] = {98.0, 6};
    reading_repeated(SEC_NET);
    EXPECT_EQ(reading_elapsed(SEC_NET), 0.0);
    reading_taken(SEC_NET);
    EXPECT_GT(reading_elapsed(SEC_NET), 0.0);
}

TEST(csv_names, names_cannot_add_columns_lines_or_formulas)
{
    struct {
        const char *name, *want;
    } cases[] = {
        {"vda", "vda"},
        {"a,b", "a_b"},
        {"line\nfeed\r", "line_feed_"},
        {"=HYPERLINK(1)", "_HYPERLINK(1)"},
        {"@SUM(A1)", "_SUM(A1)"},
        {"a=b@c", "a=b@c"},
        {"-bash", "-bash"},
        {"", ""},
    };
    for (auto &c : cases) {
        EXPECT_EQ(csv_name(c.name), c.want) << c.name;
        char cut[5];
        csv_name(cut, sizeof cut, c.name);
        EXPECT_EQ(std::string(cut), std::string(c.want).substr(0, 4)) << c.name;
    }
}

} // namespace
