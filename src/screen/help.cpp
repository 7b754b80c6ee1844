// The help pad and the frame of the verbose section.
#include "kelp/kelp.h"
#include "screen/screen.h"

void section_help()
{
    // Printed through "%s", so the percent sign is written once.
    static const char *const text[] = {
        "key  --- statistics which toggle on/off ---",
        "h = This help information",
        "r = Corvane CPU/cache/OS/kernel/hostname details + LPAR",
        "t = Top Process Stats 1=basic 3=CPU",
        "    u = shows command arguments (hit twice to refresh)",
        "c = CPU by processor             l = longer term CPU averages",
        "m = Memory & Swap stats L=Huge   j = JFS Usage Stats",
        "n = Network stats                N = NFS",
        "d = Disk I/O Graphs D=Stats      o = Disks %Busy Map",
        "k = Kernel stats & loadavg       V = Virtual Memory",
        "g = User Defined Disk Groups [start kelp with -g <filename>]",
        "v = Verbose Simple Checks - OK/Warnings/Danger",
        "b = black & white mode",
        "--- controls ---",
        "+ and - = double or half the screen refresh time",
        "q = quit                     space = refresh screen now",
        ". = Minimum Mode =display only busy disks and processes",
        "0 = reset peak counts to zero (peak = \">\")",
    };
    constexpr int lines = (int)(sizeof text / sizeof text[0]);
    draw_banner(padhelp, "HELP");
    for (int i = 0; i < lines; i++)
        mvwprintw(padhelp, i + 1, 5, "%s", text[i]);
    // The pressure key came later: on the pad's last row, so the rows above
    // and the 20 rows the pad takes stay where users and scripts know them.
    mvwprintw(padhelp, lines + 1, 5, "%s", "P = Pressure stall of cpu, memory and io");
    place_pad(padhelp, lines + 2);
}

void section_verbose()
{
    draw_banner(padverb, "Verbose Mode");
    mvwprintw(padverb, 1, 0, "%s", " Code    Resource            Stats   Now\tWarn\tDanger ");
    // The pad itself is placed on rows 1 to 6 at the end of the interval.
    x += 6;
}
