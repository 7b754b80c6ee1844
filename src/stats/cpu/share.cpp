// Tick deltas and the user, system, wait and idle shares of an interval.
#include <climits>
#include <cmath>

#include "stats/cpu/cpu.h"

// Unsigned subtraction and conversion are modular, so a counter that jumped
// or went backwards gives a wrapped delta rather than undefined behaviour.
int32_t tick_delta32(int64_t now, int64_t before)
{
    return (int32_t)(uint32_t)((uint64_t)now - (uint64_t)before);
}

int64_t tick_delta64(int64_t now, int64_t before)
{
    return (int64_t)((uint64_t)now - (uint64_t)before);
}

cpu_share cpu_percent(const cpu_stat &now, const cpu_stat &before)
{
    double user = tick_delta32(now.user, before.user);
    double sys = tick_delta32(now.sys, before.sys);
    double wait = tick_delta32(now.wait, before.wait);
    double idle = tick_delta32(now.idle, before.idle);
    double sum = user + sys + wait + idle;
    if (sum == 0.0) {
        idle = 100;
        sum = 100.0;
    }
    // A negative total (counters gone backwards overall) would turn negative
    // deltas into plausible positive shares; keep their sign instead, so the
    // out-of-range rule sees them.
    sum = std::fabs(sum);
    return {user / sum * 100.0, sys / sum * 100.0, wait / sum * 100.0, idle / sum * 100.0};
}

cpu_ticks cpu_raw_deltas(const cpu_stat &now, const cpu_stat &before)
{
    cpu_ticks t;
    t.user = tick_delta64(tick_delta64(now.user, now.nice), tick_delta64(before.user, before.nice));
    t.sys = tick_delta64(now.sys, before.sys);
    t.wait = tick_delta64(now.wait, before.wait);
    t.idle = tick_delta64(now.idle, before.idle);
    t.nice = tick_delta64(now.nice, before.nice);
    t.irq = tick_delta64(now.irq, before.irq);
    t.softirq = tick_delta64(now.softirq, before.softirq);
    t.steal = tick_delta64(now.steal, before.steal);
    return t;
}

bool share_out_of_range(const cpu_share &s)
{
    return s.user < 0.0 || s.sys < 0.0 || s.wait < 0.0 || s.idle < 0.0 || s.idle > 100.0;
}

int trunc_int(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= (double)INT_MAX)
        return INT_MAX;
    if (v <= (double)INT_MIN)
        return INT_MIN;
    return (int)v;
}
