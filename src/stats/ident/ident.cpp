#include "kelp/sections.h"

void find_release() {}
void section_machine() {}
