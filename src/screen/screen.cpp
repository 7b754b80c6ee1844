// Curses set-up, header line, welcome banner, end-of-interval refresh and wait.
#include "screen/screen.h"

#include <cerrno>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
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

// While curses owns the terminal, kelp's own messages (a kernel line that does
// not parse, a command that cannot start) would be written into the middle of
// the screen. Standard error on the terminal goes to a pipe meanwhile, and the
// last message of each interval is shown on the bottom row.
static int message_pipe = -1;   // read end
static int real_stderr = -1;

static void messages_capture()
{
    // Sent elsewhere by the user (a file, /dev/null): they stay there.
    if (!isatty(STDERR_FILENO))
        return;
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
        return;
    real_stderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (real_stderr < 0 || dup2(fds[1], STDERR_FILENO) < 0) {
        close(fds[0]);
        close(fds[1]);
        if (real_stderr >= 0)
            close(real_stderr);
        real_stderr = -1;
        return;
    }
    close(fds[1]);
    message_pipe = fds[0];
}

static void messages_release()
{
    if (real_stderr < 0)
        return;
    dup2(real_stderr, STDERR_FILENO);
    close(real_stderr);
    close(message_pipe);
    real_stderr = message_pipe = -1;
}

int messages_take(int fd, char *last, size_t size)
{
    if (fd < 0 || size == 0)
        return 0;
    size_t cur = 0;   // length of the line being read, kept in `line`
    char line[512];
    int found = 0;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
        for (ssize_t i = 0; i < n; i++) {
            if (buf[i] != '\n') {
                if (cur + 1 < sizeof line)
                    line[cur++] = buf[i];
                continue;
            }
            if (cur > 0) {
                line[cur] = '\0';
                snprintf(last, size, "%s", line);
                found = 1;
            }
            cur = 0;
        }
    }
    if (cur > 0) {   // a message without its line feed
        line[cur] = '\0';
        snprintf(last, size, "%s", line);
        found = 1;
    }
    return found;
}

static void show_message()
{
    char text[512];
    if (!messages_take(message_pipe, text, sizeof text))
        return;
    clearerr(stderr);   // a full pipe refused some: later ones are still wanted
    // Beside the overflow warning when it is there.
    int col = x + 4 > LINES ? 50 : 1;
    int room = COLS - 1 - col;
    if (room <= 0)
        return;
    char shown[512];
    screen_text(shown, (size_t)room + 1 < sizeof shown ? (size_t)room + 1 : sizeof shown, text);
    mvwaddstr(stdscr, LINES - 1, col, shown);
}

void screen_setup()
{
    setlocale(LC_CTYPE, "");   // numbers keep the C forms: LC_NUMERIC is not set
    initscr();
    cbreak();   // echo stays on: a typed key shows at (0,0) until the next refresh
    messages_capture();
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

// Text on stdscr, cut before the right border so it never wraps onto the next
// row; made safe, as the host name comes from outside.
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
    char shown[512];
    screen_text(shown, (size_t)room + 1 < sizeof shown ? (size_t)room + 1 : sizeof shown, buf);
    mvwaddstr(stdscr, row, col, shown);
}

void screen_header()
{
    // A frame starts blank: rows a shorter section left below the closing line,
    // and columns right of the pads on a wide terminal, would keep old text.
    // Only the differences reach the terminal.
    werase(stdscr);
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
    show_message();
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
    messages_release();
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
