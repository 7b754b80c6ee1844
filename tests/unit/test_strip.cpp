/*
 * Runs strip_spaces in place on a table of lines: a run of blanks and colons shrinks to one blank,
 * which is dropped at the start but kept at the end.
 */
#include <string>

#include <gtest/gtest.h>

#include "stats/disk/strip.h"

TEST(StripSpaces, NormalisesBlanksAndColons)
{
    struct {
        const char *in, *out;
    } cases[] = {
        {"   8     0   1953514584 sda", "8 0 1953514584 sda"},
        {"  eth0:1234 5 0", "eth0 1234 5 0"},
        {"eth0: 1234", "eth0 1234"},
        {"lo:   99", "lo 99"},
        {"a  ", "a "},
        {":::", ""},
        {"", ""},
        {"a\tb\n", "a\tb\n"},   // tabs and line ends are not blanks
    };
    for (auto &c : cases) {
        std::string s = c.in;
        strip_spaces(s.data());
        EXPECT_EQ(std::string(s.c_str()), c.out) << "input '" << c.in << "'";
    }
}
