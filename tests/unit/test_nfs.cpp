// NFS statistics files of older and current kernels, the rates, the NFS
// lines with their first-pass headers, and the NFS pad in both layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kelp/data.h"
#include "kelp/kelp.h"
#include "kelp/sections.h"
#include "procfs/procfs.h"
#include "screen/screen.h"
#include "stats/net/net.h"
#include "test_util.h"

namespace {

const std::string fixtures = KELP_FIXTURES;

// A file that cannot be opened gives an empty string, so a missing fixture shows up as failed
// value checks in the test that asked for it.
std::string fixture(const std::string &name)
{
    FILE *f = fopen((fixtures + "/" + name).c_str(), "r");
    std::string s;
    char buf[4096];
    size_t n;
    while (f && (n = fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    if (f)
        fclose(f);
    return s;
}

// Drops the line feeds. A final line feed adds no empty line, so "a\nb\n" and "a\nb" both give two
// lines and the tests can check an exact line count.
std::vector<std::string> split(const std::string &text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos)
            nl = text.size();
        lines.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    return lines;
}

// The found flags are globals that parsing sets, so the fixtures clear them before and after each
// test. A kind found by one test would otherwise count as present in the next.
void clear_found()
{
    nfs_v2c_found = nfs_v2s_found = nfs_v3c_found = nfs_v3s_found = 0;
    nfs_v4c_found = nfs_v4s_found = 0;
}

// Splits text into lines as the /proc cache does.
void parse_text(const std::string &text, int server, nfs_stat *rec)
{
    // Unlike split, this keeps the empty piece after a final line feed: "a\n" gives "a" and "",
    // and an empty text gives one empty line. The parser therefore also meets lines with no word
    // in them.
    std::vector<std::string> lines;
    size_t at = 0;
    for (;;) {
        size_t nl = text.find('\n', at);
        lines.push_back(text.substr(at, nl == std::string::npos ? nl : nl - at));
        if (nl == std::string::npos)
            break;
        at = nl + 1;
    }
    // The pointers are taken only once the vector is complete. Growing it moves the strings, and a
    // short string holds its characters inside itself, so an earlier c_str() would dangle.
    std::vector<const char *> ptrs;
    for (auto &l : lines)
        ptrs.push_back(l.c_str());
    nfs_parse_lines(ptrs.data(), (int)ptrs.size(), server, rec);
}

struct nfs_parse : ::testing::Test {
    nfs_stat rec{};
    void SetUp() override { clear_found(); }
    void TearDown() override { clear_found(); }
};

// An expected value is a base for its kind plus the index: v3c[21] is 300 + 21, and the server's
// v3s[21] is 1300 + 21. A value read into the wrong place or the wrong kind therefore shows in its
// number.
TEST_F(nfs_parse, older_layout_client_and_server)
{
    parse_text(fixture("nfs/client-old"), 0, &rec);
    parse_text(fixture("nfs/server-old"), 1, &rec);
    EXPECT_EQ(rec.v2c[0], 200);
    EXPECT_EQ(rec.v2c[17], 217);
    EXPECT_EQ(rec.v3c[21], 321);
    EXPECT_EQ(rec.v4c[34], 434);
    EXPECT_EQ(rec.v2s[0], 1200);
    EXPECT_EQ(rec.v2s[17], 1217);
    EXPECT_EQ(rec.v3s[21], 1321);
    EXPECT_EQ(rec.v4s[0], 1400);
    EXPECT_EQ(rec.v4s[39], 1439);
    EXPECT_TRUE(nfs_v2c_found && nfs_v3c_found && nfs_v4c_found);
    EXPECT_TRUE(nfs_v2s_found && nfs_v3s_found && nfs_v4s_found);
}

TEST_F(nfs_parse, current_layout_lines_found_by_their_word)
{
    // No count in the fixtures is expected to be -5, so finding it again after parsing proves that
    // version 2 was left alone. A check for 0 could not tell untouched from read as zero.
    for (auto &v : rec.v2s)
        v = -5;
    parse_text(fixture("nfs/client-current"), 0, &rec);
    parse_text(fixture("nfs/server-current"), 1, &rec);
    EXPECT_FALSE(nfs_v2c_found);
    EXPECT_FALSE(nfs_v2s_found);
    EXPECT_EQ(rec.v2s[0], -5);   // no proc2 line: nothing read into version 2
    EXPECT_EQ(rec.v3c[0], 300);
    EXPECT_EQ(rec.v3s[0], 1300);
    EXPECT_EQ(rec.v3s[21], 1321);
    EXPECT_EQ(rec.v4c[34], 434);   // 70 values: the first 35
    EXPECT_EQ(rec.v4s[39], 1439);  // 76 values: the first 40
    EXPECT_TRUE(nfs_v3c_found && nfs_v4c_found && nfs_v3s_found && nfs_v4s_found);
}

TEST_F(nfs_parse, values_after_the_word_and_count)
{
    // got is the number of values the parser reports, and values holds what must be stored at the
    // front of the array. Text that is no number gives 0, and one too large stops at the largest
    // long.
    struct {
        const char *line;
        int got;
        std::vector<long> values;
    } cases[] = {
        {"proc3 22 5 6 7", 3, {5, 6, 7}},
        {"proc3 22 5  7", 3, {5, 0, 7}},   // two blanks: an empty field of 0
        {"proc3 22 5 6 ", 3, {5, 6, 0}},
        {"proc3 22", 0, {}},
        {"proc3 22 ", 1, {0}},
        {"proc3", 0, {}},
        {"proc3 22 -4 x9 99999999999999999999999", 3, {-4, 0, __LONG_MAX__}},
        {"proc4ops 76 1 2 3 4 5", 4, {1, 2, 3, 4}},   // at most the kind's count
    };
    for (auto &c : cases) {
        // Filled with -1 so that a field reported as 0 must really have been stored as 0. With a
        // limit of 4, the last case has five numbers on its line and the fifth must be left out.
        long v[4] = {-1, -1, -1, -1};
        EXPECT_EQ(nfs_parse_values(c.line, v, 4), c.got) << c.line;
        for (size_t k = 0; k < c.values.size(); k++)
            EXPECT_EQ(v[k], c.values[k]) << c.line << " value " << k;
    }

    // A line with nothing after its count sets no found flag.
    parse_text("net 0 0 0 0\nproc2 18\nproc3 22 1", 0, &rec);
    // "proc2 18" yields no values, so its flag stays down, while the single value after "proc3 22"
    // is enough to raise version 3. That last line also has no line feed.
    EXPECT_FALSE(nfs_v2c_found);
    EXPECT_TRUE(nfs_v3c_found);
    // proc4ops is not the client's proc4, nor the server's.
    parse_text("proc4ops 3 1 2 3", 0, &rec);
    // The word looked for depends on the side: the client's version 4 line is proc4 and the
    // server's is proc4ops. Each is given here to the other side and must be ignored.
    parse_text("proc4 2 0 1", 1, &rec);
    EXPECT_FALSE(nfs_v4c_found);
    EXPECT_FALSE(nfs_v4s_found);
}

struct nfs_lines : ::testing::Test {
    memfile out;
    void SetUp() override
    {
        clear_found();
        show_rrd = 0;
    }
    void TearDown() override
    {
        clear_found();
        show_rrd = 0;
    }
};

// Counts commas plus one, so an empty field counts too. That is what lets the tests compare the
// width of a header with that of its data line.
size_t fields(const std::string &line)
{
    return (size_t)std::count(line.begin(), line.end(), ',') + 1;
}

TEST_F(nfs_lines, headers_data_lines_and_the_version_4_empty_field)
{
    // With no states passed to nfs_rate, these flags decide which kinds get a data line. The
    // header lines are chosen separately, by the bit mask.
    nfs_v3s_found = nfs_v4c_found = 1;
    nfs_header_lines(out.f, 1 << NFS_V3S | 1 << NFS_V4C);
    nfs_stat before{}, now{};
    now.v3s[0] = 20;
    now.v3s[21] = 2;
    now.v4c[0] = 4;
    now.v4c[34] = 6;
    now.v3c[0] = 100;   // not found: not written
    // Over 2 s, 20 calls become 10.0 and 2 become 1.0 at the two ends of the version 3 line, with
    // 20 zeros between for its 22 operations. Version 4 has 2.0, then 33 zeros, then 3.0 for its
    // 35.
    nfs_data_lines(out.f, "T0003", nfs_rate(now, before, 2.0));
    std::string zeros20, zeros33;
    for (int i = 0; i < 20; i++)
        zeros20 += ",0.0";
    for (int i = 0; i < 33; i++)
        zeros33 += ",0.0";
    std::string text = out.text();
    std::string v3 = "NFSSVRV3,NFS Server v3,null,getattr,setattr,lookup,access,readlink,read,"
                     "write,create,mkdir,symlink,mknod,remove,rmdir,rename,link,readdir,"
                     "readdirplus,fsstat,fsinfo,pathconf,commit\n";
    std::string v4 = "NFSCLIV4,NFS Client v4,null,read,write,commit,open,open_conf,open_noat,"
                     "open_dgrd,close,setattr,fsinfo,renew,setclntid,confirm,lock,lockt,locku,"
                     "access,getattr,lookup,lookup_root,remove,rename,link,symlink,create,"
                     "pathconf,statfs,readlink,readdir,server_caps,delegreturn,getacl,setacl,"
                     "fs_locations\n";
    EXPECT_EQ(text, v3 + v4 + "NFSSVRV3,T0003,10.0" + zeros20 + ",1.0\n" +
                        "NFSCLIV4,T0003,,2.0" + zeros33 + ",3.0\n");
    auto lines = split(text);
    EXPECT_EQ(fields(lines[2]), fields(lines[0]));
    // The version 4 data line has an empty field between the tag and the first value, which its
    // header lacks: 38 fields against 37. Scripts reading these lines depend on that layout, so
    // the difference of one is asserted.
    EXPECT_EQ(fields(lines[3]), fields(lines[1]) + 1);
}

TEST_F(nfs_lines, v4_server_names_in_order)
{
    // The mask alone selects the header here, as SetUp has cleared all the found flags.
    nfs_header_lines(out.f, 1 << NFS_V4S);
    EXPECT_EQ(out.text(),
              "NFSSVRV4,NFS Server v4,op0-unused,op1-unused,op2-future,access,close,commit,"
              "create,delegpurge,delegreturn,getattr,getfh,link,lock,lockt,locku,lookup,"
              "lookup_root,nverify,open,openattr,open_conf,open_dgrd,putfh,putpubfh,putrootfh,"
              "read,readdir,readlink,remove,rename,renew,restorefh,savefh,secinfo,setattr,"
              "setcltid,setcltidconf,verify,write,rellockowner\n");
}

TEST_F(nfs_lines, a_kind_absent_or_without_a_rate_yet)
{
    nfs_stat before{}, now{};
    now.v2c[0] = 10;
    now.v4c[0] = 10;
    // One state per kind, in the order v2c, v2s, v3c, v3s, v4c, v4s. RATE_NONE writes zeros,
    // RATE_ABSENT writes empty fields and RATE_UNSEEN writes no line. The found flags are all
    // clear, so the two lines below come from these states.
    rate_state states[NFS_KINDS] = {RATE_NONE,   RATE_UNSEEN, RATE_UNSEEN,
                                    RATE_UNSEEN, RATE_ABSENT, RATE_UNSEEN};
    nfs_rates r = nfs_rate(now, before, 1.0, states);
    // The count rose by 10 in 1 s, yet a kind without a rate must give 0.0, and its total must not
    // include the 10 either.
    EXPECT_EQ(r.v2c[0], 0.0);
    EXPECT_EQ(r.v2c_total, 0.0f);
    nfs_data_lines(out.f, "T0004", r);
    std::string z17, e34;
    for (int i = 0; i < 17; i++)
        z17 += ",0.0";
    for (int i = 0; i < 34; i++)
        e34 += ",";
    // The version 4 line keeps its empty field after the tag.
    EXPECT_EQ(out.text(), "NFSCLIV2,T0004,0.0" + z17 + "\nNFSCLIV4,T0004,," + e34 + "\n");

    memfile rrd;
    show_rrd = 1;
    nfs_data_lines(rrd.f, "1700000000", r);
    auto lines = split(rrd.text());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(0, 40), "rrdtool update nfscliv2.rrd 1700000000:U");
    // In the rrd form both states become U, and there is no extra version 4 field: 35 operations,
    // 35 unknowns. The file name is in lower case, so counting capital U counts only values.
    EXPECT_EQ(std::count(lines[1].begin(), lines[1].end(), 'U'), 35);
}

TEST_F(nfs_lines, rrd_file_names_and_signed_rates)
{
    show_rrd = 1;
    nfs_v2c_found = nfs_v2s_found = nfs_v3c_found = nfs_v3s_found = 1;
    nfs_v4c_found = nfs_v4s_found = 1;
    nfs_stat before{}, now{};
    // From 10 down to 0 over 1 s gives -10.0. This differs from the network rates, where a counter
    // going down gives 0.
    before.v2c[0] = 10;   // a counter that went down stays negative
    nfs_data_lines(out.f, "1700000000", nfs_rate(now, before, 1.0));
    std::vector<std::string> starts;
    for (auto &l : split(out.text()))
        starts.push_back(l.substr(0, l.find(':')));
    EXPECT_EQ(starts, (std::vector<std::string>{
                          "rrdtool update nfscliv2.rrd 1700000000",
                          "rrdtool update nfsvrv2.rrd 1700000000",
                          "rrdtool update nfscliv3.rrd 1700000000",
                          "rrdtool update nfsvrv3.rrd 1700000000",
                          "rrdtool update nfscliv4.rrd 1700000000",
                          "rrdtool update nfsvrv4.rrd 1700000000"}));
    auto lines = split(out.text());
    EXPECT_EQ(lines[0].substr(lines[0].find(':'), 11), ":-10.0:0.0:");
    // A colon stands before each value, the first one right after the time, so the number of
    // colons is the number of values: 35 for the client and 40 for the server.
    EXPECT_EQ(std::count(lines[4].begin(), lines[4].end(), ':'), 35);
    EXPECT_EQ(std::count(lines[5].begin(), lines[5].end(), ':'), 40);
}

// Whole NFS passes through the /proc cache, on a tree the test changes, with
// reading times the test sets (a second an interval unless told otherwise).
struct nfs_run : ::testing::Test {
    temp_tree tree;
    memfile out;
    double clock = 1000.0;
    void SetUp() override
    {
        clear_found();
        nfs_reset();
        // The root takes effect through proc_init, so the variable must be set before that call.
        // TearDown unsets it and calls proc_init again, so that later tests do not go on reading
        // this tree.
        setenv("KELP_ROOT", tree.root.c_str(), 1);
        reread = 1;
        proc_init();
        cursed = 0;
        show_rrd = 0;
        show_nfs = 1;
        fp = out.f;
        loop = 1;
        // Every snapshot is emptied, counts and reading times alike, so the first interval has no
        // earlier reading to compare with and its rates are zero.
        for (auto &d : database) {
            d.nfs = nfs_stat{};
            d.read[SEC_NFS] = reading{};
        }
    }
    void TearDown() override
    {
        clear_found();
        nfs_reset();
        unsetenv("KELP_ROOT");
        reread = 0;
        proc_init();
        cursed = 1;
        show_nfs = 0;
        // fp points into out, which is destroyed with the fixture.
        fp = nullptr;
    }
    void interval(double secs = 1.0)
    {
        // The clock moves on even when the section is off, so the next reading is stamped with the
        // whole gap behind it.
        clock += secs;
        if (show_nfs) {
            // Both files are read into the cache first, as proc_nfs works on the cached lines.
            proc_read(PROC_NFS);
            proc_read(PROC_NFSD);
            proc_nfs();
            // A repeated reading keeps its old loop number and so its old time. The next good
            // reading is then divided by the time since the last good one, not by one interval.
            if (p->read[SEC_NFS].loop == loop)   // taken, not repeated
                p->read[SEC_NFS].time = clock;
            nfs_report();
        }
        // The snapshots are switched only after the report, which needs the current one in p. The
        // loop number goes up last because the check above compares with it.
        switcher();
        loop++;
    }
    void client(const std::string &text) { tree.write("proc/net/rpc/nfs", text); }
    void server(const std::string &text) { tree.write("proc/net/rpc/nfsd", text); }
};

std::string zeros(int n)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += ",0.0";
    return s;
}

