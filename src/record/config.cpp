// Configuration capture: the output of a fixed list of commands, one BBBP line
// per output line, written once after the section header lines.
#include "record/config.h"

#include <cstdlib>
#include <cstring>

#include "kelp/sections.h"
#include "run/shell.h"

const capture_row capture_table[] = {
    {"/etc/release", "/bin/cat /etc/*ease 2>/dev/null"},
    {"lsb_release", "/usr/bin/lsb_release -a 2>/dev/null"},
    {"fdisk-l", "/sbin/fdisk -l 2>/dev/null"},
    {"/proc/cpuinfo", "/bin/cat /proc/cpuinfo 2>/dev/null"},
    {"/proc/meminfo", "/bin/cat /proc/meminfo 2>/dev/null"},
    {"/proc/stat", "/bin/cat /proc/stat 2>/dev/null"},
    {"/proc/version", "/bin/cat /proc/version 2>/dev/null"},
    {"/proc/net/dev", "/bin/cat /proc/net/dev 2>/dev/null"},
    // ppc64 hardware inventory: adapters with their vital product data, the
    // raw product data, firmware levels, and the virtual SCSI and Ethernet adapters.
    {"lscfg-vp", "/usr/sbin/lscfg -vp 2>/dev/null"},
    {"lsvpd", "/usr/sbin/lsvpd 2>/dev/null"},
    {"lsmcode-A", "/usr/sbin/lsmcode -A 2>/dev/null"},
    {"lsvio-s", "/usr/sbin/lsvio -s 2>/dev/null"},
    {"lsvio-e", "/usr/sbin/lsvio -e 2>/dev/null"},
    {"/proc/diskinfo", "/bin/cat /proc/diskinfo 2>/dev/null"},
    {"/proc/diskstats", "/bin/cat /proc/diskstats 2>/dev/null"},
    {"/sbin/multipath", "/sbin/multipath -l 2>/dev/null"},
    {"/dev/mapper", "ls -l /dev/mapper 2>/dev/null"},
    {"/dev/mpath", "ls -l /dev/mpath 2>/dev/null"},
    {"/dev/dm-*", "ls -l /dev/dm-* 2>/dev/null"},
    {"/dev/md*", "ls -l /dev/md* 2>/dev/null"},
    {"/dev/sd*", "ls -l /dev/sd* 2>/dev/null"},
    {"/proc/partitions", "/bin/cat /proc/partitions 2>/dev/null"},
    {"/proc/1/stat", "/bin/cat /proc/1/stat 2>/dev/null"},
    {"/proc/ppc64/lparcfg", "/bin/cat /proc/ppc64/lparcfg 2>/dev/null"},
    {"/proc/net/rpc/nfs", "/bin/cat /proc/net/rpc/nfs 2>/dev/null"},
    {"/proc/net/rpc/nfsd", "/bin/cat /proc/net/rpc/nfsd 2>/dev/null"},
    {"ifconfig", "/sbin/ifconfig 2>/dev/null"},
    {"/bin/df-m", "/bin/df -m 2>/dev/null"},
    {"/bin/mount", "/bin/mount 2>/dev/null"},
    {"/etc/fstab", "/bin/cat /etc/fstab 2>/dev/null"},
    // Numeric addresses: a name server that does not answer must not hold up the start.
    {"netstat -r", "netstat -rn 2>/dev/null"},
};
const int capture_table_rows = (int)(sizeof capture_table / sizeof capture_table[0]);

const capture_row *capture_rows = capture_table;
int capture_count = capture_table_rows;

const char capture_failure[] = "needs root permission or file not present";
int bbbp_lineno = 0;

void bbbp_line(FILE *out, const char *name, char *piece)
{
    size_t len = strlen(piece);
    if (len > 0 && piece[len - 1] == '\n')
        piece[len - 1] = '\0';
    // These would start a formula when the file is loaded into a spreadsheet.
    switch (piece[0]) {
    case '+': piece[0] = 'p'; break;
    case '*': piece[0] = 'm'; break;
    case '-': piece[0] = 'n'; break;
    case '/': piece[0] = 'd'; break;
    case '=': piece[0] = 'e'; break;
    default: break;
    }
    fprintf(out, "BBBP,%03d,%s,\"%s\"\n", bbbp_lineno, name, piece);
    bbbp_lineno++;
}

void bbbp_copy(FILE *out, FILE *in, const char *name)
{
    char piece[4096];
    for (int n = 0; n < 2048 && fgets(piece, sizeof piece, in); n++)
        bbbp_line(out, name, piece);
}

// Whole seconds for the file, at least 1.
static int seconds_of(int ms)
{
    return ms < 1500 ? 1 : (ms + 500) / 1000;
}

void linux_bbbp(FILE *out, const char *name, const char *cmd, const char *err, int limit_ms,
                const char *shell)
{
    shell_pipe sp;
    if (!shell_open(sp, cmd, limit_ms, shell)) {
        fprintf(out, "BBBP,%03d,%s failed to run %s\n", bbbp_lineno, cmd, err);
        bbbp_lineno++;
        return;
    }
    fprintf(out, "BBBP,%03d,%s\n", bbbp_lineno, name);
    bbbp_lineno++;
    bbbp_copy(out, sp.out, name);
    shell_close(sp);   // past 2048 lines the rest is left unread
    if (sp.timed_out) {
        fprintf(out, "BBBP,%03d,%s,\"timed out after %d s\"\n", bbbp_lineno, name,
                seconds_of(limit_ms));
        bbbp_lineno++;
    }
}

void capture_run(FILE *out, const capture_row *rows, int count, int command_ms, int total_ms,
                 const char *shell)
{
    long long end = shell_clock_ms() + total_ms;
    for (int i = 0; i < count; i++) {
        long long left = end - shell_clock_ms();
        if (left <= 0) {
            // Each row still has its title, so the file says what is missing.
            fprintf(out, "BBBP,%03d,%s\n", bbbp_lineno, rows[i].title);
            bbbp_lineno++;
            fprintf(out, "BBBP,%03d,%s,\"not run: the capture timed out after %d s\"\n",
                    bbbp_lineno, rows[i].title, seconds_of(total_ms));
            bbbp_lineno++;
            continue;
        }
        int limit = left < command_ms ? (int)left : command_ms;
        linux_bbbp(out, rows[i].title, rows[i].cmd, capture_failure, limit, shell);
    }
}

void config_capture(FILE *out)
{
    // The tests run the capture through a stand-in shell, so that it stays on
    // the machine whatever the commands would reach.
    const char *shell = secure_getenv("KELP_CAPTURE_SHELL");
    if (shell && !*shell)
        shell = nullptr;
    capture_run(out, capture_rows, capture_count, CAPTURE_COMMAND_MS, CAPTURE_TOTAL_MS, shell);
}
