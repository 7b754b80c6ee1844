// Outside texts made safe for a screen row, in the C locale and in UTF-8:
// never longer than the room, never a control byte, never a cut character.
#include <clocale>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <string>

#include "fuzz_lines.h"
#include "screen/screen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quiet_stderr quiet;
    static bool utf8 = setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
    std::string text(reinterpret_cast<const char *>(data), size);
    size_t room = size > 0 ? data[0] % 64 + 1 : 1;
    for (int pass = 0; pass < (utf8 ? 2 : 1); pass++) {
        setlocale(LC_CTYPE, pass == 0 ? "C" : "C.UTF-8");
        std::string out(room + 8, '\x01');
        screen_text(out.data(), room, text.c_str());
        size_t len = strnlen(out.data(), out.size());
        if (len >= room || out[room] != '\x01')
            __builtin_trap();
        for (size_t i = 0; i < len; i++) {
            unsigned char c = (unsigned char)out[i];
            if (c < 0x20 || c == 0x7f)
                __builtin_trap();
        }
        // What is kept is whole characters of the locale.
        const char *kept = out.c_str();
        mbstate_t st{};
        if (mbsrtowcs(nullptr, &kept, 0, &st) == (size_t)-1)
            __builtin_trap();
    }
    return 0;
}
