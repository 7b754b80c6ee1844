// The partition pad.
#pragma once

#include <curses.h>

#include "stats/lpar/lpar.h"

// The whole pad; `available` is what proc_lparcfg returned. *first_time is
// cleared by the first drawing that has the physical CPU to show.
void draw_lpar(WINDOW *pad, const lparcfg_info &l, int available, double secs, int *first_time);
