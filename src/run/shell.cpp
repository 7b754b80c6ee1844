#include "run/shell.h"

#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "procfs/procfs.h"

const char *shell_path = "/bin/sh";

// After the kill, how long a command may take to die before it is left to the
// SIGCHLD handler (a process inside an uninterruptible kernel wait dies late).
static constexpr int KILL_GRACE_MS = 500;

// Commands killed that had not died by the end of their grace: reaped later.
static pid_t abandoned[16];

long long shell_clock_ms()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

static int ms_until(long long when)
{
    long long left = when - shell_clock_ms();
    return left <= 0 ? 0 : left > 1000000 ? 1000000 : (int)left;
}

static void reap_abandoned()
{
    for (pid_t &pid : abandoned) {
        if (pid <= 0)
            continue;
        pid_t r = waitpid(pid, nullptr, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD))
            pid = 0;   // reaped now, or by the SIGCHLD handler before
    }
}

static void abandon(pid_t pid)
{
    for (pid_t &slot : abandoned) {
        if (slot <= 0) {
            slot = pid;
            return;
        }
    }
    // A full list: the SIGCHLD handler still reaps it when it ends.
}

enum child_state { RUNNING, ENDED, GONE };

// Waits until `pid` has ended or `until` has passed. An ended process is left
// unreaped (a zombie), so its pid, and with it the process group id, cannot be
// taken by another process yet. GONE: it was reaped elsewhere.
static child_state wait_ended(pid_t pid, long long until)
{
    int pidfd = (int)syscall(SYS_pidfd_open, pid, 0);
    child_state state = RUNNING;
    for (;;) {
        siginfo_t info;
        info.si_pid = 0;
        int rc = waitid(P_PID, (id_t)pid, &info, WEXITED | WNOHANG | WNOWAIT);
        if (rc == 0 && info.si_pid == pid) {
            state = ENDED;
            break;
        }
        if (rc < 0 && errno != EINTR) {
            state = GONE;
            break;
        }
        int ms = ms_until(until);
        if (ms == 0)
            break;
        if (pidfd >= 0) {
            struct pollfd pf = {pidfd, POLLIN, 0};
            poll(&pf, 1, ms);
        } else {   // kernels before 5.3
            struct timespec nap = {0, (ms < 10 ? ms : 10) * 1000000L};
            nanosleep(&nap, nullptr);
        }
    }
    if (pidfd >= 0)
        close(pidfd);
    return state;
}

// Reads of the command's output wait for data only until the deadline; then
// the output ends as if the command had closed it.
static ssize_t pipe_read(void *cookie, char *buf, size_t size)
{
    shell_pipe *sp = (shell_pipe *)cookie;
    for (;;) {
        int ms = ms_until(sp->deadline);
        if (ms == 0) {
            sp->timed_out = true;
            return 0;
        }
        struct pollfd pf = {sp->fd, POLLIN, 0};
        int rc = poll(&pf, 1, ms);
        if (rc < 0 && errno != EINTR)
            return -1;
        if (rc <= 0)
            continue;   // a signal, or the deadline: looked at again above
        ssize_t n = read(sp->fd, buf, size);
        if (n < 0 && errno == EINTR)
            continue;
        return n;
    }
}

static int pipe_close(void *cookie)
{
    shell_pipe *sp = (shell_pipe *)cookie;
    int rc = close(sp->fd);
    sp->fd = -1;
    return rc;
}

bool shell_open(shell_pipe &sp, const char *cmd, int limit_ms, const char *shell)
{
    sp.out = nullptr;
    sp.pid = -1;
    sp.fd = -1;
    sp.timed_out = false;
    sp.limit_ms = limit_ms > 0 ? limit_ms : 0;
    sp.deadline = shell_clock_ms() + sp.limit_ms;
    // The SIGCHLD handler reaps every child it sees; this one is waited for in
    // shell_close, so its end is held back until then.
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGCHLD);
    sigprocmask(SIG_BLOCK, &block, &sp.old_mask);
    reap_abandoned();

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        sigprocmask(SIG_SETMASK, &sp.old_mask, nullptr);
        return false;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    // In a group of its own the command would be stopped for reading the
    // terminal, and it must not take the keys meant for kelp.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);   // only the standard streams go along
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setsigmask(&attr, &sp.old_mask);
    // Its own process group, so that what it starts is ended with it.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    char sh[] = "sh", dash_c[] = "-c";
    char *argv[] = {sh, dash_c, const_cast<char *>(cmd), nullptr};
    pid_t pid;
    // Unlike fork, spawning copies no unwritten stdio buffers, and an exec
    // failure comes back here as an error.
    fd_limit_lower();   // the command gets the limit kelp was started with
    int rc = posix_spawn(&pid, shell ? shell : shell_path, &fa, &attr, argv, environ);
    fd_limit_raise(0);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        sigprocmask(SIG_SETMASK, &sp.old_mask, nullptr);
        return false;
    }
    sp.pid = pid;
    sp.fd = fds[0];
    cookie_io_functions_t io = {pipe_read, nullptr, nullptr, pipe_close};
    sp.out = fopencookie(&sp, "r", io);
    if (!sp.out) {
        close(sp.fd);
        sp.fd = -1;
        shell_close(sp);
        return false;
    }
    return true;
}

void shell_close(shell_pipe &sp)
{
    if (sp.out)
        fclose(sp.out);
    else if (sp.fd >= 0)
        close(sp.fd);
    sp.out = nullptr;
    sp.fd = -1;
    if (sp.pid > 0) {
        child_state state = wait_ended(sp.pid, sp.deadline);
        if (state == RUNNING)
            sp.timed_out = true;
        if (state != GONE) {
            // Also whatever the command left running in its group; the unreaped
            // leader keeps the group id from being reused meanwhile.
            kill(-sp.pid, SIGKILL);
            if (state == RUNNING)
                state = wait_ended(sp.pid, shell_clock_ms() + KILL_GRACE_MS);
        }
        if (state == ENDED) {
            while (waitpid(sp.pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        } else if (state == RUNNING) {
            abandon(sp.pid);
        }
    }
    sp.pid = -1;
    sigprocmask(SIG_SETMASK, &sp.old_mask, nullptr);
}
