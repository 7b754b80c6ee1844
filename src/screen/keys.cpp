// The keyboard: one table of keys, applied to typed keys and the KELP start-up keys.
#include <climits>
#include <cstdlib>
#include <cstring>

#include <sys/ioctl.h>
#include <unistd.h>

#include "kelp/kelp.h"
#include "kelp/sections.h"
#include "screen/screen.h"

// Turns a batch of characters into changes of the shared display flags, which the rest of the
// program reads when it draws. checkinput collects the batch, from the KELP variable on its first
// call in curses mode and from the terminal afterwards, and passes it to apply_keys. That looks up
// the characters one by one in key_table and runs their handlers in order. A result of 1 makes
// screen_wait stop waiting, so the new settings show at once; after 0 the wait goes on.
int use_kelp_env = 1;

static void toggle(int &flag) { flag = flag == 0 ? 1 : 0; }

static void key_none() {}
// Opening help turns the verbose section off; closing help does not bring it back.
static void key_help()
{
    if (show_help == 0) {
        show_help = 1;
        show_verbose = 0;
    } else {
        show_help = 0;
    }
}
static void key_machine() { toggle(show_cpu); }
static void key_smp() { toggle(show_smp); }
static void key_longterm() { toggle(show_longterm); }
static void key_memory() { toggle(show_memory); }
static void key_large() { toggle(show_large); }
static void key_vm() { toggle(show_vm); }
static void key_kernel() { toggle(show_kernel); }
static void key_pressure() { toggle(show_pressure); }
static void key_net()
{
    if (show_net == 0) {
        show_net = 1;
        show_neterror = 3;
    } else {
        show_net = 0;
        show_neterror = 0;
    }
}
// Steps through 0, 1, 2 and back to 0, and sets nfs_clear on every press, whichever state results.
static void key_nfs()
{
    if (show_nfs == 0)
        show_nfs = 1;
    else if (show_nfs == 1)
        show_nfs = 2;
    else if (show_nfs == 2)
        show_nfs = 0;
    nfs_clear = 1;
}
// show_disk is 0 for off, 1 for statistics and 2 for graphs, so the two views exclude each other:
// d while statistics show goes straight from 1 to 2, and a second d gives 0.
static void key_disk_graphs()
{
    if (show_disk == 0 || show_disk == 1)
        show_disk = 2;
    else if (show_disk == 2)
        show_disk = 0;
}
static void key_disk_stats()
{
    if (show_disk == 0 || show_disk == 2)
        show_disk = 1;
    else if (show_disk == 1)
        show_disk = 0;
}
static void key_diskmap() { toggle(show_diskmap); }
static void key_dgroup() { toggle(show_dgroup); }
static void key_jfs()
{
    toggle(show_jfs);
    // Called after the toggle, so jfs_load receives the new state, not the old one.
    jfs_load(show_jfs);
}
static void key_top_cpu()
{
    show_topmode = 3;
    toggle(show_top);
}
static void key_top() { toggle(show_top); }
// Arguments are loaded only when switching on, which is why a refresh takes two presses: off, then
// on again. Modes 3, 4 and 5 are kept; from another mode it changes to 3.
static void key_args()
{
    if (show_args == 0) {
        args_load();
        show_top = 1;
        show_args = 1;
        if (show_topmode != 3 && show_topmode != 4 && show_topmode != 5)
            show_topmode = 3;
    } else {
        show_args = 0;
    }
}
// Selects rather than toggles: repeating the same digit leaves the section on.
static void top_mode(int mode)
{
    show_topmode = mode;
    show_top = 1;
}
static void key_top1() { top_mode(1); }
static void key_top3() { top_mode(3); }
static void key_top4() { top_mode(4); }
static void key_top5() { top_mode(5); }
static void key_verbose() { toggle(show_verbose); }
static void key_lpar() { toggle(show_lpar); }
static void key_colour()
{
    // Toggled first because colour_start does nothing while colour is 0; on a terminal without
    // colours it sets the flag back to 0.
    toggle(colour);
    // Started with -b, the pairs were never defined.
    colour_start();
}
static void key_raw()
{
    toggle(show_raw);
    show_smp = 1;
}
static void key_busy_only()
{
    if (show_all) {
        show_all = 0;
    } else {
        show_all = 1;
        show_disk = 1;
        show_top = 1;
        show_topmode = 3;
    }
}
static void key_slower()
{
    if (seconds <= INT_MAX / 2)   // doubling further would overflow
        seconds *= 2;
}
static void key_faster()
{
    // Integer halving, so 5 goes to 2, then 1, and stays there. It is not an exact inverse of +: 5
    // halved and doubled is 4.
    seconds /= 2;
    if (seconds <= 0)
        seconds = 1;
}
static void key_peaks_reset() { sections_peaks_reset(); }
static void key_dots6() { dotline = 6; }
static void key_dots7() { dotline = 7; }
static void key_dots8() { dotline = 8; }
static void key_dots9() { dotline = 9; }
[[noreturn]] static void key_quit()
{
    // Curses must end before exit, or the shell would get the terminal back in curses' mode.
    screen_end();
    exit(0);
}

