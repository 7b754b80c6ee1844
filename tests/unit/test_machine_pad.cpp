// The machine details pad on a real curses pad, from fixture /proc files,
// a made-up uname record, the partition record and the release texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kelp/kelp.h"
#include "procfs/procfs.h"
#include "stats/ident/ident.h"
#include "stats/lpar/lpar.h"
#include "test_util.h"

namespace {

// The pad divides this line after the first closing bracket: the kernel and builder go to row 1,
// the compiler part from "(gcc-12" to "2.40)" to row 2. The rest, from "#1", is left out there.
const char *const version_text =
    "Linux version 6.1.0-18-powerpc64 (builder@corvane.example) (gcc-12 (Corvane 12.2.0-14) "
    "12.2.0, GNU ld (GNU Binutils) 2.40) #1 SMP Corvane 6.1.76-1 (2024-02-01)\n";

// Rows 5 to 7 take the second, third and fourth lines and row 8 takes the last, by position and
// not by key. A tab is drawn as one space, so "cpu" and two tabs become "cpu" and two spaces.
const char *const cpuinfo_text =
    "processor\t: 0\n"
    "cpu\t\t: POWER9 (architected), altivec supported\n"
    "clock\t\t: 2750.000000MHz\n"
    "revision\t: 2.2 (pvr 004e 0202)\n"
    "\n"
    "timebase\t: 512000000\n"
    "platform\t: pSeries\n"
    "machine\t\t: CHRP Corvane,9009-42A\n";

struct machine_pad : ::testing::Test {
    temp_tree tree;
    curses_screen screen{30, 120};
    WINDOW *pad = nullptr;
    struct utsname u{};

