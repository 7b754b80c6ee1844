// Command output turned into BBBP lines: every line written is one BBBP line
// whose quoted field never starts with a formula character.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_lines.h"
#include "record/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quiet_stderr quiet;
    if (size == 0)
        return 0;
    std::string text(reinterpret_cast<const char *>(data), size);
    FILE *in = fmemopen(text.data(), text.size(), "r");
    if (!in)
        return 0;
    char *buf = nullptr;
    size_t len = 0;
    FILE *out = open_memstream(&buf, &len);
    bbbp_lineno = 0;
    bbbp_copy(out, in, "t");
    fclose(in);
    fclose(out);
    int lines = 0;
    for (char *at = buf; at < buf + len; lines++) {
        char *nl = static_cast<char *>(memchr(at, '\n', (size_t)(buf + len - at)));
        if (!nl || strncmp(at, "BBBP,", 5) != 0)
            __builtin_trap();
        char *quote = strstr(at, ",t,\"");
        if (!quote || quote > nl || (quote[4] != '\0' && strchr("+*-/=", quote[4])))
            __builtin_trap();
        at = nl + 1;
    }
    if (lines > 2048)
        __builtin_trap();
    free(buf);
    return 0;
}
