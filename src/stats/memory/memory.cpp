/*
 * Defines the section and header entry points with empty bodies.
 */
#include "kelp/sections.h"

void proc_mem() {}
void read_vmstat() {}
void section_memory() {}
void section_large() {}
void section_vm() {}
void mem_header(FILE *) {}
void memzms_header(FILE *) {}
void huge_peak_reset() {}
