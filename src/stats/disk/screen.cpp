// The busy map, the verbose disk row and the disk I/O pad (statistics or graph).
#include <cstring>

#include "kelp/kelp.h"
#include "screen/screen.h"
#include "stats/disk/disk.h"
#include "stats/process/process.h"

// Indexed by whole percent, ten characters to a row: 37 falls in the fourth row and gives 'o'. The
// first row is split, 0 to 4 giving '_' and 5 to 9 giving '.'.
const char disk_busy_map_ch[] =
    "_____....."
    "----------"
    "++++++++++"
    "oooooooooo"
    "0000000000"
    "OOOOOOOOOO"
    "8888888888"
    "XXXXXXXXXX"
    "##########"
    "@@@@@@@@@@"
    "*";

static const char please_wait[] = "Please wait - collecting disk data";

// Clamps before the cast so that the index stays inside the table, then truncates: 9.9 gives index
// 9 and '.', and 99.5 or 250 both give '@'.
char disk_map_char(double busy)
{
    int index;
    if (busy < 0.0)
        index = 0;
    else if (busy > 99.0)
        index = 99;
    else
        index = (int)busy;
    return disk_busy_map_ch[index];
}

// Pads are made once at a fixed size; many disks need more rows.
static void room_for(WINDOW *pad, int rows)
{
    // Grows only and keeps the width; a pad that is already tall enough is left alone.
    if (getmaxy(pad) < rows)
        wresize(pad, rows, getmaxx(pad));
}

static double busy_of(const disk_match &m, double elapsed)
{
    // Readings from /proc/diskstats hold dk_time in hundredths of a second, so its growth per
    // second is already a percentage: 150 more over 2 seconds is 75.
    return disk_rate(m.now->dk_time, m.before->dk_time, elapsed);
}

// No reading to compare with yet (the start, or the disks were not read in
// the interval before): the waiting text instead of rates.
static bool first_pass(const disk_pair &d)
{
    // draw_diskmap and draw_disk_pad both clear this shared flag after drawing; the elapsed test
    // holds back rates whenever there is no interval to divide by.
    return disk_first_time || d.elapsed <= 0.0;
}

// Rows left from a longer drawing would show below the pad's last row.
static void clear_below(WINDOW *pad, int row)
{
    // A wmove past the last row fails and leaves the cursor where it was, and wclrtobot would then
    // wipe rows just drawn.
    if (row < getmaxy(pad)) {
        wmove(pad, row, 0);
        wclrtobot(pad);
    }
}

int draw_diskmap(WINDOW *pad, const disk_pair &d)
{
    int n = disk_records(d);
    // Three rows of heading, then 64 disks to a row: 70 disks need 5 rows, and disk 69 lands on
    // row 4, column 18.
    int rows = 4 + n / 64;
    room_for(pad, rows);
    draw_banner(pad, "Disk %Busy Map");
    mvwprintw(pad, 0, 18, "%s", "Key: @=90 #=80 X=70 8=60 O=50 0=40 o=30 +=20 -=10 .=5 _=0%");
    mvwprintw(pad, 1, 0, "%s",
              "             Disk No.  1         2         3         4         5         6   ");
    for (int r = 2; r < rows; r++) {
        wmove(pad, r, 0);
        wclrtoeol(pad);
    }
    clear_below(pad, rows);
    if (first_pass(d)) {
        mvwprintw(pad, 2, 0, "%s", please_wait);
    } else {
        mvwprintw(pad, 2, 0,
                  "Disks=%-4d   0123456789012345678901234567890123456789012345678901234567890123",
                  n);
        mvwprintw(pad, 3, 0, "%s", "disk 0 to 63 ");
        for (int i = 0; i < n; i++)
            mvwaddch(pad, 3 + i / 64, 13 + i % 64,
                     (chtype)(unsigned char)disk_map_char(busy_of(disk_record(d, i), d.elapsed)));
    }
    disk_first_time = 0;
    return rows;
}

// Neither reads nor clears disk_first_time. Without an interval, or with no disk above zero, the
// row shows an empty name and 0.0; on a tie the earlier disk stays on top.
void draw_verbose_disk(WINDOW *pad, const disk_pair &d)
{
    double top_disk_busy = 0.0;
    const char *top_disk_name = "";
    if (d.elapsed > 0.0) {
        for (int i = 0; i < disk_records(d); i++) {
            disk_match m = disk_record(d, i);
            double busy = busy_of(m, d.elapsed);
            if (busy > top_disk_busy) {
                top_disk_busy = busy;
                top_disk_name = m.now->dk_name;
            }
        }
    }
    char name[32];
    screen_text(name, sizeof name, top_disk_name);
    // Both limits are exclusive: exactly 40.0 is still OK and exactly 60.0 is still a warning.
    int level = top_disk_busy > 60.0   ? VERBOSE_DANGER
                : top_disk_busy > 40.0 ? VERBOSE_WARNING
                                       : VERBOSE_OK;
    verbose_status(pad, 3, level);
    mvwprintw(pad, 3, 8, "-> Top Disk %8s %%busy %5.1f%%\t>40%%\t>60%%          ", name,
              top_disk_busy);
}