TEST_F(nfs_run, first_pass_rates_are_zero_and_a_later_kind_gets_its_header_and_no_rate)
{
    client("net 0 0 0 0\nrpc 9 0 9\nproc3 22 100 50\n");
    interval();
    client("net 0 0 0 0\nrpc 9 0 9\nproc3 22 104 50\n");
    interval();
    // The server appears in the third snapshot, with counts since boot.
    server("rc 0 0 0\nproc3 22 7000\nproc4ops 76 1 2\n");
    interval();
    server("rc 0 0 0\nproc3 22 7002\nproc4ops 76 1 5\n");
    // Over 2 s the server's version 3 count rises by 2, giving 1.0, and the second version 4 value
    // goes from 2 to 5, giving 1.5.
    interval(2.0);
    auto lines = split(out.text());
    // Eleven lines: a header and one data line, one data line, two headers and three data lines,
    // then three data lines. Any repeated header would change the count.
    ASSERT_EQ(lines.size(), 11u) << out.text();
    EXPECT_EQ(lines[0].rfind("NFSCLIV3,NFS Client v3,null,", 0), 0u);
    EXPECT_EQ(lines[1], "NFSCLIV3,T0001,0.0" + zeros(21));
    EXPECT_EQ(lines[2], "NFSCLIV3,T0002,4.0" + zeros(21));
    // Its headers just before its first data lines, in the same snapshot.
    EXPECT_EQ(lines[3].rfind("NFSSVRV3,NFS Server v3,null,getattr,", 0), 0u);
    EXPECT_EQ(lines[4].rfind("NFSSVRV4,NFS Server v4,op0-unused,", 0), 0u);
    EXPECT_EQ(lines[5], "NFSCLIV3,T0003,0.0" + zeros(21));
    EXPECT_EQ(lines[6], "NFSSVRV3,T0003,0.0" + zeros(21));
    EXPECT_EQ(lines[7], "NFSSVRV4,T0003,,0.0" + zeros(39));
    EXPECT_EQ(lines[8], "NFSCLIV3,T0004,0.0" + zeros(21));
    EXPECT_EQ(lines[9], "NFSSVRV3,T0004,1.0" + zeros(21));
    EXPECT_EQ(lines[10], "NFSSVRV4,T0004,,0.0,1.5" + zeros(38));
}

