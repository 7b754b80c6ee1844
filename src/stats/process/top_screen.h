// The top processes pad.
#pragma once

#include <curses.h>

#include "kelp/data.h"

// Draws the pad from the m ranked records (n processes sampled); returns the
// rows to place.
int draw_top(WINDOW *pad, const data &now, const data &before, const struct topper *t, int m,
             int n, double secs, int first_time);
