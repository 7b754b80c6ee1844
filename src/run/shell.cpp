#include "run/shell.h"

#include <cerrno>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

const char *shell_path = "/bin/sh";

bool shell_open(shell_pipe &sp, const char *cmd)
{
    sp.out = nullptr;
    sp.pid = -1;
    // The SIGCHLD handler reaps every child it sees; this one is waited for in
    // shell_close, so its end is held back until then.
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGCHLD);
    sigprocmask(SIG_BLOCK, &block, &sp.old_mask);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        sigprocmask(SIG_SETMASK, &sp.old_mask, nullptr);
        return false;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);   // only the standard streams go along
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setsigmask(&attr, &sp.old_mask);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);

    char sh[] = "sh", dash_c[] = "-c";
    char *argv[] = {sh, dash_c, const_cast<char *>(cmd), nullptr};
    pid_t pid;
    // Unlike fork, spawning copies no unwritten stdio buffers, and an exec
    // failure comes back here as an error.
    int rc = posix_spawn(&pid, shell_path, &fa, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        sigprocmask(SIG_SETMASK, &sp.old_mask, nullptr);
        return false;
    }
    sp.out = fdopen(fds[0], "r");
    if (!sp.out) {
        close(fds[0]);
        sp.pid = pid;
        shell_close(sp);
        return false;
    }
    sp.pid = pid;
    return true;
}

void shell_close(shell_pipe &sp)
{
    if (sp.out)
        fclose(sp.out);
    sp.out = nullptr;
    if (sp.pid > 0) {
        int status;
        while (waitpid(sp.pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    sp.pid = -1;
    sigprocmask(SIG_SETMASK, &sp.old_mask, nullptr);
}
