// Small helpers shared by the unit tests: temporary fixture trees, captured output,
// and a curses screen on a dummy terminal for drawing tests.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <curses.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../hung_sleep.h"

struct temp_tree {
    std::string root;
    temp_tree()
    {
        char tmpl[] = "/tmp/kelp-test-XXXXXX";
        root = mkdtemp(tmpl);
    }
    ~temp_tree()
    {
        std::string cmd = "rm -rf '" + root + "'";
        if (system(cmd.c_str()) != 0) {
        }
    }
    // Writes root/rel, making the directories on the way.
    std::string write(const std::string &rel, const std::string &text) const
    {
        std::string path = root + "/" + rel;
        for (size_t i = root.size() + 1; i < path.size(); i++)
            if (path[i] == '/')
                mkdir(path.substr(0, i).c_str(), 0755);
        FILE *f = fopen(path.c_str(), "w");
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
        return path;
    }
    void remove(const std::string &rel) const { unlink((root + "/" + rel).c_str()); }
};

// Collects what a writer prints, through open_memstream.
struct memfile {
    char *buf = nullptr;
    size_t len = 0;
    FILE *f;
    memfile() { f = open_memstream(&buf, &len); }
    ~memfile()
    {
        if (f)
            fclose(f);
        free(buf);
    }
    std::string text()
    {
        fflush(f);
        return std::string(buf, len);
    }
};

// A real curses screen of the given size on a dummy terminal, output discarded.
struct curses_screen {
    SCREEN *scr;
    FILE *out;
    FILE *in;
    curses_screen(int lines = 24, int cols = 80, const char *term = "xterm-256color")
    {
        out = fopen("/dev/null", "w");
        in = fopen("/dev/null", "r");
        use_env(FALSE);
        ::setenv("LINES", std::to_string(lines).c_str(), 1);
        ::setenv("COLUMNS", std::to_string(cols).c_str(), 1);
        scr = newterm(term, out, in);
        set_term(scr);
        resizeterm(lines, cols);
    }
    ~curses_screen()
    {
        endwin();
        delscreen(scr);
        fclose(out);
        fclose(in);
    }
};

// Row `row` of a window as text, `width` characters from column 0.
inline std::string row_text(WINDOW *win, int row, int width = 80)
{
    std::string s(width + 1, '\0');
    mvwinnstr(win, row, 0, s.data(), width);
    s.resize(strlen(s.c_str()));
    return s;
}

// Lines of `text` beginning with `prefix`.
inline int count_lines(const std::string &text, const std::string &prefix)
{
    int n = 0;
    for (size_t at = 0; at < text.size();) {
        if (text.compare(at, prefix.size(), prefix) == 0)
            n++;
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos)
            break;
        at = nl + 1;
    }
    return n;
}

// Seconds of a clock that never jumps.
inline double seconds_now()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

// No child of the test process is left, running or unreaped.
inline bool no_children()
{
    errno = 0;
    return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}
