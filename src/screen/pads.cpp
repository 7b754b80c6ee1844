// Section banners, placement of pads down the screen, colour and check helpers.
#include "kelp/kelp.h"
#include "screen/screen.h"

void colour_on(WINDOW *win, int pair)
{
    if (colour)
        wattrset(win, COLOR_PAIR(pair));
}

void colour_off(WINDOW *win)
{
    if (colour)
        wattrset(win, 0);
}

void draw_banner(WINDOW *pad, const char *title)
{
    if (wmove(pad, 0, 0) == OK)
        whline(pad, 0, COLS - 2);
    wmove(pad, 0, 0);
    wattron(pad, A_STANDOUT);
    wprintw(pad, " %s ", title);
    wattroff(pad, A_STANDOUT);
}

pad_rect place_rect(int x, int rows, int lines, int cols)
{
    pad_rect r{x, 1, x + rows + 1, cols - 2};
    if (x + rows + 2 > lines)
        r.bottom = lines - 2;   // cut at the bottom border
    return r;
}

void place_pad(WINDOW *pad, int rows)
{
    pad_rect r = place_rect(x, rows, LINES, COLS);
    // Refused by curses when the section starts below the last usable row.
    pnoutrefresh(pad, 0, 0, r.top, r.left, r.bottom, r.right);
    x += rows;
    if (x + 4 > LINES)
        mvwprintw(stdscr, LINES - 1, 10, "%s", "Warning: Some Statistics may not shown");
}

void verbose_status(WINDOW *pad, int row, int level)
{
    static const char *const word[] = {"     OK", "Warning", " DANGER"};
    static const int pair[] = {2, 4, 1};
    colour_on(pad, pair[level]);
    mvwprintw(pad, row, 0, "%s", word[level]);
    colour_off(pad);
}
