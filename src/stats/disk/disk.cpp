#include "kelp/sections.h"

int disks = 0;

void proc_disk(double) {}
void section_disk() {}
void section_dgroup() {}
void disk_headers(FILE *) {}
void dgroup_headers(FILE *) {}
void disk_peaks_reset() {}
void disk_first_sample() {}
