// Signals, going to the background, and the user's event commands.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kelp/kelp.h"
#include "procfs/procfs.h"
#include "record/record.h"
#include "run/run.h"

volatile sig_atomic_t got_winch = 0;
volatile sig_atomic_t got_sigint = 0;
volatile pid_t kelp_children[3] = {-1, -1, -1};

void interrupt(int signum)
{
    switch (signum) {
    case SIGUSR1:
    case SIGUSR2:
        maxloops = loop;   // finish this snapshot, then end normally
        break;
    case SIGCHLD: {
        // Several children may end before the handler runs: reap them all.
        int saved = errno;
        int status;
        pid_t pid;
        while ((pid = waitpid(-1, &status, WNOHANG)) > 0 || (pid < 0 && errno == EINTR)) {
            if (pid > 0 && pid == kelp_children[1])
                kelp_children[1] = -1;
            if (pid > 0 && child_reaped_hook)
                child_reaped_hook(pid);
        }
        errno = saved;
        break;
    }
    case SIGWINCH:
        got_winch = 1;
        break;
    case SIGINT:
        got_sigint = 1;
        break;
    default:
        break;
    }
}

void (*volatile child_reaped_hook)(int pid);

void install_signals()
{
    const int sigs[] = {SIGUSR1, SIGUSR2, SIGINT, SIGWINCH, SIGCHLD};
    for (int s : sigs) {
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_handler = interrupt;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART | (s == SIGCHLD ? SA_NOCLDSTOP : 0);
        sigaction(s, &sa, nullptr);
    }
}

char *check_call_string(const char *callback, const char *name)
{
    if (strlen(callback) > 256) {
        fprintf(stderr, "ERROR kelp: ignoring %s - too long\n", name);
        return nullptr;
    }
    if (callback[0] == '\0' || callback[0] == ' ' || callback[0] == '&')
        return nullptr;
    // Only the first word: event commands never get arguments of their own.
    char *cmd = strdup(callback);
    cmd[strcspn(cmd, " &")] = '\0';
    return cmd;
}

void event_argument(char *out, size_t size, int timestamp_type, int loop, time_t the_time)
{
    if (timestamp_type == 1) {
        struct tm t;
        localtime_r(&the_time, &t);
        snprintf(out, size, "%02d:%02d:%02d,%02d,%02d,%04d", t.tm_hour, t.tm_min, t.tm_sec,
                 t.tm_mday, t.tm_mon + 1, t.tm_year + 1900);
    } else {
        snprintf(out, size, "T%04d", loop);
    }
}

void child_start(int when, char *cmd, int timestamp_type, int loop, time_t the_time)
{
    static const char *const failure[3] = {"kelp fork exec failure CHLD_START",
                                           "kelp fork exec failure CHLD_SNAP",
                                           "kelp fork exec failure CHLD_END"};
    // Keep SIGCHLD out until the child's pid is recorded, or a quick child
    // could be reaped before kelp_children knows it.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGCHLD);
    sigprocmask(SIG_BLOCK, &block, &old);

    if (when == 1 && kelp_children[1] != -1) {
        if (!cursed && fp)
            fprintf(fp,
                    "ERROR,T%04d, Starting snap command \"%s\" failed as previous child still "
                    "running - killing it now\n",
                    loop, cmd);
        kill(kelp_children[1], SIGKILL);
    }

    char arg[64];
    event_argument(arg, sizeof arg, timestamp_type, loop, the_time);
    fflush(nullptr);   // the child must not inherit unwritten recording lines
    struct rlimit files;
    int fd_limit = getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 65536
                       ? (int)files.rlim_cur
                       : 65536;
    pid_t pid = fork();
    if (pid < 0) {
        perror(failure[when]);
        sigprocmask(SIG_SETMASK, &old, nullptr);
        return;
    }
    if (pid == 0) {
        sigprocmask(SIG_SETMASK, &old, nullptr);
        fd_limit_lower();
        // Only the standard streams: not the descriptors kelp itself inherited.
        if (close_range(3, ~0U, 0) != 0)   // kernels before 5.9
            for (int fd = 3; fd < fd_limit; fd++)
                close(fd);
        execlp(cmd, cmd, arg, (char *)nullptr);
        perror(failure[when]);
        _exit(1);
    }
    kelp_children[when] = pid;
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

void go_to_background()
{
    fflush(nullptr);
    if (!debug) {
        pid_t pid = fork();
        if (pid != 0) {
            if (ralfmode)
                printf("%d\n", (int)pid);
            exit(0);
        }
        // Standard streams go to /dev/null rather than staying closed, so a
        // later open cannot land on descriptor 1 or 2 and get diagnostics.
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            if (null > 2)
                close(null);
        } else {
            close(0);
            close(1);
            close(2);
        }
        setpgrp();
        signal(SIGHUP, SIG_IGN);
    }
    if (kelp_start) {
        timer = time(nullptr);
        child_start(0, kelp_start, time_stamp_type, 1, timer);
    }
}

void collect_sleep(FILE *out, int secs)
{
    // nanosleep keeps the fraction a signal leaves, so a resumed sleep does
    // not shorten the interval.
    struct timespec left = {secs > 0 ? secs : 0, 0};
    while (left.tv_sec > 0 || left.tv_nsec > 0) {
        if (got_sigint)
            return;   // came while the snapshot was taken: no interval's wait before ending
        errno = 0;
        int rc = nanosleep(&left, &left);
        int err = errno;
        if (got_sigint || rc == 0)
            return;
        // Last snapshot: an early return ends the wait. With -c 0 the one
        // snapshot is not numbered maxloops, so it sleeps on.
        if (loop == maxloops)
            return;
        int not_slept = (int)left.tv_sec + (left.tv_nsec > 0 ? 1 : 0);
        fprintf(out, "ERROR,%s,sleep got interrupted:ret was %d, errno was %d\n",
                timestamp(loop, timer), not_slept, err);
        record_commit();
    }
}