TEST_F(nfs_run, an_unreadable_file_repeats_once_then_the_true_rate)
{
    client("proc3 22 10 20 30\n");
    server("proc3 22 0\n");
    interval();
    client("proc3 22 12 22 32\n");
    server("proc3 22 2\n");
    interval();
    unlink((tree.root + "/proc/net/rpc/nfs").c_str());
    server("proc3 22 4\n");
    // The server file is readable and has gone from 2 to 4, but one missing file makes the whole
    // reading a repeat, so the server also shows 0.0.
    interval();   // an idle interval, for both kinds
    client("proc3 22 16\n");   // cut short: the rest stays
    server("proc3 22 6\n");
    // Client: 12 to 16 over 2 s is 2.0. Server: 2 to 6 over 2 s is 2.0, so the calls hidden by the
    // repeat are not lost. The client's missing second and third values keep 22 and 32 and give
    // 0.0, not a drop to zero.
    interval();   // 2 s since the last good reading
    auto lines = split(out.text());
    ASSERT_EQ(lines.size(), 10u) << out.text();
    EXPECT_EQ(lines[4].substr(0, 34), "NFSCLIV3,T0002,2.0,2.0,2.0,0.0,0.0");
    EXPECT_EQ(lines[6].substr(0, 34), "NFSCLIV3,T0003,0.0,0.0,0.0,0.0,0.0");
    EXPECT_EQ(lines[7].substr(0, 19), "NFSSVRV3,T0003,0.0,");
    EXPECT_EQ(lines[8].substr(0, 34), "NFSCLIV3,T0004,2.0,0.0,0.0,0.0,0.0");
    EXPECT_EQ(lines[9].substr(0, 19), "NFSSVRV3,T0004,2.0,");
}

