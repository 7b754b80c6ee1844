/*
 * Settles the global settings from built-in defaults, environment variables, the host name and the
 * command line. Later steps overwrite earlier ones, so settings_defaults has to come first and
 * parse_options last: its -C and -r replace the command list and run name the others stored. A
 * value of -1 in seconds or maxloops means "not given" until go_background or the end of
 * parse_options puts a number there. An option argument that fails to parse as its number ends the
 * process with the usage text.
 */
#include "main/options.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "kelp/kelp.h"
#include "record/record.h"
#include "run/run.h"

// A letter followed by a colon takes an argument. Each letter here needs a case in parse_options,
// or using it lands in the default branch and exits with the usage.
static const char optstring[] = "?Rhs:bc:Dd:fF:r:tTxXzeEl:qpC:Vg:Nm:I:Z";

// Overwrites whatever was set before, so calling it after read_environment or parse_options would
// lose their results.
void settings_defaults()
{
    cursed = 1;
    // -1 is the mark for "not given"; 0 cannot serve, because it is a valid argument of both -s
    // and -c.
    seconds = -1;
    maxloops = -1;
    colour = 1;
    show_rrd = 0;
    show_aaa = 1;
    diskmax = 256;
    disks_per_line = 150;
    ignore_procdisk_threshold = 0.1;
    extended_disk = 0;
    show_dgroup = dgroup_loaded = 0;
    dgroup_filename = nullptr;
    show_nfs = 0;
    show_top = 0;
    show_topmode = 1;
    show_args = 0;
    show_raw = 0;
    show_all = 1;
    welcome = 1;
    debug = 0;
    reread = 0;
    run_name_set = 0;
    // Null marks an unfilled slot; read_environment tests for it when it closes the gaps.
    for (auto &c : cmdlist)
        c = nullptr;
    cmdfound = 0;
    show_help = show_verbose = show_cpu = show_smp = show_longterm = 0;
    show_memory = show_large = show_vm = show_kernel = 0;
    show_net = show_neterror = nfs_clear = 0;
    show_disk = show_diskmap = show_jfs = 0;
    show_lpar = 0;
    dotline = 0;
    varperftmp = 0;
    user_filename[0] = '\0';
    user_filename_set = 0;
    ralfmode = 0;
    kelp_start = kelp_end = kelp_snap = nullptr;
    kelp_one_in = 1;
    time_stamp_type = 0;
}

// Keeps the part after the last slash: "/usr/bin/kelp" gives "kelp", while "/kelp" stays whole.
// The result points into argv0 and is not a copy, so argv0 must outlive progname.
void set_progname(const char *argv0)
{
    // A '/' in the very first position is not looked at.
    const char *slash = nullptr;
    // The one-character skip is made only for a non-empty text; otherwise the scan would start
    // beyond the terminator.
    for (const char *s = argv0 + (argv0[0] ? 1 : 0); *s; s++)
        if (*s == '/')
            slash = s;
    progname = slash ? slash + 1 : argv0;
}

// Variables that are not set leave the current settings alone, so the defaults must already be in
// place.
void read_environment()
{
    // Presence alone counts: KELPDEBUG=0 turns debugging on too.
    if (getenv("KELPDEBUG"))
        debug = 1;
    (void)getenv("KELPERROR");   // recognised, no effect
    if (getenv("KELPBUG1"))
        reread = 1;
    if (const char *v = getenv("KELP_START"))
        kelp_start = check_call_string(v, "KELP_START");
    if (const char *v = getenv("KELP_END"))
        kelp_end = check_call_string(v, "KELP_END");
    if (const char *v = getenv("KELP_ONE_IN")) {
        errno = 0;
        char *end;
        // Text without digits, such as "abc", converts to 0 and so ends up as 1 through the check
        // below. A long can hold more than an int, hence the range test before the cast.
        long n = strtol(v, &end, 10);
        // 0 would be used as a divisor.
        if (errno != 0 || n == 0 || n > INT_MAX || n < INT_MIN) {
            fprintf(stderr, "ERROR kelp: invalid KELP_ONE_IN shell variable\n");
            n = 1;
        }
        kelp_one_in = (int)n;
    }
    if (const char *v = getenv("KELP_SNAP"))
        kelp_snap = check_call_string(v, "KELP_SNAP");
    // Any non-zero number becomes 1; text that does not start with a number counts as 0.
    if (const char *v = getenv("KELP_TIMESTAMP"))
        time_stamp_type = atoi(v) != 0 ? 1 : 0;
    for (int i = 0; i < 64; i++) {
        char name[16];
        snprintf(name, sizeof name, "KELPCMD%d", i);
        if (const char *v = getenv(name)) {
            // Matched against the 64-byte process name, so longer text cannot match.
            cmdlist[i] = strndup(v, 63);
            // Ends as the highest index found plus one, not as a count of the variables: KELPCMD0
            // and KELPCMD3 alone give 4, and slots 1 and 2 are then filled with empty texts.
            cmdfound = i + 1;
        }
    }
    // Gaps below the highest name are empty texts, never null: the filter
    // reads every entry up to cmdfound.
    for (int i = 0; i < cmdfound; i++)
        if (!cmdlist[i])
            cmdlist[i] = strdup("");
}

