// /proc/pressure files: any text parses without harm, a line found has a total
// that is not negative, and a share stays within 0 to 100.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_lines.h"
#include "stats/pressure/pressure.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quiet_stderr quiet;
    // Two readings of the same resource: the input split at its first NUL.
    std::string text(reinterpret_cast<const char *>(data), size);
    size_t cut = text.find('\0');
    std::string first = text.substr(0, cut);
    std::string second = cut == std::string::npos ? first : text.substr(cut + 1);
    psi_stat a{}, b{};
    int kinds = psi_parse(first.c_str(), a.line[PSI_CPU]);
    psi_parse(second.c_str(), b.line[PSI_CPU]);
    if (kinds < 0 || kinds > PSI_KINDS)
        abort();
    for (int k = 0; k < PSI_KINDS; k++) {
        if (a.line[PSI_CPU][k].present && a.line[PSI_CPU][k].total < 0)
            abort();
        for (double secs : {2.0, 1e-9, 0.0}) {
            double share;
            if (psi_share(b.line[PSI_CPU][k], a.line[PSI_CPU][k], secs, &share) &&
                !(share >= 0.0 && share <= 100.0))
                abort();
        }
    }
    a.resources = b.resources = 1;
    static FILE *null = fopen("/dev/null", "w");
    pressure_record_line(null, "T0001", b, a, 2.0);
    return 0;
}
