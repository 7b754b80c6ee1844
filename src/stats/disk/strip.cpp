/*
 * Rewrites a line in place with separate read and write positions; the output never outgrows the
 * input, so nothing unread is overwritten.
 */
#include "stats/disk/strip.h"

void strip_spaces(char *s)
{
    char *out = s;
    bool blank = true;   // nothing written yet: leading blanks are dropped
    for (char *in = s; *in; in++) {
        char c = *in == ':' ? ' ' : *in;
        if (c == ' ') {
            if (!blank)
                *out++ = ' ';
            blank = true;
        } else {
            *out++ = c;
            blank = false;
        }
    }
    *out = '\0';
}
