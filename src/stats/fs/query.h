// Status queries of mount points, made by helper processes so that a file
// system that does not answer (a hard NFS mount whose server is gone, a
// stalled FUSE daemon) holds a helper, never kelp.
#pragma once

#include <sys/vfs.h>

#include "stats/fs/fs.h"

struct fs_answer {
    int status;        // jfs_status
    jfs_usage usage;   // with JFS_OK
};

// The query a helper makes: statfs unless a test puts its own here (before
// the helpers are started: they are forks of kelp).
extern int (*fs_statfs)(const char *path, struct statfs *st);

constexpr int FS_HELPERS_MAX = 4;
// A query that has given no answer for this long holds its helper: the rest
// of the pass goes to another one.
constexpr double FS_STALL_SECONDS = 0.25;

// Queries paths[0..n) (n at most JFS_MAX), all within `limit` seconds. A path
// whose earlier query has not returned yet is not asked again: it, and every
// query that does not answer in time, is JFS_NOT_RESPONDING.
void fs_query(const char *const *paths, int n, fs_answer *answers, double limit);

// Kills the helpers and reaps them; one stuck in the kernel is given a moment
// and then left to end when its query returns. Run at exit.
void fs_query_end();

// From the SIGCHLD handler, for each child it reaps: a helper's pid is then
// no longer one kelp may address. Async-signal-safe.
void fs_child_reaped(int pid);

// Helper processes running, and the process ids (tests).
int fs_query_helpers(int *pids = nullptr);
