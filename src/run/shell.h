// Outside commands whose output kelp reads (release lookup, configuration
// capture): started through the shell one at a time, read, closed and waited for.
#pragma once

#include <csignal>
#include <cstdio>

#include <sys/types.h>

struct shell_pipe {
    FILE *out = nullptr;   // the command's standard output
    pid_t pid = -1;
    sigset_t old_mask;
};

// The shell the commands run through; the tests point it elsewhere.
extern const char *shell_path;

// Starts `cmd` with `shell_path -c`; false when the shell cannot be started.
bool shell_open(shell_pipe &sp, const char *cmd);
// Closes the output (a command still writing gets a broken pipe) and waits for it.
void shell_close(shell_pipe &sp);