// Shortens the name to the part before the first dot, so "node1.example.com" becomes "node1". It
// also sets run_name, so it has to run before parse_options or it would undo -r.
void set_hostname(const char *raw)
{
    memset(hostname, 0, sizeof hostname);
    snprintf(hostname, sizeof hostname, "%s", raw);
    // Every dot becomes a terminator, but readers stop at the first one.
    for (char &c : hostname)
        if (c == '.')
            c = '\0';
    // The run name labels recording lines only: made safe for them once.
    csv_name(run_name, sizeof run_name, hostname);
}

void find_hostname()
{
    // The zeroed buffer and the length of one less keep a terminator at the end even when the name
    // fills all 255 bytes.
    char raw[256] = {};
    gethostname(raw, sizeof raw - 1);
    set_hostname(raw);
}

// Switches from screen to recording mode with a fixed set of sections. The count and interval are
// filled in only where still -1, so "-s 60 -f" keeps 60 seconds and takes the default 288
// snapshots. The section flags are set outright, whatever earlier options chose.
void go_background(int def_loops, int def_secs)
{
    cursed = 0;
    if (maxloops == -1)
        maxloops = def_loops;
    if (seconds == -1)
        seconds = def_secs;
    show_cpu = 1;
    show_smp = 1;
    show_disk = 1;
    show_jfs = 1;
    show_memory = 1;
    show_large = 1;
    show_kernel = 1;
    show_net = 1;
    show_all = 1;
    show_lpar = 1;
    show_vm = 1;
    // Clears an earlier -t, which is why the help asks for the mode option first; -x and -X set
    // the flag again after this call.
    show_top = 0;
    show_topmode = 3;
}

// The stream is a parameter because requested help goes to standard output and usage errors go to
// standard error.
void hint_to(FILE *out)
{
    fprintf(out, "\nHint: %s [-h] [-s <seconds>] [-c <count>] [-f -d <disks> -t -r <name>] [-x]\n\n",
            progname);
    static const char *const lines[] = {
        "\t-h            FULL help information",
        "\tInteractive-Mode:",
        "\tread startup banner and type: \"h\" once it is running",
        "\tFor Data-Collect-Mode (-f)",
        "\t-f            spreadsheet output format [note: default -s300 -c288]",
        "\toptional",
        "\t-s <seconds>  between refreshing the screen [default 2]",
        "\t-c <number>   of refreshes [default millions]",
        "\t-d <disks>    to increase the number of disks [default 256]",
        "\t-t            spreadsheet includes top processes",
        "\t-x            capacity planning (15 min for 1 day = -fdt -s 900 -c 96)",
        "",
    };
    // The empty last entry prints the closing blank line.
    for (const char *l : lines)
        fprintf(out, "%s\n", l);
}

void hint()
{
    hint_to(stdout);
}

// A command line that cannot be used: the usage on standard error, and a
// status a service manager or script sees as a failure.
[[noreturn]] static void usage_error()
{
    hint_to(stderr);
    fflush(nullptr);
    exit(1);
}

// The argument of option -opt as a whole number of at least `min`, or a
// message naming both, the usage and exit 1.
static int whole_number(char opt, const char *arg, long min, const char *wanted)
{
    // strtol sets errno on overflow but does not clear it on success, so a stale value would
    // reject a good number.
    errno = 0;
    char *end;
    long v = strtol(arg, &end, 10);
    // Refuses text with no digits, trailing characters ("30s"), overflow and values outside min to
    // INT_MAX. The callers pass no min below INT_MIN, so the cast to int keeps the value.
    if (end == arg || *end != '\0' || errno != 0 || v < min || v > INT_MAX) {
        fprintf(stderr, "%s: -%c %s is not valid; give %s\n", progname, opt, arg, wanted);
        usage_error();
    }
    return (int)v;
}

