// The pressure pad.
#pragma once

#include <curses.h>

#include "stats/pressure/pressure.h"

// One row per resource the kernel has; shares over `secs` (0: none yet, the
// share columns stay empty). Returns the rows to place.
int draw_pressure(WINDOW *pad, const psi_stat &now, const psi_stat &before, double secs);
