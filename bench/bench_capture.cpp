// Start-up cost of the configuration capture: the whole table run on this
// machine into /dev/null (mostly waiting for the commands), and the line writer
// alone on 2048 lines of command-like output.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "kelp/sections.h"
#include "record/config.h"

namespace {

void BM_config_capture(benchmark::State &state)
{
    FILE *out = fopen("/dev/null", "w");
    for (auto _ : state) {
        bbbp_lineno = 0;
        config_capture(out);
        fflush(out);
    }
    fclose(out);
}
BENCHMARK(BM_config_capture)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_bbbp_copy(benchmark::State &state)
{
    std::string text;
    char line[128];
    for (int i = 0; i < 2048; i++) {
        snprintf(line, sizeof line, "-rw-r--r-- 1 root disk 8, %d Dec 22 08:30 /dev/sd\n", i);
        text += line;
    }
    FILE *out = fopen("/dev/null", "w");
    for (auto _ : state) {
        FILE *in = fmemopen(text.data(), text.size(), "r");
        bbbp_lineno = 0;
        bbbp_copy(out, in, "/dev/sd*");
        fclose(in);
    }
    fclose(out);
    state.SetItemsProcessed(state.iterations() * 2048);
}
BENCHMARK(BM_bbbp_copy)->Unit(benchmark::kMicrosecond);

} // namespace
