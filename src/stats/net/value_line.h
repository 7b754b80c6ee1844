// A recording line built in place: tenths written without printf, which
// dominates the cost of the network and NFS lines otherwise.
#pragma once

#include <cstdio>
#include <cstring>

#include "stats/cpu/cpu.h"

struct value_line {
    FILE *out;
    char buf[2048];
    char *at = buf;

    explicit value_line(FILE *f) : out(f) {}
    ~value_line() { flush(); }
    void flush()
    {
        fwrite(buf, 1, (size_t)(at - buf), out);
        at = buf;
    }
    void room(size_t n)
    {
        if ((size_t)(buf + sizeof buf - at) < n)
            flush();
    }
    void text(const char *s)
    {
        size_t n = strlen(s);
        if (n >= sizeof buf) {   // never for the words of these lines
            flush();
            fwrite(s, 1, n, out);
            return;
        }
        room(n);
        memcpy(at, s, n);
        at += n;
    }
    // "%.1f" of v, as printf writes it.
    void tenths(double v)
    {
        room(400);   // the longest "%.1f" of a double
        if (v >= 0.0 && v < 1e15) {
            at = format_tenths(at, v);
            return;
        }
        int n = snprintf(at, (size_t)(buf + sizeof buf - at), "%.1f", v);
        at += n > 0 ? n : 0;
    }
    void sep(char c)
    {
        room(1);
        *at++ = c;
    }
};
