// The partition pad, the LPAR lines and the physical CPU text of the CPU pad.
#include <charconv>
#include <initializer_list>

#include "kelp/data.h"
#include "kelp/kelp.h"
#include "kelp/sections.h"
#include "record/record.h"
#include "screen/screen.h"
#include "stats/cpu/cpu.h"
#include "stats/lpar/lpar.h"
#include "stats/lpar/lpar_screen.h"

// Shows the partition figures held in lparcfg, as a pad when the screen is on and as LPAR lines in
// the recording file otherwise. section_lpar first looks up the timebase, then has proc_lparcfg
// refresh the record, then asks for the elapsed time, because physical CPU use is the purr change
// divided by both. The header goes out from lpar_header, or later from section_lpar if
// lpar_header_done is still 0. lpar_phys_cpu_text turns the same rate into a short text for
// another pad.
static const char *true_false(int v)
{
    return v ? "true" : "false";
}

// Row 9 of the pad. A change of 1024000000 ticks at a timebase of 512000000 over 2 seconds shows
// as 1.000 processors. The zero tests come before the waiting text, so *first_time stays set until
// a reading has both a purr change and a timebase.
static void draw_phys_row(WINDOW *pad, const lparcfg_info &l, double secs, int *first_time)
{
    if (l.purr_diff == 0 || l.timebase <= 0) {
        mvwprintw(pad, 9, 0, "lparcfg: purr field always zero, upgrade to SLES9+sp1 or RHEL4+u1");
        return;
    }
    // Without an earlier reading there is no rate yet.
    if (*first_time || secs <= 0.0) {
        mvwprintw(pad, 9, 0, "Please wait gathering data");
        *first_time = 0;
        return;
    }
    mvwprintw(pad, 9, 0, "Physical CPU use=%8.3f ", lpar_per_second(l.purr_diff, l.timebase, secs));
    // -999 means the key is absent. A saved value of 0 means there is no earlier reading, and the
    // difference would then be the whole cumulative counter.
    if (l.pool_idle_time != -999 && l.pool_idle_saved != 0)
        mvwprintw(pad, 9, 29, "PoolIdleTime=%8.2f",
                  lpar_per_second(l.pool_idle_diff, l.timebase, secs));
    mvwprintw(pad, 9, 54, "[timebase=%lld]", (long long)l.timebase);
}

void draw_lpar(WINDOW *pad, const lparcfg_info &l, int available, double secs, int *first_time)
{
    werase(pad);
    draw_banner(pad, "LPAR Stats");
    if (!available) {
        mvwprintw(pad, 2, 0, "Reading data from /proc/ppc64/lparcfg failed");
        mvwprintw(pad, 3, 0, "Either run as the root user or ");
        mvwprintw(pad, 4, 0, "as the root user run: chmod ugo+r /proc/ppc64/lparcfg");
        return;
    }
    // Words of the kernel file, shown safely.
    char serial[sizeof l.serial_number], type[sizeof l.system_type];
    screen_text(serial, sizeof serial, l.serial_number);
    screen_text(type, sizeof type, l.system_type);
    mvwprintw(pad, 1, 0, "LPAR=%d  SerialNumber=%s  Type=%s", l.partition_id, serial, type);
    mvwprintw(pad, 2, 0, "Flags:      Shared-CPU=%-5s  Capped=%-5s   SMT-mode=%-7s",
              true_false(l.shared_processor_mode), true_false(l.capped), smt_text(l.smt_mode));
    mvwprintw(pad, 3, 0, "Systems CPU Pool=%8.2f          Active=%8.2f    Total=%8.2f",
              (double)l.pool_capacity, (double)l.system_active_processors,
              (double)l.system_potential_processors);
    // Capacities are kept in hundredths of a processor, so 150 shows as 1.50.
    mvwprintw(pad, 4, 0, "LPARs CPU    Min=%8.2f     Entitlement=%8.2f      Max=%8.2f",
              l.MinEntCap / 100.0, l.partition_entitled_capacity / 100.0,
              l.partition_max_entitled_capacity / 100.0);
    mvwprintw(pad, 5, 0, "Virtual CPU  Min=%8.2f          VP Now=%8.2f      Max=%8.2f",
              (double)l.MinProcs, (double)l.partition_active_processors,
              (double)l.partition_potential_processors);
    mvwprintw(pad, 6, 0, "Memory       Min= unknown             Now=%8.2f      Max=%8.2f",
              (double)l.MinMem, (double)l.DesMem);
    // This label runs over two rows: "Capacity" here with the CapInc value, and "Increment"
    // beneath it at the end of row 8.
    mvwprintw(pad, 7, 0, "Other     Weight=%8.2f   UnallocWeight=%8.2f Capacity=%8.2f",
              (double)l.capacity_weight, (double)l.unallocated_capacity_weight, l.CapInc / 100.0);
    mvwprintw(pad, 8, 0, "      BoundThrds=%8.2f UnallocCapacity=%8.2f  Increment",
              (double)l.BoundThrds, (double)l.unallocated_capacity);
    draw_phys_row(pad, l, secs, first_time);
}

