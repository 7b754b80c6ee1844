// A whole /proc/stat text through the cache and the CPU parser: the check for
// usable CPU lines, the line table, the CPU count and the kernel counter lines.
// A rejected text must leave the previous one in place.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "fuzz_lines.h"
#include "kelp/data.h"
#include "kelp/kelp.h"
#include "procfs/procfs.h"
#include "stats/cpu/cpu.h"

static std::string stat_path;

static void put(const uint8_t *data, size_t size)
{
    FILE *f = fopen(stat_path.c_str(), "w");
    fwrite(data, 1, size, f);
    fclose(f);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quiet_stderr quiet;
    if (stat_path.empty()) {
        char tmpl[] = "/tmp/kelp-fuzz-XXXXXX";
        std::string root = mkdtemp(tmpl);
        mkdir((root + "/proc").c_str(), 0755);
        stat_path = root + "/proc/stat";
        setenv("KELP_ROOT", root.c_str(), 1);
        reread = 1;
        proc_init();
    }
    static const uint8_t good[] = "cpu  1 2 3 4 5 6 7 8\ncpu0 1 2 3 4 5 6 7 8\nctxt 9\n";
    put(good, sizeof good - 1);
    proc_new_interval();
    get_cpu_cnt();
    proc_cpu_done = 0;
    proc_cpu();

    put(data, size);
    proc_new_interval();
    old_cpus = cpus;
    get_cpu_cnt();
    proc_cpu_done = 0;
    proc_cpu();
    const proc_file &f = proc[PROC_STAT];
    if (!stat_lines_usable(f.line, f.lines))
        abort();
    if (cpus < 1 || cpus > CPU_MAX)
        abort();
    return 0;
}
