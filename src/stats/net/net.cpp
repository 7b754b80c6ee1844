#include "kelp/sections.h"

void proc_net() {}
void section_nfs() {}
void section_net() {}
void net_headers(FILE *) {}
void net_peaks_reset() {}
void net_first_sample() {}