int lpar_header_done = 0;

// The column order must match the order in which lpar_record_line appends its values. The flag is
// set here but tested by section_lpar, so a direct call writes the line again.
void lpar_header_line(FILE *out)
{
    fprintf(out,
            "LPAR,Shared CPU LPAR Stats %s,PhysicalCPU,capped,shared_processor_mode,"
            "system_potential_processors,system_active_processors,pool_capacity,MinEntCap,"
            "partition_entitled_capacity,partition_max_entitled_capacity,MinProcs,Logical CPU,"
            "partition_active_processors,partition_potential_processors,capacity_weight,"
            "unallocated_capacity_weight,BoundThrds,MinMem,unallocated_capacity,pool_idle_time\n",
            csv_name(hostname).c_str());
    lpar_header_done = 1;
}

void lpar_header(FILE *out)
{
    if (lpar_available() && lparcfg.shared_processor_mode != 0)
        lpar_header_line(out);
}

void lpar_record_line(FILE *out, const char *tag, const lparcfg_info &l, int ncpus, double secs)
{
    // The same text as one fprintf of "%d", "%.1f" and "%lld" fields, put
    // together by hand: printf's cost showed in every snapshot.
    char line[40 * 24];
    char *at = line;
    auto number = [&at](long long v) {
        *at++ = ',';
        // A 64-bit number takes at most 20 characters with its sign, so 24 are enough and the
        // error result needs no test.
        at = std::to_chars(at, at + 24, v).ptr;
    };
    auto tenths = [&at](double v) {
        *at++ = ',';
        at = format_tenths(at, v);
    };
    // The tag and the CPU rate go straight to the stream, and the fields gathered in the buffer
    // must follow them. The width of 9 pads small rates: 0.5 is written as " 0.500000".
    fprintf(out, "LPAR,%s,%9.6f", tag, lpar_per_second(l.purr_diff, l.timebase, secs));
    number(l.capped);
    number(l.shared_processor_mode);
    number(l.system_potential_processors);
    number(l.system_active_processors);
    number(l.pool_capacity);
    tenths(l.MinEntCap / 100.0);
    tenths(l.partition_entitled_capacity / 100.0);
    tenths(l.partition_max_entitled_capacity / 100.0);
    // ncpus is the one value here that is not from the record; it fills the "Logical CPU" column.
    for (int v : {l.MinProcs, ncpus, l.partition_active_processors, l.partition_potential_processors,
                  l.capacity_weight, l.unallocated_capacity_weight, l.BoundThrds, l.MinMem,
                  l.unallocated_capacity})
        number(v);
    number((long long)l.pool_idle_time);
    *at++ = '\n';
    fwrite(line, 1, (size_t)(at - line), out);
}

// When recording, this gives the counters an earlier value, so the first interval has a difference
// to report. The pad shows its waiting text instead.
void lpar_first_sample()
{
    if (!cursed)
        proc_lparcfg();
}

void section_lpar()
{
    lpar_timebase();
    int available = proc_lparcfg();
    // Asked for after proc_lparcfg, which notes whether this interval's reading was taken or
    // repeated.
    double secs = reading_elapsed(SEC_LPAR);
    if (cursed) {
        draw_lpar(padlpar, lparcfg, available, secs, &lpar_first_time);
        place_pad(padlpar, 10);
        return;
    }
    // Testing for more than 0 also keeps out the negative results of a missing or unreadable key,
    // such as -999.
    if (available && lparcfg.shared_processor_mode > 0) {
        // A file unreadable at start and read later: the header comes
        // before its first line, not never.
        if (!lpar_header_done)
            lpar_header_line(fp);
        lpar_record_line(fp, timestamp(loop, timer), lparcfg, cpus, secs);
    }
}

// Returns 1 when buf was filled; on 0 buf is left untouched and the caller has nothing to show.
int lpar_phys_cpu_text(char *buf, size_t size, double secs)
{
    if (proc_lparcfg() <= 0 || lparcfg.shared_processor_mode != 1)
        return 0;
    // The pass that looks the timebase up draws nothing, nor does one
    // without an earlier reading to divide by.
    if (lpar_timebase() || secs <= 0.0)
        return 0;
    if (lparcfg.purr_diff == 0)
        snprintf(buf, size, " Phys. CPU used: <not available>");
    else
        snprintf(buf, size, " Phys. CPU used:% 7.2f ",
                 lpar_per_second(lparcfg.purr_diff, lparcfg.timebase, secs));
    return 1;
}
