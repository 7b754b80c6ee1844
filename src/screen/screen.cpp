// Curses set-up, header line, end-of-interval refresh and wait.
#include "screen/screen.h"

#include <unistd.h>

#include "kelp/kelp.h"

WINDOW *padlpar, *padmap, *padhelp, *padmem, *padlarge, *padpage, *padcpu;
WINDOW *padsmp, *padlong, *padnet, *padneterr, *paddisk, *paddg, *padjfs;
WINDOW *padker, *padverb, *padnfs, *padtop;

void screen_setup() {}
void init_pairs() {}
void screen_header() { x = 1; }
void screen_finish() {}
void screen_wait() { sleep((unsigned)seconds); }
void screen_end() {}
void screen_resize() {}
int checkinput() { return 0; }
void section_verbose() {}
void section_help() {}
