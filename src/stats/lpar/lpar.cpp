#include "kelp/sections.h"
#include "stats/lpar/lpar.h"

lparcfg_info lparcfg;

int proc_lparcfg() { return 0; }
void section_lpar() {}
void lpar_header(FILE *) {}
int smt_mode_value() { return 0; }
int lpar_cmo_enabled() { return 0; }
void lpar_loop_start() {}
void lpar_new_interval() {}
int lpar_phys_cpu_text(char *, size_t, double) { return 0; }
