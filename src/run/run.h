// Main loop, snapshot store, signals, background running and event commands.
#pragma once

#include <csignal>
#include <cstdio>
#include <ctime>

int kelp_main(int argc, char **argv);
// The end of a run that is not cut short: the end command, then exit.
[[noreturn]] void end_run(int status);

// Signal handler: records what happened; the work is done at safe points.
void interrupt(int signum);
void install_signals();
// Called by the SIGCHLD handler with each child it reaps (async-signal-safe).
extern void (*volatile child_reaped_hook)(int pid);
extern volatile sig_atomic_t got_winch;   // window size changed
extern volatile sig_atomic_t got_sigint;  // Ctrl-C: end at once

// Event commands.
extern volatile pid_t kelp_children[3];   // 0 start, 1 snapshot, 2 end
char *check_call_string(const char *callback, const char *name);
void child_start(int when, char *cmd, int timestamp_type, int loop, time_t the_time);
// Formats the one argument an event command gets.
void event_argument(char *out, size_t size, int timestamp_type, int loop, time_t the_time);

// Fork into the background (unless debug), then run the start command.
void go_to_background();

// Sleeps `secs` seconds in data-collect mode, resuming after interruptions and
// writing the ERROR line for each one unless this is the last snapshot.
void collect_sleep(FILE *out, int secs);

// Acts on a pending SIGINT or window-size change; called between drawings.
void safe_point();

