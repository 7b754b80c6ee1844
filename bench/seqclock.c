/* seqclock.so: a fixed clock and a fixture tree that moves on at each sleep,
 * so that two builds of kelp given the same fixture sequence write the same
 * recording byte for byte. Preloaded by bench/seq_record.sh.
 *
 *   SEQ_LINK   symlink that KELP_ROOT points at; at every sleep it is moved
 *              to the next of SEQ_DIRS (a colon-separated list, cycled)
 *   SEQ_START  the fixed clock's start, seconds since the epoch
 *
 * Only the process named kelp is affected, not the shells it starts. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

static int active = -1;
static long long now_us;
static char *dirs;
static int ndirs, at;

static int on(void)
{
    if (active < 0) {
        active = strcmp(program_invocation_short_name, "kelp") == 0 && getenv("SEQ_LINK");
        const char *s = getenv("SEQ_START");
        now_us = (s ? atoll(s) : 1800000000LL) * 1000000LL;
        const char *d = getenv("SEQ_DIRS");
        dirs = strdup(d ? d : "");
        ndirs = 0;
        for (char *c = dirs; *c; c++)
            if (*c == ':')
                ndirs++;
        if (*dirs)
            ndirs++;
    }
    return active;
}

static void next_fixture(void)
{
    if (ndirs == 0)
        return;
    at = (at + 1) % ndirs;
    const char *d = dirs;
    for (int i = 0; i < at; i++)
        d = strchr(d, ':') + 1;
    size_t len = strcspn(d, ":");
    char target[4096], tmp[4096];
    snprintf(target, sizeof target, "%.*s", (int)len, d);
    const char *link = getenv("SEQ_LINK");
    snprintf(tmp, sizeof tmp, "%s.new", link);
    unlink(tmp);
    if (symlink(target, tmp) != 0 || rename(tmp, link) != 0)
        perror("seqclock: moving the fixture link");
}

static void advance(long long us)
{
    now_us += us;
    next_fixture();
}

int gettimeofday(struct timeval *tv, void *tz)
{
    static int (*real)(struct timeval *, void *);
    if (!on()) {
        if (!real)
            real = (int (*)(struct timeval *, void *))dlsym(RTLD_NEXT, "gettimeofday");
        return real(tv, tz);
    }
    tv->tv_sec = now_us / 1000000;
    tv->tv_usec = now_us % 1000000;
    return 0;
}

time_t time(time_t *t)
{
    static time_t (*real)(time_t *);
    if (!on()) {
        if (!real)
            real = (time_t (*)(time_t *))dlsym(RTLD_NEXT, "time");
        return real(t);
    }
    time_t v = now_us / 1000000;
    if (t)
        *t = v;
    return v;
}

int clock_gettime(clockid_t id, struct timespec *ts)
{
    static int (*real)(clockid_t, struct timespec *);
    if (!real)
        real = (int (*)(clockid_t, struct timespec *))dlsym(RTLD_NEXT, "clock_gettime");
    if (!on() || (id != CLOCK_REALTIME && id != CLOCK_MONOTONIC))
        return real(id, ts);
    ts->tv_sec = now_us / 1000000;
    ts->tv_nsec = (now_us % 1000000) * 1000;
    return 0;
}

int nanosleep(const struct timespec *req, struct timespec *rem)
{
    static int (*real)(const struct timespec *, struct timespec *);
    if (!on()) {
        if (!real)
            real = (int (*)(const struct timespec *, struct timespec *))dlsym(RTLD_NEXT, "nanosleep");
        return real(req, rem);
    }
    advance(req->tv_sec * 1000000LL + req->tv_nsec / 1000);
    if (rem)
        rem->tv_sec = rem->tv_nsec = 0;
    return 0;
}

unsigned int sleep(unsigned int s)
{
    static unsigned int (*real)(unsigned int);
    if (!on()) {
        if (!real)
            real = (unsigned int (*)(unsigned int))dlsym(RTLD_NEXT, "sleep");
        return real(s);
    }
    advance(s * 1000000LL);
    return 0;
}
