// Outside commands whose output kelp reads (release lookup, configuration
// capture, process command lines): started through the shell one at a time,
// each with a time limit, read, closed and reaped. A command past its limit is
// ended with its whole process group, so a hung command cannot stop kelp.
#pragma once

#include <csignal>
#include <cstdio>

#include <sys/types.h>

struct shell_pipe {
    FILE *out = nullptr;    // the command's standard output; ends at the time limit
    pid_t pid = -1;         // also the id of the command's process group
    int fd = -1;            // read end of the pipe, owned by `out`
    long long deadline = 0; // shell_clock_ms() at which the command is ended
    int limit_ms = 0;
    bool timed_out = false; // the command was cut short at its limit
    sigset_t old_mask;
};

// The shell the commands run through; the tests point it elsewhere.
extern const char *shell_path;

// Milliseconds of a clock that never jumps, for limits shared by several commands.
long long shell_clock_ms();

// Starts `cmd` with `shell -c` in a process group of its own, its standard input
// on /dev/null; reads of sp.out end at end of output or after `limit_ms`. `sp`
// must stay where it is until shell_close. False when the shell cannot be started.
bool shell_open(shell_pipe &sp, const char *cmd, int limit_ms, const char *shell = nullptr);
// Closes the output (a command still writing gets a broken pipe) and waits for
// the command until its limit; then its process group is killed. Afterwards
// sp.timed_out tells whether the command was cut short, and no process of it
// is left to kelp: one that cannot die at once is reaped by the SIGCHLD handler.
void shell_close(shell_pipe &sp);