TEST_F(nfs_run, a_file_gone_for_longer_leaves_its_kinds_empty_and_back_they_start_anew)
{
    client("proc3 22 10\n");
    server("proc3 22 0\n");
    interval();
    unlink((tree.root + "/proc/net/rpc/nfsd").c_str());   // the server module unloaded
    client("proc3 22 11\n");
    interval();   // repeated
    client("proc3 22 13\n");
    // The second miss in a row is accepted as a reading. The client goes from 10 to 13 over the 2
    // s since the first interval, which is 1.5.
    interval();   // still gone: the server's values are absent, the client's go on
    client("proc3 22 14\n");
    server("proc3 22 900\n");
    interval();
    auto lines = split(out.text());
    ASSERT_EQ(lines.size(), 10u) << out.text();
    EXPECT_EQ(lines[4].substr(0, 19), "NFSCLIV3,T0002,0.0,");
    EXPECT_EQ(lines[6].substr(0, 19), "NFSCLIV3,T0003,1.5,");
    // The time is followed by 22 empty fields, one per operation, so the columns still match the
    // header.
    EXPECT_EQ(lines[7], "NFSSVRV3,T0003," + std::string(21, ','));
    EXPECT_EQ(lines[8].substr(0, 19), "NFSCLIV3,T0004,1.0,");
    // The jump to 900 must not appear as a rate. The ten lines in all also show that a returning
    // kind gets no second header.
    EXPECT_EQ(lines[9], "NFSSVRV3,T0004,0.0" + zeros(21));
}

