// A command that never ends in time, for the tests of kelp's time limits.
#pragma once

#include <cstdio>
#include <string>

#include <dirent.h>
#include <unistd.h>

// A command that never ends in time: a sleep told apart from every other
// process by its second argument (sleep adds its arguments up). Run from a
// shell that waits for it, so the sleep is a grandchild of kelp.
struct hung_sleep {
    std::string arg;
    hung_sleep()
    {
        static int n = 0;
        arg = "0.0" + std::to_string(getpid()) + std::to_string(++n);
    }
    std::string cmd() const { return "sleep 1000 " + arg + "; echo never"; }
    // True while a process of that sleep is still there.
    bool running() const
    {
        bool found = false;
        DIR *d = opendir("/proc");
        while (struct dirent *e = d ? readdir(d) : nullptr) {
            std::string path = std::string("/proc/") + e->d_name + "/cmdline";
            FILE *f = e->d_name[0] >= '0' && e->d_name[0] <= '9' ? fopen(path.c_str(), "r") : nullptr;
            if (!f)
                continue;
            char buf[256];
            size_t n = fread(buf, 1, sizeof buf, f);
            fclose(f);
            std::string line(buf, n);
            if (line.find(std::string("sleep") + '\0' + "1000" + '\0' + arg) != std::string::npos)
                found = true;
        }
        if (d)
            closedir(d);
        return found;
    }
    // Still there a second from now: a killed process takes a moment to go.
    bool left_behind() const
    {
        for (int i = 0; i < 100 && running(); i++)
            usleep(10000);
        return running();
    }
};
