#include <gtest/gtest.h>

#include "kelp/data.h"

namespace {

TEST(loop, switcher_alternates_the_snapshots_and_flips_the_flash)
{
    // Whatever state earlier tests left, two swaps come back to the same roles.
    switcher();
    data *first = p;
    int flash = flash_on;
    switcher();
    EXPECT_EQ(q, first);
    EXPECT_NE(p, q);
    EXPECT_NE(flash_on, flash);
    switcher();
    EXPECT_EQ(p, first);
    EXPECT_EQ(flash_on, flash);
    EXPECT_TRUE(p == &database[0] || p == &database[1]);
}

TEST(loop, doubletime_stamps_the_current_snapshot)
{
    double t = doubletime();
    EXPECT_DOUBLE_EQ(t, (double)p->tv.tv_sec + (double)p->tv.tv_usec * 0.000001);
    EXPECT_GT(t, 1.6e9);
}

} // namespace
