// Whether interactive mode can run: curses on a file writes escape codes into
// it, and on a terminal that cannot address the cursor it shows nothing.
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include "kelp/kelp.h"
#include "screen/screen.h"
// Last: its capability macros (lines, columns, ...) would rename what follows.
#include <term.h>

void screen_require_terminal()
{
    char why[160] = "";
    const char *term = getenv("TERM");
    if (!isatty(STDIN_FILENO)) {
        snprintf(why, sizeof why, "standard input is not a terminal");
    } else if (!isatty(STDOUT_FILENO)) {
        snprintf(why, sizeof why, "standard output is not a terminal");
    } else if (!term || !*term) {
        snprintf(why, sizeof why, "TERM is not set");
    } else {
        int err = 0;
        if (setupterm(term, STDOUT_FILENO, &err) != OK) {
            snprintf(why, sizeof why, "TERM=%.60s names an unknown terminal", term);
        } else {
            const char *cup = tigetstr("cup");
            if (!cup || cup == (const char *)-1)
                snprintf(why, sizeof why, "TERM=%.60s names a terminal without cursor addressing",
                         term);
            del_curterm(cur_term);
        }
    }
    if (!why[0])
        return;
    fprintf(stderr, "%s: %s; the interactive screen needs a terminal that can move the cursor "
                    "(-f or -F record without a screen)\n",
            progname, why);
    exit(1);
}
