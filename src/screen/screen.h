// Curses frame: set-up, pads, header, placement, keyboard, help and verbose frame.
#pragma once

#include <curses.h>

// The pads, created once at set-up; null in data-collect mode.
extern WINDOW *padlpar, *padmap, *padhelp, *padmem, *padlarge, *padpage, *padcpu;
extern WINDOW *padsmp, *padlong, *padnet, *padneterr, *paddisk, *paddg, *padjfs;
extern WINDOW *padker, *padverb, *padnfs, *padtop, *padpsi;

// Interactive mode needs a terminal on standard input and output that can
// address the cursor; otherwise one line on standard error and exit 1.
void screen_require_terminal();
void screen_setup();        // curses start, colours, pads
void screen_init();         // set-up after initscr (or newterm in tests)
void init_pairs();
void colour_start();       // while colour is on: colour = has_colors(), pairs defined
void screen_header();       // header line and welcome banner; sets x
void draw_welcome();
void screen_finish();       // verbose pad, closing line, refresh
void screen_wait();         // per-second key checks for up to `seconds`
void screen_end();          // leave cbreak, end curses
void screen_resize();       // re-create the curses screen after SIGWINCH
int checkinput();
// Reads what is waiting on `fd` (the pipe standard error goes to while curses
// runs); 1 with the last non-empty line in `last`, 0 when there is none.
int messages_take(int fd, char *last, size_t size);

// Applies one batch of keys: 1 when all were handled, 0 for an empty batch or
// at the first key not in the table (the rest of the batch is dropped).
int apply_keys(const char *keys, int n);
// The KELP start-up keys are still to be applied (the first checkinput).
extern int use_kelp_env;

void section_verbose();     // first section: banner, heading, reserve six rows
void section_help();

// Text from outside kelp (kernel files, command output, names, mount points)
// as shown on a row: control characters as '?', a tab as a blank, characters
// of the locale's set (UTF-8) whole and anything else as '?'; cut to at most
// size - 1 bytes, never inside a character.
void screen_text(char *out, size_t size, const char *text);

void draw_banner(WINDOW *pad, const char *title);
void place_pad(WINDOW *pad, int rows);

// Rectangle place_pad copies to, for a pad of `rows` at row x.
struct pad_rect {
    int top, left, bottom, right;
};
pad_rect place_rect(int x, int rows, int lines, int cols);

// Colour pair k while colour is on; attribute 0 afterwards.
void colour_on(WINDOW *win, int pair);
void colour_off(WINDOW *win);

// Status word of a verbose check row at column 0.
enum { VERBOSE_OK = 0, VERBOSE_WARNING = 1, VERBOSE_DANGER = 2 };
void verbose_status(WINDOW *pad, int row, int level);
