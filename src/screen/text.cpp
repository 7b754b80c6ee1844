// Texts from outside kelp (kernel files, command output, names) made safe for
// one row of the screen.
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "screen/screen.h"

void screen_text(char *out, size_t size, const char *text)
{
    if (size == 0)
        return;
    size_t o = 0;
    size_t left = strlen(text);
    const char *s = text;
    mbstate_t state{};
    while (left > 0) {
        unsigned char c = (unsigned char)*s;
        if (c < 0x80) {
            if (o + 1 >= size)
                break;
            // A carriage return would move to column 0 and a tab past the
            // pad's edge; escape sequences would drive the terminal.
            out[o++] = c == '\t' ? ' ' : c < 0x20 || c == 0x7f ? '?' : (char)c;
            s++;
            left--;
            continue;
        }
        // A character of the locale's set (UTF-8) is kept whole, or not at all.
        wchar_t wc;
        size_t n = mbrtowc(&wc, s, left, &state);
        if (n == (size_t)-1 || n == (size_t)-2 || n == 0 || !iswprint((wint_t)wc)) {
            state = mbstate_t{};
            if (o + 1 >= size)
                break;
            out[o++] = '?';
            size_t skip = n == (size_t)-1 || n == (size_t)-2 || n == 0 ? 1 : n;
            s += skip;
            left -= skip;
            continue;
        }
        if (o + n >= size)
            break;
        memcpy(out + o, s, n);
        o += n;
        s += n;
        left -= n;
    }
    out[o] = '\0';
}
