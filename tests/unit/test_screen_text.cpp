// Texts from outside as one screen row, in the C locale and in UTF-8; the
// messages taken from the pipe standard error goes to while curses runs.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "screen/screen.h"
#include "stats/ident/ident.h"
#include "test_util.h"

namespace {

// The character-type locale for one test, then back to C.
struct ctype_locale {
    bool ok;
    explicit ctype_locale(const char *name) { ok = setlocale(LC_CTYPE, name) != nullptr; }
    ~ctype_locale() { setlocale(LC_CTYPE, "C"); }
};

std::string shown(const std::string &text, size_t size = 128)
{
    std::string out(size, 'X');
    screen_text(out.data(), size, text.c_str());
    return out.c_str();
}

struct text_case {
    const char *in;
    const char *utf8;   // as shown in C.UTF-8
    const char *c;      // as shown in the C locale
};

const text_case text_cases[] = {
    {"plain text", "plain text", "plain text"},
    {"Linux Mint 21.1 \xe2\x80\x9cVera\xe2\x80\x9d", "Linux Mint 21.1 \xe2\x80\x9cVera\xe2\x80\x9d",
     "Linux Mint 21.1 ???Vera???"},
    {"a\tb\t\tc", "a b  c", "a b  c"},
    {"row\rlabel", "row?label", "row?label"},
    {"x\x1b[2J\ny\x7f", "x?[2J?y?", "x?[2J?y?"},
    {"c1 \xc2\x9b" "31m", "c1 ?31m", "c1 ??31m"},         // a control character of UTF-8
    {"bad \xff\xfe utf", "bad ?? utf", "bad ?? utf"},     // bytes that are no character
    {"cut \xe2\x80", "cut ??", "cut ??"},                 // a character cut short
    {"", "", ""},
};

TEST(screen_text, control_characters_tabs_and_other_character_sets)
{
    {
        ctype_locale utf8("C.UTF-8");
        ASSERT_TRUE(utf8.ok) << "the C.UTF-8 locale is missing";
        for (const auto &c : text_cases)
            EXPECT_EQ(shown(c.in), c.utf8) << c.in;
    }
    for (const auto &c : text_cases)
        EXPECT_EQ(shown(c.in), c.c) << c.in;
}

TEST(screen_text, cut_to_fit_never_inside_a_character)
{
    ctype_locale utf8("C.UTF-8");
    ASSERT_TRUE(utf8.ok);
    EXPECT_EQ(shown("abcdef", 4), "abc");
    // "é" is two bytes: with room for three bytes "aé" fits, with two only "a".
    EXPECT_EQ(shown("a\xc3\xa9z", 4), "a\xc3\xa9");
    EXPECT_EQ(shown("a\xc3\xa9z", 3), "a");
    EXPECT_EQ(shown("abc", 1), "");
    char untouched = 'X';
    screen_text(&untouched, 0, "abc");
    EXPECT_EQ(untouched, 'X');
}

// Release lines as a distribution writes them, on the machine details pad.
TEST(screen_text, release_lines_stay_on_their_rows)
{
    ctype_locale utf8("C.UTF-8");
    ASSERT_TRUE(utf8.ok);
    curses_screen screen(30, 120);
    WINDOW *pad = newpad(20, 150);
    release_reset();
    easy[0] = "Linux Mint 21.1 \xe2\x80\x9cVera\xe2\x80\x9d";
    easy[1] = "NAME=\"x\"\rPRETTY";
    easy[2] = "ID\tmint\t\tlike";
    proc_file none{};
    struct utsname u{};
    draw_machine(pad, none, none, u, 0, 1);
    auto row = [&](int r) {
        std::string s = row_text(pad, r, 150);
        return s.erase(s.find_last_not_of(' ') + 1);
    };
    EXPECT_EQ(row(12), "    /etc/*ease[1]: Linux Mint 21.1 \xe2\x80\x9cVera\xe2\x80\x9d");
    EXPECT_EQ(row(13), "    /etc/*ease[2]: NAME=\"x\"?PRETTY");
    EXPECT_EQ(row(14), "    /etc/*ease[3]: ID mint  like");
    delwin(pad);
    release_reset();
}

TEST(messages_take, last_line_of_what_waits)
{
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
    char last[64] = "";
    EXPECT_EQ(messages_take(fds[0], last, sizeof last), 0);   // nothing yet

    const char text[] = "first\nsscanf wanted 7 returned = 6 line=1 2\n\n";
    ASSERT_EQ(write(fds[1], text, sizeof text - 1), (ssize_t)sizeof text - 1);
    EXPECT_EQ(messages_take(fds[0], last, sizeof last), 1);
    EXPECT_STREQ(last, "sscanf wanted 7 returned = 6 line=1 2");
    EXPECT_EQ(messages_take(fds[0], last, sizeof last), 0);   // taken once

    // A message without its line feed, and one longer than the room.
    ASSERT_EQ(write(fds[1], "no line feed", 12), 12);
    EXPECT_EQ(messages_take(fds[0], last, sizeof last), 1);
    EXPECT_STREQ(last, "no line feed");
    std::string big(5000, 'm');
    ASSERT_EQ(write(fds[1], big.data(), big.size()), (ssize_t)big.size());
    EXPECT_EQ(messages_take(fds[0], last, 8), 1);
    EXPECT_STREQ(last, "mmmmmmm");
    EXPECT_EQ(messages_take(-1, last, sizeof last), 0);
    close(fds[0]);
    close(fds[1]);
}

} // namespace
