#include "kelp/sections.h"

void config_capture(FILE *) {}