static const char *source_name(int mode)
{
    switch (mode) {
    case 2:
        return "/proc/diskstats";
    case 3:
        return "/proc/partitions";
    case 1:
        return "/proc/stat+disk_io";
    default:
        return "";
    }
}

static const int BAR_LEFT = 27;    // the "|" before the bar
static const int BAR_RIGHT = 77;   // the closing "|"
static const int AWAIT_COLUMN = 78;   // service times and queue, after InFlight

// Draws 50 columns of two percent each, split between R and W by their share of the traffic. Busy
// 80 with 300 read and 100 written gives r = 30 and w = 40: thirty R, then ten W.
static void graph_bar(WINDOW *pad, int row, double busy, double read, double write,
                      uint64_t busy_time_now)
{
    mvwprintw(pad, row, BAR_LEFT, "|%50s", "");
    if (busy > 100.0)
        busy = 100.0;
    // The traffic floor also keeps the divisions below away from a zero sum.
    if (busy > 0.0 && read + write > 0.1) {
        double r = busy * read / (read + write) * 0.5;
        double w = r + busy * write / (read + write) * 0.5;
        if (w <= 50.0) {
            int j = 0;
            if (r > 0.0) {
                colour_on(pad, 12);
                // Runs at least once, so the smallest read share still shows one R.
                do {
                    mvwaddch(pad, row, BAR_LEFT + 1 + j, 'R');
                    j++;
                } while (j < r && j < 50);
                colour_off(pad);
            }
            colour_on(pad, 11);
            // j carries on from the last R, so a write share that ends inside that column gets no
            // W.
            for (; j < w && j < 50; j++)
                mvwaddch(pad, row, BAR_LEFT + 1 + j, 'W');
            colour_off(pad);
        }
    } else if (busy_time_now == 0) {
        mvwprintw(pad, row, BAR_LEFT, "%s", "| disk busy not available");
    }
}

