#include "kelp/sections.h"

void section_jfs() {}
void jfs_header(FILE *) {}
void jfs_load(int) {}