TEST_F(nfs_run, rrd_mode_writes_no_header_lines)
{
    show_rrd = 1;
    client("proc2 18 1\n");
    interval();
    server("proc2 18 1\n");
    interval();
    show_rrd = 0;
    auto lines = split(out.text());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("rrdtool update nfscliv2.rrd ", 0), 0u);
    // The time itself is not checked, as this test does not set it; the checks start at the first
    // colon. A kind present from the first pass starts at 0.0, whereas one that appears later
    // starts as unknown.
    EXPECT_EQ(lines[0].substr(lines[0].find(':'), 5), ":0.0:");
    EXPECT_EQ(lines[2].rfind("rrdtool update nfsvrv2.rrd ", 0), 0u);
    EXPECT_EQ(lines[2].substr(lines[2].find(':'), 3), ":U:");   // its first interval
}

TEST_F(nfs_run, switched_off_and_on_the_pad_shows_averages_over_the_gap)
{
    curses_screen screen{40, 100};
    padnfs = newpad(25, 150);
    cursed = 1;
    client("proc3 22 0 0\n");
    interval();
    show_nfs = 0;
    client("proc3 22 0 6000\n");   // counted while off
    for (int i = 0; i < 5; i++)
        interval();
    show_nfs = 1;
    // 6000 calls over 6 s is 1000.0. Had the gap been ignored and one interval used, the pad would
    // show 6000.0.
    interval();   // 6 s since the last reading
    // Version 3 stands at column 41.
    EXPECT_EQ(row_text(padnfs, 3, 80).substr(41, 30), "     getattr   1000.0      0.0");
    interval();
    EXPECT_EQ(row_text(padnfs, 3, 80).substr(41, 30), "     getattr      0.0      0.0");
    // The pad has to go before screen, which ends the curses session when the test returns.
    delwin(padnfs);
    padnfs = nullptr;
}

