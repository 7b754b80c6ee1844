// Fuzz input as the /proc cache holds a file: lines split at line feeds,
// tabs as blanks; and the parser's messages kept off the fuzzer's output.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct fuzz_lines {
    std::string text;
    std::vector<char *> line;
    fuzz_lines(const uint8_t *data, size_t size) : text(reinterpret_cast<const char *>(data), size)
    {
        text.push_back('\0');
        line.push_back(&text[0]);
        for (size_t i = 0; i + 1 < text.size(); i++) {
            if (text[i] == '\t') {
                text[i] = ' ';
            } else if (text[i] == '\n') {
                text[i] = '\0';
                line.push_back(&text[i + 1]);
            }
        }
    }
    int count() const { return (int)line.size(); }
};

// Diagnostics of malformed lines go to /dev/null while a parser runs.
struct quiet_stderr {
    FILE *saved;
    quiet_stderr()
    {
        static FILE *null = fopen("/dev/null", "w");
        saved = stderr;
        stderr = null;
    }
    ~quiet_stderr() { stderr = saved; }
};
