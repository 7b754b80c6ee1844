// The NFS client and server statistics files, lines found by their word.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_lines.h"
#include "stats/net/net.h"

// Splits the input at line feeds, parses the same lines in both modes into one record, traps on a
// kind bit outside NFS_KINDS, then computes rates.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quiet_stderr quiet;
    std::string text(reinterpret_cast<const char *>(data), size);
    std::vector<std::string> lines;
    size_t at = 0;
    for (;;) {
        size_t nl = text.find('\n', at);
        lines.push_back(text.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
        if (nl == std::string::npos)
            break;
        at = nl + 1;
    }
    // Pointers are taken only once lines is complete, since its growth could move the strings.
    std::vector<const char *> ptrs;
    for (auto &l : lines)
        ptrs.push_back(l.c_str());
    nfs_stat now{}, before{};
    int seen = nfs_parse_lines(ptrs.data(), (int)ptrs.size(), 0, &now);
    seen |= nfs_parse_lines(ptrs.data(), (int)ptrs.size(), 1, &now);
    if (seen & ~((1 << NFS_KINDS) - 1))
        __builtin_trap();
    // Puts the difference from a positive counter beyond the range of long.
    before.v3c[0] = -__LONG_MAX__;
    nfs_rate(now, before, 1.0);
    return 0;
}