struct nfs_pad : ::testing::Test {
    curses_screen screen{40, 100};
    WINDOW *pad = nullptr;
    void SetUp() override { pad = newpad(25, 150); }
    void TearDown() override
    {
        delwin(pad);
        nfs_clear = 0;
    }
    // Trailing blanks are cut. On a blank row find_last_not_of returns npos, and adding 1 wraps it
    // to 0, so the whole string is erased and the row compares equal to "".
    std::string row(int r)
    {
        std::string s = row_text(pad, r, 100);
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
};

TEST_F(nfs_pad, versions_2_and_3_side_by_side_with_totals)
{
    nfs_stat before{}, now{};
    now.v2c[0] = 3;
    now.v2s[17] = 6;
    now.v3c[21] = 9;
    now.v3s[21] = 12;
    now.v4c[0] = 30;
    // Over 3 s the counts become 1.0, 2.0, 3.0, 4.0 and 10.0. Operation k stands in row 2 + k, so
    // the last of version 2 is in row 19 and the last of version 3 in row 23. Version 4 has no
    // rows of its own in this layout but still shows in the totals.
    draw_nfs(pad, nfs_rate(now, before, 3.0), 1);
    EXPECT_EQ(row(1), " Version 2       Client   Server         Version 3      Client   Server");
    EXPECT_EQ(row(2), "           null      1.0      0.0                null      0.0      0.0");
    EXPECT_EQ(row(19), "         fsstat      0.0      2.0         readdirplus      0.0      0.0");
    EXPECT_EQ(row(23), " NFSv4 Totals->     10.0       0.0             commit      3.0      4.0");
    EXPECT_EQ(row(21), " NFSv2 Totals->      1.0       2.0             fsinfo      0.0      0.0");
}

TEST_F(nfs_pad, version_4_layout_and_clearing)
{
    // Leftovers of the other layout go when the pad is cleared.
    mvwprintw(pad, 24, 0, "%s", "stale");
    // Column 79 lies just past the end of the version 4 rows, so drawing them would not cover this
    // mark. Only clearing the pad removes it.
    mvwprintw(pad, 5, 79, "%s", "X");
    nfs_clear = 1;
    nfs_stat before{}, now{};
    now.v4c[17] = 2;
    now.v4c[18] = 4;
    now.v4s[19] = 6;
    now.v4s[39] = 8;
    // The client list breaks after 18 names and the server list after 20, so indexes 17 and 18
    // fall in different columns, and index 19 ends the first server column. Over 2 s the totals
    // are 1.0 + 2.0 for the client and 3.0 + 4.0 for the server.
    draw_nfs(pad, nfs_rate(now, before, 2.0), 2);
    EXPECT_EQ(nfs_clear, 0);
    EXPECT_EQ(row(24), "");
    // The mask removes the attribute bits, so only the character is compared.
    EXPECT_EQ(mvwinch(pad, 5, 79) & A_CHARTEXT, (chtype)' ');
    EXPECT_EQ(row(1), " Version 4 Client               Client    Version 4 Server              Server");
    EXPECT_EQ(row(2), "      null    0.0       getattr    2.0   op0-unused    0.0    open_conf    0.0");
    EXPECT_EQ(row(19), "    access    1.0                           nverify    0.0       verify    0.0");
    EXPECT_EQ(row(21), " NFSv2 Totals->      0.0       0.0         openattr    3.0 rellockowner    4.0");
    EXPECT_EQ(row(23), " NFSv4 Totals->      3.0       7.0");
}

} // namespace
