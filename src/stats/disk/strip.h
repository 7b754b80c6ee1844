// Blank normaliser shared by the /proc/partitions and /proc/net/dev readers.
#pragma once

// In place: colons become blanks, leading blanks go, each run of blanks
// becomes one blank (a trailing run stays as one). Tabs are not blanks.
void strip_spaces(char *s);