struct key_entry {
    char key;
    void (*act)();
    bool clears;   // clear stdscr so everything is redrawn at the next refresh
};

static const key_entry key_table[] = {
    {' ', key_none, true},          {'h', key_help, true},         {'H', key_help, true},
    {'?', key_help, true},          {'r', key_machine, true},      {'R', key_machine, true},
    {'c', key_smp, true},           {'C', key_smp, true},          {'l', key_longterm, true},
    {'m', key_memory, true},        {'M', key_memory, true},       {'L', key_large, true},
    {'V', key_vm, true},            {'k', key_kernel, true},       {'K', key_kernel, true},
    {'n', key_net, true},           {'N', key_nfs, true},          {'d', key_disk_graphs, true},
    {'D', key_disk_stats, true},    {'o', key_diskmap, true},      {'O', key_diskmap, true},
    {'g', key_dgroup, true},        {'j', key_jfs, true},          {'J', key_jfs, true},
    {'t', key_top_cpu, true},       {'T', key_top, true},          {'u', key_args, true},
    {'1', key_top1, true},          {'3', key_top3, true},         {'4', key_top4, true},
    {'5', key_top5, true},          {'v', key_verbose, true},      {'p', key_lpar, true},
    {'b', key_colour, true},        {'B', key_colour, true},       {'Z', key_raw, true},
    {'.', key_busy_only, true},     {'+', key_slower, false},      {'-', key_faster, false},
    {'0', key_peaks_reset, false},  {'6', key_dots6, false},       {'7', key_dots7, false},
    {'8', key_dots8, false},        {'9', key_dots9, false},       {'q', key_quit, false},
    {'x', key_quit, false},         {'P', key_pressure, true},
};

static const key_entry *find_key(char c)
{
    // The match is case-sensitive, so a letter works in both cases only if the table lists both.
    for (const key_entry &e : key_table)
        if (e.key == c)
            return &e;
    return nullptr;
}

int apply_keys(const char *keys, int n)
{
    if (n <= 0)
        return 0;
    welcome = 0;
    for (int i = 0; i < n; i++) {
        const key_entry *e = find_key(keys[i]);
        // Keys before the unknown one have already taken effect. Stopping here also keeps an arrow
        // key, sent as ESC [ C, from acting as a typed C.
        if (!e)
            return 0;   // the rest of the batch is dropped
        e->act();
        if (e->clears && stdscr)
            wclear(stdscr);
    }
    return 1;
}

int checkinput()
{
    if (!cursed)
        return 0;
    int pending = 0;
    // With no known count, nothing is read, since a read without waiting input could block the
    // refresh loop.
    if (ioctl(STDIN_FILENO, FIONREAD, &pending) != 0)
        pending = 0;

    char buf[1024];
    int n;
    if (use_kelp_env) {
        // Typed keys stay pending for the next call.
        use_kelp_env = 0;
        const char *env = getenv("KELP");
        if (!env)
            return 0;
        n = (int)strnlen(env, sizeof buf - 1);
        memcpy(buf, env, (size_t)n);
    } else {
        if (pending <= 0)
            return 0;
        // At most 1024 bytes are taken; longer input stays queued for the next call.
        ssize_t got = read(STDIN_FILENO, buf, pending < (int)sizeof buf ? (size_t)pending : sizeof buf);
        if (got <= 0)
            return 0;
        n = (int)got;
    }
    return apply_keys(buf, n);
}
