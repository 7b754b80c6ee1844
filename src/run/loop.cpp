// Start-up, the first sample, and the interval loop with its fixed section order.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <unistd.h>

#include "kelp/data.h"
#include "kelp/kelp.h"
#include "kelp/sections.h"
#include "main/options.h"
#include "procfs/procfs.h"
#include "record/record.h"
#include "run/run.h"
#include "screen/screen.h"

// Runs the program from start-up to exit, keeping two snapshots in database: p is the one being
// filled, q the one before it. kelp_main takes a first sample, then in each interval stamps p,
// runs the sections, shows or records the result, waits and calls switcher to swap the two. The
// reading functions stamp each section separately, so a rate can use the time between that
// section's own two readings. Signals noted by the handlers take effect in safe_point, and a run
// that reaches its last loop leaves through end_run.
data database[2];
data *p = &database[0];
data *q = &database[1];

void switcher()
{
    // Starting at 1, the first call leaves p on database[0] and the second moves it to
    // database[1].
    static int which = 1;
    if (which == 0) {
        p = &database[1];
        q = &database[0];
        which = 1;
    } else {
        p = &database[0];
        q = &database[1];
        which = 0;
    }
    flash_on = flash_on ? 0 : 1;
    proc_new_interval();
    // Nothing is parsed into the new p yet; if /proc/stat then cannot be read,
    // the cached text is parsed again instead of leaving two-interval-old values.
    proc_cpu_done = 0;
    lpar_new_interval();
}

double doubletime()
{
    // The raw time goes into p->tv even when the caller stores the result in q->time.
    gettimeofday(&p->tv, nullptr);
    return (double)p->tv.tv_sec + (double)p->tv.tv_usec * 0.000001;
}

double reading_clock()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

void reading_taken(int section)
{
    p->read[section].time = reading_clock();
    p->read[section].loop = loop;
}

void reading_taken_at(int section, double time, int at_loop)
{
    p->read[section].time = time;
    p->read[section].loop = at_loop;
}

void reading_repeated(int section)
{
    // Copying time and loop together makes reading_elapsed return 0.0 and reading_consecutive
    // false until a new reading is taken.
    p->read[section] = q->read[section];
}

double reading_elapsed(int section)
{
    const reading &now = p->read[section];
    const reading &before = q->read[section];
    // A time of 0 or less means no reading yet; callers must check for the 0.0 returned before
    // dividing by it.
    if (now.time <= 0.0 || before.time <= 0.0)
        return 0.0;
    double secs = now.time - before.time;
    return secs > 0.0 ? secs : 0.0;
}

bool reading_consecutive(int section)
{
    const reading &now = p->read[section];
    const reading &before = q->read[section];
    return now.time > 0.0 && before.time > 0.0 && now.loop == before.loop + 1;
}

// SIGINT and SIGWINCH are acted on here, between drawings.
void safe_point()
{
    // This exit bypasses end_run, so kelp_end is not started.
    if (got_sigint) {
        if (cursed)
            screen_end();
        fflush(nullptr);
        exit(0);
    }
    if (got_winch) {
        got_winch = 0;
        if (cursed)
            screen_resize();
    }
}

static void first_sample()
{
    switcher();
    p->time = doubletime();
    q->time = doubletime();
    sections_first_sample();
    // The sample taken through database[0] becomes q, the baseline for loop 1.
    switcher();
}

int kelp_main(int argc, char **argv)
{
    set_progname(argv[0]);
    read_environment();
    find_hostname();
    uname(&uts);
    proc_init();
    parse_options(argc, argv);

    first_sample();
    install_signals();

    if (cursed) {
        screen_require_terminal();
        screen_setup();
    } else {
        open_recording();
        go_to_background();
        write_header(fp, argc, argv);
        record_commit();
        fflush(nullptr);
        sleep(1);
    }

    checkinput();
    fflush(nullptr);
    lpar_loop_start();
    loop = 1;
    smp_first_time = lpar_first_time = vm_first_time = proc_first_time = 1;
    nfs_first_time = disk_first_time = top_first_time = 1;
    bbbr_line = 0;

    for (;;) {
        safe_point();
        p->time = doubletime();
        elapsed = p->time - q->time;
        timer = time(nullptr);
        // localtime would look at the time zone file again in every interval.
        static struct tm now_local;
        tim = localtime_r(&timer, &now_local);
        old_cpus = cpus;
        get_cpu_cnt();
        proc_lparcfg();
        if (loop <= 3)
            cpu_peaks_reset();   // start-up activity is not a peak

        if (cursed) {
            screen_header();
        } else {
            // With kelp_one_in at 5 the command starts in loops 5, 10 and so on.
            if (kelp_snap && loop % kelp_one_in == 0)
                child_start(1, kelp_snap, time_stamp_type, loop, timer);
            if (!show_rrd)
                write_zzzz(fp);
            x = 0;
            fflush(nullptr);
        }

        sections_run();

        if (cursed) {
            screen_finish();
            screen_wait();
        } else {
            record_commit();   // the snapshot appears whole, as soon as it is complete
            fflush(nullptr);
            collect_sleep(fp, seconds);
        }
        // A signal that came during the wait is handled before the swap and the next interval.
        safe_point();
        switcher();
        // loop is not raised past the last snapshot, so end_run hands that snapshot's number to
        // the end command.
        if (loop < maxloops)
            loop++;
        else
            break;
    }

    end_run(0);
}

void end_run(int status)
{
    if (cursed)
        screen_end();
    if (kelp_end) {
        child_start(2, kelp_end, time_stamp_type, loop, timer);
        sleep(5);
    }
    fflush(nullptr);
    exit(status);
}
