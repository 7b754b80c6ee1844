// Drawers of the memory, huge page and virtual memory pads.
#pragma once

#include <curses.h>

#include "stats/lpar/lpar.h"
#include "stats/memory/memory.h"

void draw_mem(WINDOW *pad, const mem_stat &m, const lparcfg_info &lpar, double secs);
void draw_large(WINDOW *pad, const mem_stat &m);
// The counters and changes; with today's reclaim counters also their rows
// per second over `secs`. Returns the rows to place.
int draw_vm(WINDOW *pad, const vm_stat &now, const vm_stat &before, double secs);