    void SetUp() override
    {
        setenv("KELP_ROOT", tree.root.c_str(), 1);
        reread = 0;
        colour = 0;
        pad = newpad(20, 150);
        snprintf(u.release, sizeof u.release, "%s", "6.1.0-18-powerpc64");
        snprintf(u.version, sizeof u.version, "%s", "#1 SMP Corvane 6.1.76-1 (2024-02-01)");
        snprintf(u.machine, sizeof u.machine, "%s", "ppc64");
        snprintf(u.nodename, sizeof u.nodename, "%s", "lpar7");
        // The partition record is a global that other tests fill in, so it is cleared here.
        memset(&lparcfg, 0, sizeof lparcfg);
        release_reset();
    }
    void TearDown() override
    {
        delwin(pad);
        // The variable goes first and proc_init follows, so that later tests do not start from
        // this tree.
        unsetenv("KELP_ROOT");
        proc_init();
        release_reset();
    }
    // The rows are drawn from the proc[] entries, so this has to run before draw: write both
    // files, initialise, then read both.
    void files(const std::string &version, const std::string &cpuinfo)
    {
        tree.write("proc/version", version);
        tree.write("proc/cpuinfo", cpuinfo);
        proc_init();
        proc_read(PROC_VERSION);
        proc_read(PROC_CPUINFO);
    }
    void draw(int active, int ncpus)
    {
        draw_machine(pad, proc[PROC_VERSION], proc[PROC_CPUINFO], u, active, ncpus);
    }
    std::string row(int r)
    {
        std::string s = row_text(pad, r, 150);
        // For a blank row npos + 1 wraps to 0 and everything is erased, which gives "".
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
};

TEST_F(machine_pad, twenty_rows_from_the_files_uname_partition_and_release)
{
    files(version_text, cpuinfo_text);
    lparcfg.partition_active_processors = 4;
    // 29 is the length of the text without its closing zero: 17 + 1 + 10 + 1. The cast is needed
    // because fmemopen takes a non-const buffer, and mode "r" does not write to it.
    FILE *in = fmemopen(const_cast<char *>("Corvane Linux 9.2\nID=corvane\n"), 29, "r");
    // Two lines fill two of the four slots, and the other two are drawn as bare labels. The
    // lsb_release slots get no text in this test, so their first row says "not found".
    read_release(in, easy, 4);
    fclose(in);
    draw(lparcfg.partition_active_processors, 16);

    EXPECT_EQ(row(0).substr(0, 29), " Linux and Processor Details ");
    const char *const want[] = {
        nullptr,
        "    Linux: Linux version 6.1.0-18-powerpc64 (builder@corvane.example)",
        "    Build: (gcc-12 (Corvane 12.2.0-14) 12.2.0, GNU ld (GNU Binutils) 2.40)",
        "    Release  : 6.1.0-18-powerpc64",
        "    Version  : #1 SMP Corvane 6.1.76-1 (2024-02-01)",
        "    cpuinfo: cpu  : POWER9 (architected), altivec supported",
        "    cpuinfo: clock  : 2750.000000MHz",
        "    cpuinfo: revision : 2.2 (pvr 004e 0202)",
        "    cpuinfo: machine  : CHRP Corvane,9009-42A",
        "    phys/virt CPUs:  4  logical CPU (SMT): 16",
        "    Machine  : ppc64",
        "    Nodename : lpar7",
        "    /etc/*ease[1]: Corvane Linux 9.2",
        "    /etc/*ease[2]: ID=corvane",
        "    /etc/*ease[3]:",
        "    /etc/*ease[4]:",
        "    lsb_release: not found",
        "    lsb_release:",
        "    lsb_release:",
        "    lsb_release:",
    };
    // Row 0, the title, is checked by its beginning above, so its entry in the table is null and
    // the loop starts at 1.
    for (int r = 1; r < 20; r++)
        EXPECT_EQ(row(r), want[r]) << "row " << r;
}

TEST_F(machine_pad, a_70_character_release_line_fills_two_rows)
{
    files(version_text, cpuinfo_text);
    // The line is 68 r's, an X and an s, 70 characters in all. Row 16 shows the r's and row 17 the
    // s. The X marks the cut and appears on neither.
    std::string line = std::string(68, 'r') + "Xs\n";
    FILE *in = fmemopen(line.data(), line.size(), "r");
    read_release(in, lsb_release, 4);
    fclose(in);
    draw(0, 1);
    EXPECT_EQ(row(12), "    /etc/*ease[1]: not found");
    EXPECT_EQ(row(16), "    lsb_release: " + std::string(68, 'r'));
    EXPECT_EQ(row(17), "    lsb_release: s");
    EXPECT_EQ(row(18), "    lsb_release:");
}

TEST_F(machine_pad, short_or_missing_files_leave_rows_empty)
{
    // A version text with nothing to split, and a cpuinfo of two lines.
    files("Linux version 6.1.0\n", "processor : 0\ncpu : POWER9\n");
    // -999 is the value of an absent lparcfg key. It is drawn as it stands, and it needs four
    // places where the field has three.
    draw(-999, 2);
    EXPECT_EQ(row(1), "    Linux: Linux version 6.1.0");
    EXPECT_EQ(row(2), "    Build:");
    EXPECT_EQ(row(5), "    cpuinfo: cpu : POWER9");
    EXPECT_EQ(row(6), "    cpuinfo:");
    EXPECT_EQ(row(7), "    cpuinfo:");
    EXPECT_EQ(row(8), "    cpuinfo: cpu : POWER9");
    EXPECT_EQ(row(9), "    phys/virt CPUs:-999  logical CPU (SMT):  2");

    // Files that cannot be read.
    setenv("KELP_ROOT", (tree.root + "/none").c_str(), 1);
    // The root now names a directory that was not made. Both reads have to drop the earlier
    // contents, or the rows would still show the old text.
    proc_init();
    proc_read(PROC_VERSION);
    proc_read(PROC_CPUINFO);
    draw(0, 1);
    EXPECT_EQ(row(1), "    Linux:");
    EXPECT_EQ(row(5), "    cpuinfo:");
    EXPECT_EQ(row(8), "    cpuinfo:");
}

TEST_F(machine_pad, a_long_text_is_cut_at_the_pad_edge_and_old_text_goes)
{
    std::string wide = "Linux version " + std::string(300, 'v') + "\n";
    files(wide, cpuinfo_text);
    draw(0, 1);
    // The label takes 11 columns, so 139 of the 314 characters fit. The rest must not wrap into
    // row 2.
    EXPECT_EQ(row(1).size(), 150u);
    EXPECT_EQ(row(2), "    Build:");

    // The shorter text is drawn over the full row, which leaves v's behind unless the row is
    // cleared first.
    files(version_text, cpuinfo_text);
    draw(0, 1);
    EXPECT_EQ(row(1), "    Linux: Linux version 6.1.0-18-powerpc64 (builder@corvane.example)");
}

} // namespace
