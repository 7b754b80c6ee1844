// Start-up, the first sample, and the interval loop with its fixed section order.
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "kelp/data.h"
#include "kelp/kelp.h"
#include "kelp/sections.h"
#include "main/options.h"
#include "procfs/procfs.h"
#include "record/record.h"
#include "run/run.h"
#include "screen/screen.h"

data database[2];
data *p = &database[0];
data *q = &database[1];

void switcher()
{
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
    gettimeofday(&p->tv, nullptr);
    return (double)p->tv.tv_sec + (double)p->tv.tv_usec * 0.000001;
}

// SIGINT and SIGWINCH are acted on here, between drawings.
void safe_point()
{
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
    find_release();
    get_cpu_cnt();
    max_cpus = old_cpus = cpus;
    proc_read(PROC_STAT);
    proc_cpu();
    proc_read(PROC_UPTIME);
    proc_read(PROC_LOADAVG);
    proc_kernel();
    q->cpu_total = p->cpu_total;
    cpu_peak = (double *)calloc(CPU_MAX + 1, sizeof(double));
    process_first_sample();
    disk_first_sample();
    net_first_sample();
    if (!cursed) {
        read_vmstat();
        proc_mem();
        proc_lparcfg();
    }
    switcher();
}

static void run_sections()
{
    if (show_verbose && cursed)
        section_verbose();
    if (show_help && cursed)
        section_help();
    if (show_cpu && cursed)
        section_machine();
    if (show_longterm)
        section_longterm();
    if (show_smp || show_verbose)
        section_cpu();
    if (show_lpar)
        section_lpar();
    if (show_memory)
        section_memory();
    if (show_large)
        section_large();
    if (show_vm)
        section_vm();
    if (show_kernel)
        section_kernel();
    if (show_nfs)
        section_nfs();
    if (show_net)
        section_net();
    net_error_watch();
    if (show_jfs)
        section_jfs();
    if (show_disk || show_verbose || show_diskmap || show_dgroup)
        section_disk();
    if (show_dgroup || (!cursed && dgroup_loaded))
        section_dgroup();
    if (show_top)
        section_top();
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
            if (kelp_snap && loop % kelp_one_in == 0)
                child_start(1, kelp_snap, time_stamp_type, loop, timer);
            if (!show_rrd)
                write_zzzz(fp);
            x = 0;
            fflush(nullptr);
        }

        run_sections();

        if (cursed) {
            screen_finish();
            screen_wait();
        } else {
            record_commit();   // the snapshot appears whole, as soon as it is complete
            fflush(nullptr);
            collect_sleep(fp, seconds);
        }
        safe_point();
        switcher();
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
