// Status queries of mount points in helper processes.
//
// kelp stays one thread. A helper is a fork of kelp that waits on its end of
// a socket pair (a write to a helper that has died gives EPIPE, never a
// SIGPIPE for the recording file's handler) for a "go", queries the paths
// kelp left in the page the two share, publishes each answer there as soon
// as it has it, and says "done" on a pipe of its own. kelp waits for "done"
// with a time limit: an answer that never comes holds the helper, not the
// loop, and the answers published so far tell which query hangs. "done" does
// not go back over the socket: kelp reading it there would free room the
// helper's end counts as its own and wake the helper for nothing, once an
// interval.
#include "stats/fs/query.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "run/run.h"

int (*fs_statfs)(const char *path, struct statfs *st) = statfs;

namespace {

constexpr size_t PATH_ROOM = 4096;   // longer paths cannot be looked up
constexpr size_t PATHS_ROOM = (size_t)JFS_MAX * PATH_ROOM;
// At exit, the time a killed helper is given to go before kelp leaves it to
// end on its own (one in an uninterruptible wait ends when its query returns).
constexpr double END_GRACE_SECONDS = 0.3;

// Shared by kelp and one helper. kelp writes the request only while the
// helper waits for "go"; the helper writes answer[i] and then publishes it
// by raising `answered`, and marks when it began each query (monotonic
// nanoseconds, the same clock in both processes). kelp sets `cancel` when
// it gives up on the batch, so a helper whose query comes back late asks
// nothing more of it.
struct shared_page {
    int count;
    int cancel;
    int answered;
    int path_at[JFS_MAX];
    long long began[JFS_MAX];   // 0: not begun
    fs_answer answer[JFS_MAX];
    char paths[PATHS_ROOM];
};

enum helper_state { FREE, IDLE, BUSY, STUCK };

struct helper {
    int state = FREE;
    pid_t pid = -1;
    int sock = -1;                 // kelp's end: "go"
    int done = -1;                 // the read end of the helper's "done" pipe
    shared_page *page = nullptr;   // mapped once per slot and kept
    std::string stuck;             // STUCK: the mount point its query hangs on
    int cpu = -1;                  // the processor it is kept on, -1 none
};

helper helpers[FS_HELPERS_MAX];
pid_t owner = 0;   // the process the helpers belong to (not a fork of it)

// Each slot's helper pid, and whether kelp's SIGCHLD handler has reaped it:
// then the pid may not be addressed any more. Written by the handler.
volatile sig_atomic_t helper_pid[FS_HELPERS_MAX];
volatile sig_atomic_t helper_reaped[FS_HELPERS_MAX];

int slot_of(const helper &h)
{
    return (int)(&h - helpers);
}
std::vector<int> pending;

long long now_ns()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

double now()
{
    return (double)now_ns() * 1e-9;
}

fs_answer answer_of(int rc, int err, const struct statfs &st)
{
    fs_answer a{};
    if (rc == 0) {
        a.status = JFS_OK;
        a.usage.blocks = (unsigned long long)st.f_blocks;
        a.usage.bfree = (unsigned long long)st.f_bfree;
        a.usage.frsize = (unsigned long long)(st.f_frsize > 0 ? st.f_frsize : st.f_bsize);
        return a;
    }
    switch (err) {
    case ENOENT:
    case ENOTDIR:
    case EACCES:
    case EPERM:
    case ELOOP:
    case ENAMETOOLONG:
        a.status = JFS_NOT_MOUNTED;   // no mount point to be reached there
        break;
    default:
        a.status = JFS_FAILED;
        break;
    }
    return a;
}

// ---- the helper's side ----

[[noreturn]] void serve(shared_page *page, int sock, int done_fd)
{
    for (;;) {
        char go;
        ssize_t got = recv(sock, &go, 1, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            _exit(0);   // kelp closed its end, or is gone
        int n = __atomic_load_n(&page->count, __ATOMIC_ACQUIRE);
        for (int i = 0; i < n && i < JFS_MAX; i++) {
            if (__atomic_load_n(&page->cancel, __ATOMIC_ACQUIRE))
                break;
            __atomic_store_n(&page->began[i], now_ns(), __ATOMIC_RELEASE);
            struct statfs st;
            memset(&st, 0, sizeof st);
            int rc = fs_statfs(page->paths + page->path_at[i], &st);
            page->answer[i] = answer_of(rc, rc != 0 ? errno : 0, st);
            __atomic_store_n(&page->answered, i + 1, __ATOMIC_RELEASE);
        }
        char done = 'd';
        while (write(done_fd, &done, 1) < 0)
            if (errno != EINTR)
                _exit(0);   // SIGPIPE is the default here: kelp is gone
    }
}

// Runs in the fork: nothing of kelp's is touched (no stdio, no curses, no
// handlers), and it leaves only by _exit.
[[noreturn]] void helper_main(shared_page *page, int sock, int done_fd, pid_t parent)
{
    // kelp decides when a helper goes: by closing its end, by SIGKILL, or by
    // going itself (the death signal).
    static const int ignored[] = {SIGINT, SIGQUIT, SIGHUP, SIGUSR1, SIGUSR2,
                                  SIGWINCH, SIGTSTP, SIGTTIN, SIGTTOU};
    for (int s : ignored)
        signal(s, SIG_IGN);
    for (int s : {SIGCHLD, SIGPIPE, SIGTERM, SIGALRM, SIGXFSZ})
        signal(s, SIG_DFL);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(0);
    prctl(PR_SET_NAME, "kelp-fs", 0, 0, 0);

    // Only the socket and the pipe: not the recording file, the terminal, a
    // caller's pipes, nor anything else kelp holds open.
    if (done_fd == 3) {
        int moved = fcntl(done_fd, F_DUPFD_CLOEXEC, 5);
        if (moved < 0)
            _exit(1);
        done_fd = moved;
    }
    if (sock != 3) {
        if (dup2(sock, 3) < 0)
            _exit(1);
        sock = 3;
    }
    if (done_fd != 4) {
        if (dup2(done_fd, 4) < 0)
            _exit(1);
        done_fd = 4;
    }
    if (close_range(5, ~0U, 0) != 0) {   // kernels before 5.9
        struct rlimit files;
        int limit = getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 65536
                        ? (int)files.rlim_cur
                        : 65536;
        for (int fd = 5; fd < limit; fd++)
            close(fd);
    }
    int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; fd++) {
        if (null >= 0)
            dup2(null, fd);
        else
            close(fd);
    }
    if (null > 3)
        close(null);
    if (chdir("/") != 0) {
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    serve(page, sock, done_fd);
}

// ---- kelp's side ----

// Reaps a helper known to be ending or ended. SIGCHLD is held meanwhile, so
// kelp's own handler cannot reap it first and free its pid for reuse.
void reap(pid_t pid, bool kill_it, double grace)
{
    sigset_t chld, old;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    sigprocmask(SIG_BLOCK, &chld, &old);
    int status;
    pid_t r;
    while ((r = waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (r == 0) {   // still running, and still ours
        if (kill_it)
            kill(pid, SIGKILL);
        double until = now() + grace;
        for (;;) {
            while ((r = waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
            }
            if (r != 0 || now() >= until)
                break;
            struct timespec pause = {0, 2000000};
            nanosleep(&pause, nullptr);
        }
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

void end_helper(helper &h, bool kill_it, double grace)
{
    if (h.sock >= 0)
        close(h.sock);
    if (h.done >= 0)
        close(h.done);
    if (h.pid > 0)
        reap(h.pid, kill_it, grace);
    h.sock = -1;
    h.done = -1;
    h.pid = -1;
    helper_pid[slot_of(h)] = 0;
    h.state = FREE;
    h.stuck.clear();
}

// A helper that went (its end of the socket closed), or that can no longer
// be told anything, is ended and reaped.
void helper_gone(helper &h)
{
    end_helper(h, true, 1.0);
}

bool start_helper(helper &h)
{
    if (!h.page) {
        void *m = mmap(nullptr, sizeof(shared_page), PROT_READ | PROT_WRITE,
                       MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED)
            return false;
        h.page = static_cast<shared_page *>(m);
    }
    int sv[2], dp[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
        return false;
    if (pipe2(dp, O_CLOEXEC) != 0) {
        close(sv[0]);
        close(sv[1]);
        return false;
    }
    if (fcntl(dp[0], F_SETFL, O_NONBLOCK) != 0) {
        for (int fd : {sv[0], sv[1], dp[0], dp[1]})
            close(fd);
        return false;
    }
    // No handler of kelp's may run in the fork before it has set its own.
    sigset_t all, old;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        close(sv[0]);
        close(dp[0]);
        helper_main(h.page, sv[1], dp[1], parent);
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    close(sv[1]);
    close(dp[1]);   // so the pipe's end is seen when the helper goes
    if (pid < 0) {
        close(sv[0]);
        close(dp[0]);
        return false;
    }
    if (owner != parent) {
        owner = parent;
        static bool registered = false;
        if (!registered)
            atexit(fs_query_end);
        registered = true;
    }
    h.pid = pid;
    helper_reaped[slot_of(h)] = 0;
    helper_pid[slot_of(h)] = pid;
    child_reaped_hook = fs_child_reaped;
    h.sock = sv[0];
    h.done = dp[0];
    h.state = IDLE;
    h.stuck.clear();
    h.cpu = -1;
    return true;
}

// Keeps the helper on the processor kelp runs on, so that waking it and
// being woken by it are switches on one processor: across processors
// (above all in a virtual machine) each wake-up costs more than the 30
// queries it serves. One system call, and only when kelp has moved.
void follow_kelp(helper &h)
{
    int cpu = sched_getcpu();
    if (cpu < 0 || cpu == h.cpu)
        return;
    cpu_set_t one;
    cpu_set_t *set = cpu < CPU_SETSIZE ? &one : CPU_ALLOC(cpu + 1);
    size_t size = cpu < CPU_SETSIZE ? sizeof one : CPU_ALLOC_SIZE(cpu + 1);
    if (!set)
        return;
    CPU_ZERO_S(size, set);
    CPU_SET_S(cpu, size, set);
    // Only while the pid is surely still the helper's: reaped, it could be
    // another process's one day.
    if (!helper_reaped[slot_of(h)] && sched_setaffinity(h.pid, size, set) == 0)
        h.cpu = cpu;
    if (set != &one)
        CPU_FREE(set);
}

bool held(const char *path)
{
    for (const helper &h : helpers)
        if (h.state == STUCK && !h.stuck.empty() && h.stuck == path)
            return true;
    return false;
}

// Stuck helpers whose query has come back are idle again; one idle helper
// is enough, the others were stand-ins.
void collect_returned()
{
    struct pollfd fds[FS_HELPERS_MAX];
    int which[FS_HELPERS_MAX];
    int n = 0;
    for (int i = 0; i < FS_HELPERS_MAX; i++) {
        if (helpers[i].state != STUCK)
            continue;
        fds[n] = {helpers[i].done, POLLIN, 0};
        which[n++] = i;
    }
    if (n == 0 || poll(fds, (nfds_t)n, 0) <= 0)
        return;
    for (int j = 0; j < n; j++) {
        if (!fds[j].revents)
            continue;
        helper &h = helpers[which[j]];
        char buf[8];
        ssize_t got = read(h.done, buf, sizeof buf);
        if (got > 0) {
            h.state = IDLE;
            h.stuck.clear();
        } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
            helper_gone(h);
        }
    }
    int idle = 0;
    for (helper &h : helpers)
        if (h.state == IDLE && ++idle > 1)
            end_helper(h, true, 1.0);
}

helper *find(int state)
{
    for (helper &h : helpers)
        if (h.state == state)
            return &h;
    return nullptr;
}

void take_answers(const shared_page *pg, int upto, int &seen, fs_answer *answers)
{
    for (; seen < upto; seen++)
        answers[pending[(size_t)seen]] = pg->answer[seen];
}

// The pass in hand.
struct pass {
    const char *const *paths = nullptr;
    fs_answer *answers = nullptr;
    double deadline = 0;
    helper *busy = nullptr;   // the helper with the batch in hand
    int batch = 0;            // queries in that batch (the first of `pending`)
    int started = 0;          // helpers started in this pass
};
pass cur;

// Gives the pending queries to h, without waiting for them.
bool send_batch(helper &h)
{
    shared_page *pg = h.page;
    size_t at = 0;
    int m = 0;
    for (int idx : pending) {
        size_t len = strlen(cur.paths[idx]) + 1;   // each shorter than PATH_ROOM
        if (m == JFS_MAX || at + len > PATHS_ROOM)
            break;
        memcpy(pg->paths + at, cur.paths[idx], len);
        pg->began[m] = 0;
        pg->path_at[m++] = (int)at;
        at += len;
    }
    __atomic_store_n(&pg->answered, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&pg->cancel, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&pg->count, m, __ATOMIC_RELEASE);
    follow_kelp(h);
    char go = 'g';
    if (send(h.sock, &go, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) {
        helper_gone(h);   // the queries stay pending for another helper
        return false;
    }
    h.state = BUSY;
    cur.busy = &h;
    cur.batch = m;
    return true;
}

// Gives the pending queries to an idle helper, or a new one; false when
// every helper is held.
bool dispatch()
{
    while (!pending.empty()) {
        helper *h = find(IDLE);
        if (!h) {
            h = find(FREE);
            if (!h || cur.started >= FS_HELPERS_MAX || !start_helper(*h))
                return false;
            cur.started++;
        }
        if (send_batch(*h))
            return true;
    }
    return false;
}

// Waits for the batch in hand until the deadline, or until one query has
// given no answer for FS_STALL_SECONDS. What is left to ask stays in
// `pending`; a query that hangs is taken out of it.
void wait_batch()
{
    helper &h = *cur.busy;
    shared_page *pg = h.page;
    int m = cur.batch;
    int seen = 0;
    int yields = 0;
    cur.busy = nullptr;
    for (;;) {
        take_answers(pg, __atomic_load_n(&pg->answered, __ATOMIC_ACQUIRE), seen, cur.answers);
        // How long the query in hand has run, by the helper's own mark.
        double t = now();
        long long began = seen < m ? __atomic_load_n(&pg->began[seen], __ATOMIC_ACQUIRE) : 0;
        double until = began > 0
                           ? std::min(cur.deadline, (double)began * 1e-9 + FS_STALL_SECONDS)
                           : std::min(cur.deadline, t + 0.005);   // between two queries
        if (t >= until && (began > 0 || t >= cur.deadline)) {
            // The query at `seen` hangs: its helper is held until it returns,
            // and asks nothing more of this batch when it does.
            __atomic_store_n(&pg->cancel, 1, __ATOMIC_RELEASE);
            h.state = STUCK;
            if (seen < m) {
                h.stuck = cur.paths[pending[(size_t)seen]];
                cur.answers[pending[(size_t)seen]].status = JFS_NOT_RESPONDING;
                seen++;
            } else {
                h.stuck.clear();   // all answered, "done" not read yet
            }
            pending.erase(pending.begin(), pending.begin() + seen);
            return;
        }
        int ms = until > t ? (int)std::ceil((until - t) * 1000.0) : 0;
        struct pollfd pfd = {h.done, POLLIN, 0};
        int rc = poll(&pfd, 1, 0);
        // On kelp's processor the helper runs as soon as kelp gives way:
        // kelp neither sleeps nor is woken, which would move it to another
        // processor and the helper after it.
        if (rc == 0 && yields < 8 && h.cpu >= 0 && h.cpu == sched_getcpu()) {
            sched_yield();
            yields++;
            continue;
        }
        if (rc == 0)
            rc = poll(&pfd, 1, ms);
        if (rc <= 0)
            continue;
        char buf[8];
        ssize_t got = read(h.done, buf, sizeof buf);
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (got > 0)
            h.state = IDLE;
        else
            helper_gone(h);
        // Every answer was published before "done" (or before it went).
        take_answers(pg, __atomic_load_n(&pg->answered, __ATOMIC_ACQUIRE), seen, cur.answers);
        pending.erase(pending.begin(), pending.begin() + seen);
        return;
    }
}

// A mount point listed twice is not asked again while it hangs.
void drop_held()
{
    pending.erase(std::remove_if(pending.begin(), pending.end(),
                                 [](int i) { return held(cur.paths[i]); }),
                  pending.end());
}

} // namespace

void fs_query(const char *const *paths, int n, fs_answer *answers, double limit)
{
    cur = pass{};
    cur.paths = paths;
    cur.answers = answers;
    cur.deadline = now() + limit;
    collect_returned();
    pending.clear();
    // A mount point listed twice is asked once: the path reaches the same
    // file system both times.
    static std::vector<int> first_of;
    static std::vector<size_t> hash_of;
    first_of.assign((size_t)n, -1);
    hash_of.resize((size_t)n);
    for (int i = 0; i < n; i++) {
        answers[i] = fs_answer{JFS_NOT_RESPONDING, {}};
        size_t h = hash_of[(size_t)i] = std::hash<std::string_view>{}(paths[i]);
        for (int j = 0; j < i && first_of[(size_t)i] < 0; j++)
            if (hash_of[(size_t)j] == h && first_of[(size_t)j] < 0 && strcmp(paths[j], paths[i]) == 0)
                first_of[(size_t)i] = j;
        if (first_of[(size_t)i] >= 0)
            continue;
        if (strlen(paths[i]) >= PATH_ROOM)
            answers[i].status = JFS_NOT_MOUNTED;   // no such path can be looked up
        else if (!held(paths[i]))
            pending.push_back(i);
    }
    while (dispatch()) {
        wait_batch();
        drop_held();
        if (pending.empty() || now() >= cur.deadline)
            break;   // what is left is not responding
    }
    for (int i = 0; i < n; i++)
        if (first_of[(size_t)i] >= 0)
            answers[i] = answers[first_of[(size_t)i]];
}

void fs_query_end()
{
    if (owner != getpid())
        return;   // a fork of kelp's: the helpers are not its children
    // SIGCHLD held: kelp's handler cannot reap a helper between the check
    // that it is still ours and the signal.
    sigset_t chld, old;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    sigprocmask(SIG_BLOCK, &chld, &old);
    pid_t left[FS_HELPERS_MAX];
    int n = 0;
    for (helper &h : helpers) {
        if (h.sock >= 0)
            close(h.sock);
        if (h.done >= 0)
            close(h.done);
        int status;
        if (h.pid > 0 && waitpid(h.pid, &status, WNOHANG) == 0) {
            kill(h.pid, SIGKILL);
            left[n++] = h.pid;
        }
        h.sock = -1;
        h.done = -1;
        h.pid = -1;
        h.state = FREE;
        h.stuck.clear();
    }
    double until = now() + END_GRACE_SECONDS;
    while (n > 0) {
        for (int i = 0; i < n;) {
            int status;
            if (waitpid(left[i], &status, WNOHANG) != 0)
                left[i] = left[--n];
            else
                i++;
        }
        if (n == 0 || now() >= until)
            break;
        struct timespec pause = {0, 2000000};
        nanosleep(&pause, nullptr);
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

void fs_child_reaped(int pid)
{
    for (int i = 0; i < FS_HELPERS_MAX; i++)
        if (pid > 0 && helper_pid[i] == pid)
            helper_reaped[i] = 1;
}

int fs_query_helpers(int *pids)
{
    int n = 0;
    for (const helper &h : helpers)
        if (h.pid > 0) {
            if (pids)
                pids[n] = h.pid;
            n++;
        }
    return n;
}
