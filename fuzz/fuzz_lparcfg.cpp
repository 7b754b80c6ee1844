// /proc/ppc64/lparcfg: the 49-entry reading, the one-pass parse against the
// per-key lookups, and two reads in a row (the counter pairs).
#include <cstdlib>
#include <cstring>

#include "fuzz_lines.h"
#include "stats/lpar/lpar.h"

// Loads the input as one lparcfg text, parses it twice into the same record, and aborts where a
// field disagrees with read_longlong's lookup by key. The int fields are walked through a table of
// member pointers. KEY makes both the key text and the member from one name, so the two must be
// spelled alike.
#define KEY(f) {#f, &lparcfg_info::f}
static const struct {
    const char *key;
    int lparcfg_info::*field;
} int_keys[] = {
    KEY(partition_id), KEY(BoundThrds), KEY(CapInc), KEY(MinEntCap), KEY(MinEntCapPerVP),
    KEY(MinMem), KEY(DesMem), KEY(MinProcs), KEY(partition_max_entitled_capacity),
    KEY(system_potential_processors), KEY(partition_entitled_capacity),
    KEY(system_active_processors), KEY(pool_capacity), KEY(unallocated_capacity_weight),
    KEY(capacity_weight), KEY(capped), KEY(unallocated_capacity), KEY(pool_num_procs),
    KEY(partition_active_processors), KEY(partition_potential_processors),
    KEY(shared_processor_mode),
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quiet_stderr quiet;
    lpar_reset();
    lpar_load_text(reinterpret_cast<const char *>(data), size);
    if (lpar_count > LPAR_LINES - 1)
        abort();
    for (int i = 0; i < lpar_count; i++)
        if (strnlen(lpar_buffer[i], LPAR_WIDTH) > 78)
            abort();
    lparcfg_info r{};
    lpar_parse(&r, 16);
    lpar_parse(&r, 16);
    // The looked-up value is cut to its low 32 bits before comparing, so a text value of
    // 4294967297 must be stored as 1.
    for (const auto &k : int_keys)
        if (r.*k.field != (int)(uint32_t)(uint64_t)read_longlong(k.key))
            abort();
    if (r.purr != read_longlong("purr") || r.DisWheRotPer != read_longlong("DisWheRotPer"))
        abort();
    if (r.purr_diff != 0 || r.pool_idle_diff != 0)   // the same text read twice
        abort();
    // strnlen gives 16 when the first 16 bytes hold no NUL, so this also catches a missing
    // terminator.
    for (const char *s : {r.version_string, r.serial_number, r.system_type})
        if (strnlen(s, 16) > 15)
            abort();
    (void)lpar_per_second(r.purr_diff, r.timebase, 2.0);
    return 0;
}
