// A file system of the tests' own: an empty directory whose status query
// waits for as long as a control file exists, so a test can make a mount
// point that does not answer, and answer again. Its blocks are 1 KB (15,225
// of them, 14,000 free), as on a small file system made with 1 KB blocks.
//   kelp_stuckfs CONTROL LOG MOUNTPOINT
// Every status query appends a line to LOG when it arrives. Runs in the
// foreground, one thread per request, until it is sent SIGTERM.
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

static const char *control;
static const char *log_path;

static int stuck_getattr(const char *path, struct stat *st, struct fuse_file_info *)
{
    memset(st, 0, sizeof *st);
    if (strcmp(path, "/") != 0)
        return -ENOENT;
    st->st_mode = S_IFDIR | 0755;
    st->st_nlink = 2;
    return 0;
}

static int stuck_readdir(const char *path, void *buf, fuse_fill_dir_t fill, off_t,
                         struct fuse_file_info *, enum fuse_readdir_flags)
{
    if (strcmp(path, "/") != 0)
        return -ENOENT;
    fill(buf, ".", nullptr, 0, (fuse_fill_dir_flags)0);
    fill(buf, "..", nullptr, 0, (fuse_fill_dir_flags)0);
    return 0;
}

static int stuck_statfs(const char *, struct statvfs *st)
{
    int fd = open(log_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        if (write(fd, "statfs\n", 7) < 0) {
        }
        close(fd);
    }
    while (access(control, F_OK) == 0)
        usleep(10000);
    memset(st, 0, sizeof *st);
    st->f_bsize = 1024;
    st->f_frsize = 1024;
    st->f_blocks = 15225;
    st->f_bfree = 14000;
    st->f_bavail = 13000;
    st->f_files = 1000;
    st->f_ffree = 900;
    st->f_namemax = 255;
    return 0;
}

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: %s CONTROL LOG MOUNTPOINT\n", argv[0]);
        return 2;
    }
    control = argv[1];
    log_path = argv[2];
    struct fuse_operations ops;
    memset(&ops, 0, sizeof ops);
    ops.getattr = stuck_getattr;
    ops.readdir = stuck_readdir;
    ops.statfs = stuck_statfs;
    char name[] = "kelp_stuckfs";
    char foreground[] = "-f";
    char options[] = "-o";
    char what[] = "fsname=stuckfs,subtype=stuck";
    char *args[] = {name, argv[3], foreground, options, what, nullptr};
    return fuse_main(5, args, &ops, nullptr);
}
