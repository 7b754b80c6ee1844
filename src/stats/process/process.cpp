/*
 * Four functions with empty bodies, so calling them reads and writes nothing.
 */
#include "kelp/sections.h"

void process_first_sample() {}
void section_top() {}
void top_headers(FILE *) {}
void args_load() {}
