// Running kelp and kelp-report as users do, for the report tests.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs a program to completion and hands back its exit status and both output streams as strings,
// with helpers that read and write whole files and make throwaway directories. run_prog sends the
// child's streams to files in a directory of its own, waits for the child, then reads them back
// through slurp. That directory and the one a scratch object owns are both removed with rm -rf,
// the latter when the object goes out of scope.
struct prog_result {
    int status = -1;
    std::string out, err;
};

// A file that cannot be opened reads as "", the same as an empty one, so callers can poll a path
// before it exists.
inline std::string slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline void spit(const std::string &path, const std::string &text)
{
    std::ofstream f(path, std::ios::binary);
    f << text;
}

// Runs `prog` with `args` and the environment plus `env` ("NAME=value"),
// output collected through files so nothing can block.
inline prog_result run_prog(const std::string &prog, const std::vector<std::string> &args,
                            const std::vector<std::string> &env = {})
{
    char dir[] = "/tmp/kelp-report-run-XXXXXX";
    std::string d = mkdtemp(dir);
    std::string out = d + "/out", err = d + "/err";
    pid_t pid = fork();
    if (pid == 0) {
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int n = open("/dev/null", O_RDONLY);
        dup2(n, 0);
        dup2(o, 1);
        dup2(e, 2);
        for (auto &v : env) {
            // Split at the first '=', so "A=b=c" sets A to "b=c".
            auto eq = v.find('=');
            setenv(v.substr(0, eq).c_str(), v.substr(eq + 1).c_str(), 1);
        }
        std::vector<char *> av{const_cast<char *>(prog.c_str())};
        for (auto &a : args)
            av.push_back(const_cast<char *>(a.c_str()));
        av.push_back(nullptr);
        execv(prog.c_str(), av.data());
        // Reached when execv fails; 127 is the status a shell gives for a command it cannot run.
        _exit(127);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    prog_result r;
    // Death by signal is folded into the status: signal 9 gives 137.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.out = slurp(out);
    r.err = slurp(err);
    std::string rm = "rm -rf '" + d + "'";
    if (system(rm.c_str()) != 0) {
    }
    return r;
}

struct scratch {
    std::string path;
    scratch()
    {
        // mkdtemp fills in the X's in place, so this has to be a writable array.
        char t[] = "/tmp/kelp-report-test-XXXXXX";
        path = mkdtemp(t);
    }
    ~scratch()
    {
        std::string rm = "rm -rf '" + path + "'";
        if (system(rm.c_str()) != 0) {
        }
    }
    std::string operator/(const std::string &n) const { return path + "/" + n; }
};
