// Curses set-up, header line, welcome banner, end-of-interval refresh and wait.
#include "screen/screen.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include <sys/ioctl.h>
#include <unistd.h>

#include "kelp/kelp.h"
#include "run/run.h"

WINDOW *padlpar, *padmap, *padhelp, *padmem, *padlarge, *padpage, *padcpu;
WINDOW *padsmp, *padlong, *padnet, *padneterr, *paddisk, *paddg, *padjfs;
WINDOW *padker, *padverb, *padnfs, *padtop, *padpsi;

static int curses_on = 0;
static int resized = 0;   // a resize happened during this wait

void init_pairs()
{
    static const short pair[13][2] = {
        {COLOR_WHITE, COLOR_BLACK},   {COLOR_RED, COLOR_BLACK},    {COLOR_GREEN, COLOR_BLACK},
        {COLOR_YELLOW, COLOR_BLACK},  {COLOR_BLUE, COLOR_BLACK},   {COLOR_MAGENTA, COLOR_BLACK},
        {COLOR_CYAN, COLOR_BLACK},    {COLOR_WHITE, COLOR_BLACK},  {COLOR_BLACK, COLOR_RED},
        {COLOR_BLACK, COLOR_GREEN},   {COLOR_BLACK, COLOR_BLUE},   {COLOR_BLACK, COLOR_YELLOW},
        {COLOR_BLACK, COLOR_CYAN},
    };
    for (short i = 0; i < 13; i++)
        init_pair(i, pair[i][0], pair[i][1]);
}

void colour_start()
{
    if (!colour || !stdscr)
        return;
    colour = has_colors() ? 1 : 0;
    if (colour) {
        start_color();
        init_pairs();
    }
}

void screen_setup()
{
    initscr();
    cbreak();   // echo stays on: a typed key shows at (0,0) until the next refresh
    screen_init();
}

void screen_init()
{
    curses_on = 1;
    move(0, 0);
    refresh();
    colour_start();
    clear();

    padlpar = newpad(11, 150);
    padmap = newpad(24, 150);
    padhelp = newpad(24, 150);
    padmem = newpad(20, 150);
    padlarge = newpad(20, 150);
    padpage = newpad(20, 150);
    padcpu = newpad(20, 150);
    padsmp = newpad(CPU_MAX + 6, 150);   // banner and headings above one row per CPU
    padlong = newpad(256, 150);
    padnet = newpad(256, 150);
    padneterr = newpad(256, 150);
    paddisk = newpad(256, 150);
    paddg = newpad(256, 150);
    padjfs = newpad(256, 150);
    padker = newpad(5, 150);
    padverb = newpad(8, 150);
    padnfs = newpad(25, 150);
    padtop = newpad(256, 300);
    padpsi = newpad(8, 150);
}

// Text on stdscr, cut before the right border so it never wraps onto the next row.
static void put(int row, int col, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
static void put(int row, int col, const char *fmt, ...)
{
    int room = COLS - 1 - col;
    if (room <= 0)
        return;
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    mvwaddnstr(stdscr, row, col, buf, room);
}

void screen_header()
{
    box(stdscr, 0, 0);
    put(0, 1, "%s", "kelp");
    put(0, 6, "%s", KELP_VERSION);
    if (flash_on)
        put(0, 15, "%s", "[H for help]");
    put(0, 30, "Hostname=%s", hostname);
    put(0, 52, "Refresh=%2.0fsecs ", elapsed);
    struct tm t;
    localtime_r(&timer, &t);
    put(0, 70, "%02d:%02d.%02d", t.tm_hour, t.tm_min, t.tm_sec);
    wnoutrefresh(stdscr);

    if (welcome && getenv("KELP") == nullptr) {
        draw_welcome();
        x = 18;
    } else {
        x = 1;
    }
}

// Block letters, 6 columns by 6 rows; the first and sixth rows are blank so
// the letters sit between the dashed lines with a row of air.
static const char *const block_letter[4][6] = {
    {"      ", "##  ##", "####  ", "## ## ", "##  ##", "      "},   // K
    {"      ", "######", "####  ", "##    ", "######", "      "},   // E
    {"      ", "##    ", "##    ", "##    ", "######", "      "},   // L
    {"      ", "##### ", "##  ##", "##### ", "##    ", "      "},   // P
};

void draw_welcome()
{
    static const char dashes[] = "------------------------------";
    colour_on(stdscr, 2);
    put(2, 3, "%s", dashes);
    for (int r = 0; r < 6; r++)
        put(3 + r, 3, "%s  %s  %s  %s", block_letter[0][r], block_letter[1][r], block_letter[2][r],
            block_letter[3][r]);
    put(9, 3, "%s", dashes);
    colour_off(stdscr);

    put(2, 40, "%s", "For help type H or ...");
    put(3, 40, "%s", " kelp -?  - hint");
    put(4, 40, "%s", " kelp -h  - full");
    put(6, 40, "%s", "To start the same way every time");
    put(7, 40, "%s", " set the KELP ksh variable");

    static const char *const keys[] = {
        "Use these keys to toggle statistics on/off:",
        "   c = CPU        l = CPU Long-term   - = Faster screen updates",
        "   m = Memory     j = Filesystems     + = Slower screen updates",
        "   d = Disks      n = Network         V = Virtual Memory",
        "   r = Resource   N = NFS             v = Verbose hints",
        "   k = kernel     t = Top-processes   . = only busy disks/procs",
        "   h = more options                   q = Quit",
    };
    for (int i = 0; i < 7; i++)
        put(11 + i, 3, "%s", keys[i]);
}

void screen_finish()
{
    if (show_verbose) {
        // Rows 1 to 6 were kept free by section_verbose; x stays where it is.
        int below = x;
        x = 1;
        place_pad(padverb, 4);
        x = below;
    }
    if (x < LINES - 2)
        mvwhline(stdscr, x, 1, 0, COLS - 2);
    wmove(stdscr, 0, 0);
    wrefresh(stdscr);   // with the pads queued before it: one update of the terminal
}

void screen_wait()
{
    resized = 0;
    for (int i = 0; i < seconds; i++) {
        sleep(1);   // a signal cuts it short, so a resize is seen at once
        safe_point();
        if (resized || checkinput() == 1)
            break;
    }
}

void screen_end()
{
    if (!curses_on)
        return;
    curses_on = 0;
    nocbreak();
    endwin();
}

void screen_resize()
{
    if (!curses_on)
        return;
    endwin();
    // Our own SIGWINCH handler replaces curses' one, so curses must be told the size.
    struct winsize ws;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
        resizeterm(ws.ws_row, ws.ws_col);
    cbreak();
    colour_start();
    clear();
    refresh();
    resized = 1;
}
