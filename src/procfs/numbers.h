// Number readers for kernel text, several times cheaper than sscanf or
// strtoll, which shows with thousands of CPU lines or many counters.
#pragma once

#include <climits>

// What "%lld" and strtoll skip before a number.
inline bool is_blank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// One number as "%lld" and strtoll read it: blanks skipped, an optional
// sign, decimal digits, saturating at the type's limits; s moves past it.
// Returns false, s unmoved, when there is none.
inline bool scan_number(const char *&s, long long *value)
{
    const char *c = s;
    while (is_blank(*c))
        c++;
    bool negative = *c == '-';
    if (*c == '-' || *c == '+')
        c++;
    if (*c < '0' || *c > '9')
        return false;
    const unsigned long long limit = negative ? (unsigned long long)LLONG_MAX + 1 : LLONG_MAX;
    unsigned long long v = 0;
    int digits = 0;
    // Eighteen digits cannot overflow; only longer numbers are checked.
    for (; *c >= '0' && *c <= '9' && digits < 18; c++, digits++)
        v = v * 10 + (unsigned)(*c - '0');
    for (; *c >= '0' && *c <= '9'; c++) {
        unsigned digit = (unsigned)(*c - '0');
        v = v > (limit - digit) / 10 ? limit : v * 10 + digit;
    }
    *value = negative ? (long long)(0 - v) : (long long)v;
    s = c;
    return true;
}
