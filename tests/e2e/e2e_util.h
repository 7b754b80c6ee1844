// Runs the real kelp binary, as a user would, and reads what it leaves behind.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

struct run_result {
    int status = -1;   // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// The configuration capture runs through this stand-in shell unless a test
// names another, so no recording reaches the network.
inline const char capture_standin[] = "KELP_CAPTURE_SHELL=" KELP_FIXTURES "/capture/sh";

// Starts kelp with `args` (without argv[0]) in directory `cwd`, the environment
// plus capture_standin and `env` ("NAME=value", or "-NAME" to unset NAME),
// and waits for it, at most `timeout_s` seconds (then it is killed).
inline run_result run_kelp(const std::vector<std::string> &args,
                           const std::vector<std::string> &env = {},
                           const std::string &cwd = "", int timeout_s = 60,
                           const char *argv0 = KELP_BINARY)
{
    run_result r;
    int outp[2], errp[2];
    if (pipe(outp) != 0 || pipe(errp) != 0)
        return r;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(outp[1], 1);
        dup2(errp[1], 2);
        close(outp[0]);
        close(errp[0]);
        close(outp[1]);
        close(errp[1]);
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0)
            _exit(127);
        putenv(const_cast<char *>(capture_standin));
        for (const auto &e : env) {
            if (e[0] == '-') {
                unsetenv(e.c_str() + 1);
                continue;
            }
            auto eq = e.find('=');
            setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        std::vector<char *> av;
        av.push_back(const_cast<char *>(argv0));
        for (const auto &a : args)
            av.push_back(const_cast<char *>(a.c_str()));
        av.push_back(nullptr);
        execv(KELP_BINARY, av.data());
        _exit(127);
    }
    close(outp[1]);
    close(errp[1]);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    pollfd fds[2] = {{outp[0], POLLIN, 0}, {errp[0], POLLIN, 0}};
    int open_fds = 2;
    char buf[4096];
    while (open_fds > 0) {
        int ms = (int)std::chrono::duration_cast<std::chrono::milliseconds>(
                     deadline - std::chrono::steady_clock::now())
                     .count();
        if (ms <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        if (poll(fds, 2, ms) <= 0)
            continue;
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                open_fds--;
            } else {
                (i == 0 ? r.out : r.err).append(buf, (size_t)n);
            }
        }
    }
    for (auto &f : fds)
        if (f.fd >= 0)
            close(f.fd);
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return r;
}

inline std::string read_file(const std::string &path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Replaces the file whole, so kelp never reads it half written.
inline void put(const std::string &path, const std::string &text)
{
    std::string tmp = path + ".new";
    FILE *f = fopen(tmp.c_str(), "w");
    fputs(text.c_str(), f);
    fclose(f);
    rename(tmp.c_str(), path.c_str());
}

inline std::vector<std::string> split_lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::stringstream s(text);
    std::string line;
    while (std::getline(s, line))
        lines.push_back(line);
    return lines;
}

// The comma-separated fields of a recording line; a line ending in a comma
// has an empty last field.
inline std::vector<std::string> fields(const std::string &line)
{
    std::vector<std::string> out;
    std::stringstream s(line);
    std::string f;
    while (std::getline(s, f, ','))
        out.push_back(f);
    if (!line.empty() && line.back() == ',')
        out.push_back("");
    return out;
}

inline std::vector<std::string> lines_starting(const std::string &text, const std::string &tag)
{
    std::vector<std::string> out;
    for (auto &l : split_lines(text))
        if (l.rfind(tag, 0) == 0)
            out.push_back(l);
    return out;
}

// Waits until `pred` holds, polling every 50 ms, at most `timeout_s` seconds.
template <class F> bool wait_for(F pred, int timeout_s = 30)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    while (std::chrono::steady_clock::now() < deadline) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return pred();
}

inline bool process_alive(pid_t pid)
{
    return kill(pid, 0) == 0;
}

// A fresh scratch directory, removed at the end of the test.
struct scratch_dir {
    std::string path;
    scratch_dir()
    {
        char tmpl[] = "/tmp/kelp-e2e-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~scratch_dir()
    {
        std::string cmd = "rm -rf '" + path + "'";
        if (system(cmd.c_str()) != 0) {
        }
    }
    std::string operator/(const std::string &name) const { return path + "/" + name; }
};