// Prints the long help and exits with status 0, so it does not return to parse_options. The
// defaults quoted in the text are plain literals: a change in settings_defaults, go_background or
// the option cases has to be repeated here by hand.
void help()
{
    hint();
    printf("Version - %s\n\n", "kelp " KELP_VERSION);
    puts("For Interactive-Mode");
    puts("\t-s <seconds>  time between refreshing the screen [default 2]");
    puts("\t-c <number>   of refreshes [default millions]");
    puts("\t-g <filename> User Defined Disk Groups [hit g to show them]");
    puts("\t              - file = on each line: group_name <disks list> space separated");
    puts("\t              - like: database sdb sdc sdd sde");
    puts("\t              - upto 64 disk groups, 512 disks per line");
    puts("\t              - disks can appear more than once and in many groups");
    puts("\t-b            black and white [default is colour]");
    printf("\texample: %s -s 1 -c 100\n\n", progname);
    puts("");
    puts("For Data-Collect-Mode = spreadsheet format (comma separated values)");
    puts("\tNote: use only one of f,F,z,x or X and make it the first argument");
    puts("\t-f            spreadsheet output format [note: default -s300 -c288]");
    puts("\t\t\t output file is <hostname>_YYYYMMDD_HHMM.kelp");
    puts("\t-F <filename> same as -f but user supplied filename");
    puts("\t-r <runname>  used in the spreadsheet file [default hostname]");
    puts("\t-t            include top processes in the output");
    puts("\t-T            as -t plus saves command line arguments in UARG section");
    puts("\t-s <seconds>  between snap shots");
    puts("\t-c <number>   of snapshots before kelp stops");
    puts("\t-d <disks>    to increase the number of disks [default 256]");
    puts("\t-l <dpl>      disks/line default 150 to avoid spreadsheet issues. EMC=64.");
    puts("\t-g <filename> User Defined Disk Groups (see above) - see BBBG & DG lines");
    puts("\t-N            include NFS Network File System");
    puts("\t-I <percent>  Include process & disks busy threshold (default 0.1)");
    puts("\t              don't save or show proc/disk using less than this percent");
    puts("\t-m <directory> kelp changes to this directory before saving to file");
    puts("\texample: collect for 1 hour at 30 second intervals with top procs");
    // 120 snapshots of 30 seconds make the 3600 seconds of the one-hour example.
    printf("\t\t %s -f -t -r Test1 -s30 -c120\n\n", progname);
    puts("");
    puts("\tTo load into a spreadsheet:");
    puts("\tsort -A *kelp >stats.csv");
    puts("\ttransfer the stats.csv file to your PC");
    puts("\tStart spreadsheet & then Open type=comma-separated-value ASCII file");
    puts("\t The kelp analyser or consolidator does not need the file sorted.");
    puts("");
    puts("Capacity planning mode - use cron to run each day");
    puts("\t-x            sensible spreadsheet output for CP =  one day");
    puts("\t              every 15 mins for 1 day ( i.e. -ft -s 900 -c 96)");
    puts("\t-X            sensible spreadsheet output for CP = busy hour");
    puts("\t              every 30 secs for 1 hour ( i.e. -ft -s 30 -c 120)");
    puts("");
    // The keys below are separate from the command-line letters and can differ in meaning: option
    // -l sets disks per line, while key l shows long-term CPU.
    puts("Interactive Mode Commands");
    puts("\tkey --- Toggles to control what is displayed ---");
    puts("\th   = Online help information");
    puts("\tr   = Machine type, machine name, cache details and OS version + LPAR");
    puts("\tc   = CPU by processor stats with bar graphs");
    puts("\tl   = long term CPU (over 75 snapshots) with bar graphs");
    puts("\tm   = Memory stats");
    puts("\tL   = Huge memory page stats");
    puts("\tV   = Virtual Memory and Swap stats");
    puts("\tk   = Kernel Internal stats");
    puts("\tn   = Network stats and errors");
    puts("\tN   = NFS Network File System");
    puts("\td   = Disk I/O Graphs");
    puts("\tD   = Disk I/O Stats");
    puts("\to   = Disk I/O Map (one character per disk showing how busy it is)");
    puts("\tg   = User Defined Disk Groups");
    puts("\tj   = File Systems ");
    puts("\tt   = Top Process stats use 1,3,4,5 to select the data & order");
    puts("\tu   = Top Process full command details");
    puts("\tv   = Verbose mode - tries to make recommendations");
    puts("\tp   = Logical Partitions Stats");
    puts("\tb   = black and white mode (or use -b option)");
    puts("\t.   = minimum mode i.e. only busy disks and processes");
    puts("");
    puts("\tkey --- Other Controls ---");
    puts("\t+   = double the screen refresh time");
    puts("\t-   = halves the screen refresh time");
    puts("\tq   = quit (also x, e or control-C)");
    puts("\t0   = reset peak counts to zero (peak = \">\")");
    puts("\tspace = refresh screen now");
    puts("");
    puts("Startup Control");
    puts("\tIf you find you always type the same toggles every time you start");
    puts("\tthen place them in the KELP shell variable. For example:");
    puts("\t export KELP=cmdrvtan");
    puts("");
    puts("Others:");
    puts("\ta) To you want to stop kelp - kill -USR2 <kelp-pid>");
    puts("\tb) Use -p and kelp outputs the background process pid");
    // Both ways fill the same cmdlist; -C replaces the list taken from the variables instead of
    // adding to it.
    puts("\tc) To limit the processes kelp lists (online and to a file)");
    puts("\t   Either set KELPCMD0 to KELPCMD63 to the program names");
    puts("\t   or use -C cmd:cmd:cmd etc. example: -C ksh:vi:syncd");
    puts("\td) If you want to pipe kelp output to other commands use a FIFO:");
    puts("\t   mkfifo /tmp/mypipe");
    puts("\t   kelp -F /tmp/mypipe &");
    puts("\t   grep /tmp/mypipe");
    puts("\te) If kelp fails please report it with:");
    printf("\t   1) kelp version like: %s\n\n", KELP_VERSION);
    puts("\t   2) the output of cat /proc/cpuinfo");
    puts("\t   3) some clue of what you were doing");
    puts("\t   4) I may ask you to run the debug version");
    puts("");
    puts("\tFeedback welcome - on the current release only and state exactly the problem");
    puts("\t");
    exit(0);
}