// mode picks the drawing, 1 for statistics and otherwise the graph, while disk_mode names the
// source of the readings. Returns the number of rows used.
int draw_disk_pad(WINDOW *pad, int mode, const disk_pair &d)
{
    int n = disk_records(d);
    size_t columns = (size_t)item_count(*d.items);
    // Peaks are indexed by item column, not by position in this snapshot, so a disk keeps its own
    // when others come or go.
    if (disk_busy_peak.size() < columns) {
        disk_busy_peak.resize(columns, 0.0);
        disk_rate_peak.resize(columns, 0.0);
    }
    room_for(pad, n + 3);
    draw_banner(pad, "Disk I/O");
    mvwprintw(pad, 0, 12, "%s", source_name(disk_mode));
    mvwprintw(pad, 0, 31, "%s", "mostly in KB/s");
    mvwprintw(pad, 0, 50, "%s", "Warning:contains duplicates");
    wmove(pad, 1, 0);
    wclrtoeol(pad);
    if (mode == 1) {
        mvwprintw(pad, 1, 0, "%s",
                  "DiskName Busy    Read    Write       Xfers   Size  Peak%  Peak-RW    InFlight ");
        mvwprintw(pad, 1, AWAIT_COLUMN, "%s", "Read-ms Write-ms Queue");
    } else {
        mvwprintw(pad, 1, 0, "%s", "DiskName Busy  ");
        colour_on(pad, 6);
        mvwprintw(pad, 1, 15, "%s", "Read ");
        colour_off(pad);
        colour_on(pad, 3);
        mvwprintw(pad, 1, 20, "%s", "Write");
        colour_off(pad);
        mvwprintw(pad, 1, 25, "%s", "KB|0          |25         |50          |75       100|");
    }
    if (first_pass(d)) {
        wmove(pad, 2, 0);
        wclrtoeol(pad);
        mvwprintw(pad, 2, 0, "%s", please_wait);
        clear_below(pad, 3);
        disk_first_time = 0;
        return 3;
    }
    double elapsed = d.elapsed;

    double unit = 1.0;   // graph values in KB/s, or MB/s when one disk passes 9999.9 KB/s
    if (mode == 2) {
        // One fast disk switches the whole graph, so that all rows share a unit.
        for (int i = 0; i < n; i++) {
            disk_match m = disk_record(d, i);
            if (disk_rate(m.now->dk_rkb, m.before->dk_rkb, elapsed) > 9999.9 ||
                disk_rate(m.now->dk_wkb, m.before->dk_wkb, elapsed) > 9999.9) {
                unit = 1024.0;
                break;
            }
        }
        if (unit > 1.0) {
            colour_on(pad, 1);
            mvwprintw(pad, 1, 25, "%s", "MB");
            colour_off(pad);
        }
    }

    int k = 0;
    double total_read = 0.0, total_write = 0.0, total_xfers = 0.0;
    for (int i = 0; i < n; i++) {
        int column;
        disk_match m = disk_record(d, i, &column);
        const dsk_stat &now = *m.now;
        const dsk_stat &before = *m.before;
        double busy = busy_of(m, elapsed);
        double read = disk_rate(now.dk_rkb, before.dk_rkb, elapsed);
        double write = disk_rate(now.dk_wkb, before.dk_wkb, elapsed);
        // A count for the interval, not a rate; it is divided by elapsed only where it is printed.
        double xfers = (double)disk_delta(now.dk_xfers, before.dk_xfers);
        // Totals and peaks are updated before idle disks are skipped, so hidden disks count too.
        total_read += read;
        total_write += write;
        total_xfers += xfers;
        double &busy_peak = disk_busy_peak[(size_t)column];
        double &rate_peak = disk_rate_peak[(size_t)column];
        if (busy > busy_peak)
            busy_peak = busy;
        if (read + write > rate_peak)
            rate_peak = read + write;
        if (!show_all && busy < 1.0)
            continue;

        char shown[32];
        screen_text(shown, sizeof shown, now.dk_name);
        size_t len = strlen(shown);
        // Keeps the tail, where partitions of one disk differ: "nvme0n1p12" becomes "me0n1p12".
        const char *name = len > 8 ? shown + len - 8 : shown;
        // k counts drawn rows, not disks, so skipped disks leave no gaps.
        int row = 2 + k;
        wmove(pad, row, 0);
        wclrtoeol(pad);
        if (mode == 1) {
            double size = 0.0;
            if (xfers != 0.0)
                size = ((double)disk_delta(now.dk_rkb, before.dk_rkb) +
                        (double)disk_delta(now.dk_wkb, before.dk_wkb)) /
                       xfers;
            double per_sec = elapsed > 0.0 ? xfers / elapsed : 0.0;
            mvwprintw(pad, row, 0, "%-8s %3.0f%% %8.1f %8.1fKB/s %6.1f %5.1fKB  %3.0f%% %9.1fKB/s %3d",
                      name, busy, read, write, per_sec, size, busy_peak, rate_peak,
                      (int)now.dk_inflight);
            mvwprintw(pad, row, AWAIT_COLUMN, "%7.1f %8.1f %5.1f", disk_read_await(now, before),
                      disk_write_await(now, before), disk_queue(now, before, elapsed));
        } else {
            mvwprintw(pad, row, 0, "%-8s %3.0f%% %6.1f %6.1f", name, busy, read / unit,
                      write / unit);
            // The bar needs only the proportion of read to write, so it takes the values in KB/s
            // whatever the unit.
            graph_bar(pad, row, busy, read, write, now.dk_time);
            // busy_peak is a reference: the cap is stored and also applies to the statistics view
            // later.
            if (busy_peak > 100.0)
                busy_peak = 100.0;
            mvwprintw(pad, row, BAR_RIGHT, "%s", "|");
            // Drawn last, over the bar: a peak of 64 marks column 60, and 100 would give 78, so it
            // is pulled back onto the closing "|".
            int mark = BAR_LEFT + 1 + (int)(0.5 * busy_peak);
            if (mark > BAR_RIGHT)
                mark = BAR_RIGHT;
            mvwprintw(pad, row, mark, "%s", ">");
        }
        k++;
    }
    wmove(pad, 2 + k, 0);
    wclrtoeol(pad);
    mvwprintw(pad, 2 + k, 0, "Totals Read-MB/s=%-8.1f Writes-MB/s=%-8.1f Transfers/sec=%-8.1f",
              total_read / 1024.0, total_write / 1024.0,
              elapsed > 0.0 ? total_xfers / elapsed : 0.0);
    // Fewer rows than last time are common, since disks drop out when they go idle.
    clear_below(pad, 3 + k);
    disk_first_time = 0;
    return k + 3;
}