// Splits one private copy in place: colons turn into terminators and the entries point into the
// copy, so it must stay allocated and entries must not be freed one by one. "ksh:vi:syncd" gives
// three entries and cmdfound 3. An empty argument sets entry 0 to an empty text and leaves
// cmdfound as it was.
static void set_cmdlist(const char *arg)
{
    char *copy = strdup(arg);
    cmdlist[0] = copy;
    if (copy[0] == '\0')
        return;
    cmdfound = 1;
    // The step moves past the terminator just written before *s is tested, so a split does not end
    // the loop. At 64 entries splitting stops, and the last entry keeps the rest of the text.
    for (char *s = copy; *s && cmdfound < 64; s++) {
        if (*s == ':') {
            *s = '\0';
            cmdlist[cmdfound++] = s + 1;
        }
    }
}

// Applies options from left to right, then settles what depends on all of them together. Help,
// version and unusable arguments exit from inside the loop, so a caller that gets control back has
// a complete set of settings.
void parse_options(int argc, char **argv)
{
    int c;
    optind = 0;   // full reset, so parsing can run again (tests)
    // optopt is cleared before each call, so a non-zero value in the '?' case belongs to this
    // option and not to an earlier one.
    while ((optopt = 0, c = getopt(argc, argv, optstring)) != -1) {
        switch (c) {
        case 'V':
            printf("kelp verion %s\n", KELP_VERSION);
            exit(0);
        case 'h':
            // No break is needed, since help() exits.
            help();
        case 's':
            // -1 reads as not given, 0 is back to back.
            seconds = whole_number('s', optarg, -1, "a whole number of seconds (0 or more)");
            break;
        case 'c':
            maxloops = whole_number('c', optarg, 0, "a whole number of snapshots (0 or more)");
            break;
        case 'f':
            // 288 snapshots of 300 seconds cover 86400 seconds, one day.
            go_background(288, 300);
            break;
        case 'F':
            if (strlen(optarg) >= sizeof user_filename) {
                // A cut name would record somewhere the user did not ask for.
                fprintf(stderr, "%s: output filename too long (at most %zu characters)\n",
                        progname, sizeof user_filename - 1);
                exit(42);
            }
            snprintf(user_filename, sizeof user_filename, "%s", optarg);
            user_filename_set++;
            go_background(288, 300);
            break;
        case 'x':
            // 96 snapshots of 900 seconds also make one day. show_top has to be set after this
            // call, which clears it.
            go_background(96, 900);
            show_top = 1;
            show_topmode = 3;
            break;
        case 'X':
            go_background(120, 30);
            show_top = 1;
            show_topmode = 3;
            break;
        case 'z':
            // Same count and interval as -x, but top processes stay off unless a later option
            // turns them on.
            varperftmp++;
            go_background(96, 900);
            break;
        case 'R':
            show_rrd = 1;
            go_background(288, 300);
            show_aaa = 0;
            break;
        case 'r':
            csv_name(run_name, sizeof run_name, optarg);
            run_name_set++;
            break;
        case 'T':
            // Falls through because -T is -t plus the command arguments.
            show_args = 1;
            [[fallthrough]];
        case 't':
            show_top = 1;
            show_topmode = 3;
            break;
        case 'd':
            // With INT_MIN as the minimum, a small number gets past whole_number and is corrected
            // here: -d 100 prints the note and uses 256, while -d abc exits.
            diskmax = whole_number('d', optarg, INT_MIN, "a whole number of disks");
            if (diskmax <= 255) {
                printf("%s: ignoring -d %d option as the minimum is %d\n", "kelp", diskmax, 256);
                diskmax = 256;
            }
            break;
        case 'l':
            disks_per_line = whole_number('l', optarg, INT_MIN, "a whole number of disks per line");
            // Out-of-range values become 100, not the default of 150: both -l 2 and -l 300 give
            // 100.
            if (disks_per_line < 3 || disks_per_line > 250)
                disks_per_line = 100;
            break;
        case 'D':
            extended_disk = 1;
            break;
        case 'g':
            show_dgroup = 1;
            dgroup_loaded = 1;
            // Keeps a pointer into argv, not a copy.
            dgroup_filename = optarg;
            break;
        case 'N':
            show_nfs = 1;
            break;
        case 'I':
        {
            errno = 0;
            char *end;
            double v = strtod(optarg, &end);
            // strtod also accepts "inf" and "nan". A NaN would slip past v < 0, since comparisons
            // with it are false, so isfinite has to catch it.
            if (end == optarg || *end != '\0' || errno != 0 || !std::isfinite(v) || v < 0) {
                fprintf(stderr, "%s: -I %s is not valid; give a percentage of 0 or more\n",
                        progname, optarg);
                usage_error();
            }
            ignore_procdisk_threshold = v;
        }
            break;
        case 'Z':
            show_raw = 1;
            break;
        case 'b':
            colour = 0;
            break;
        case 'm':
            // Takes effect during parsing, so a second relative -m starts from the directory of
            // the first.
            if (chdir(optarg) == -1) {
                perror("changing directory failed");
                printf("Directory attempted was:%s\n", optarg);
                fflush(stdout);
                exit(993);
            }
            break;
        case 'p':
            ralfmode = 1;
            break;
        case 'C':
            set_cmdlist(optarg);
            break;
        // Accepted without effect, so command lines that carry these letters still run.
        case 'e':
        case 'E':
        case 'q':
            break;
        case '?':
            // getopt sets optopt for an unknown option or a missing argument
            // (and has said so); a -? of its own leaves it 0.
            if (optopt != 0)
                usage_error();
            hint();
            exit(0);
        default:
            usage_error();
        }
    }
    // go_background has already replaced -1 for recordings and -c refuses negative numbers, so
    // this count applies to screen mode.
    if (maxloops == -1)
        maxloops = 9999999;
    if (seconds == -1)
        seconds = 2;
    // An explicit -s 0 stays 0 when recording, where snapshots may run back to back.
    if (cursed && seconds == 0)
        seconds = 1;   // the screen needs a pause to be read
    // Tested after the loop because cursed is final only then; "-g file -f" and "-f -g file"
    // therefore end up the same.
    if (cursed)
        show_dgroup = 0;
    // Has to follow the screen-mode step above, which may just have cleared show_dgroup. As a
    // result -D survives only in a recording that also has -g.
    if (extended_disk == 1 && show_dgroup == 0) {
        printf("kelp: ignoring -D (extended disk stats) as -g filename is missing\n");
        extended_disk = 0;
    }
}
