// Hand-built process records and snapshots, and fixture /proc trees of processes.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kelp/data.h"
#include "kelp/kelp.h"
#include "kelp/sections.h"
#include "procfs/procfs.h"
#include "stats/process/process.h"
#include "test_util.h"

// A stat line as a current kernel writes it (52 fields), with the fields the
// tests look at given; `fields` after the name can be cut to test old kernels.
struct stat_values {
    char state = 'S';
    int ppid = 1, pgrp = 0, tty = 0;
    unsigned long flags = 4194304, minflt = 0, majflt = 0, utime = 0, stime = 0;
    long pri = 20, nice = 0, threads = 1;
    unsigned long long blkio = 0;
    int fields = 50;
};

inline std::string stat_line(int pid, const std::string &name, const stat_values &v = {})
{
    std::vector<std::string> f = {
        std::string(1, v.state), std::to_string(v.ppid), std::to_string(v.pgrp ? v.pgrp : pid),
        "1", std::to_string(v.tty), "-1", std::to_string(v.flags), std::to_string(v.minflt),
        "11", std::to_string(v.majflt), "13", std::to_string(v.utime), std::to_string(v.stime),
        "16", "17", std::to_string(v.pri), std::to_string(v.nice), std::to_string(v.threads),
        "0", "4321", "10485760", "2560", "18446744073709551615", "4194304", "4200000",
        "140736000000000", "0", "0", "0", "0", "0", "0", "0", "0", "0", "17", "3", "0", "0",
        std::to_string(v.blkio), "0", "0", "0", "0", "0", "0", "0", "0", "0", "0"};
    std::string s = std::to_string(pid) + " (" + name + ")";
    for (int i = 0; i < v.fields && i < (int)f.size(); i++)
        s += " " + f[i];
    return s + "\n";
}

// A record as the sampler leaves it.
inline procsinfo proc_rec(int pid, const char *name, unsigned long utime = 0,
                          unsigned long stime = 0, unsigned long resident = 0)
{
    procsinfo r{};
    r.pi_pid = r.pi_pgrp = pid;
    snprintf(r.pi_comm, sizeof r.pi_comm, "%s", name);
    r.pi_state = 'S';
    r.pi_ppid = 1;
    r.pi_pri = 20;
    r.pi_num_threads = 1;
    r.pi_utime = utime;
    r.pi_stime = stime;
    r.statm_resident = resident;
    r.statm_size = resident * 2;
    return r;
}

// Fills snapshot d with these records (the array owned by d, as in a run).
inline void set_records(data &d, const std::vector<procsinfo> &recs)
{
    procs_grow(d, (int)recs.size());
    for (size_t i = 0; i < recs.size(); i++)
        d.procs[i] = recs[i];
    d.proc_records = (int)recs.size();
}

// Snapshots with process tables of their own, and the settings the section reads.
struct process_fixture : ::testing::Test {
    temp_tree tree;
    memfile out;
    data saved[2];

    void SetUp() override
    {
        memcpy((void *)saved, (void *)database, sizeof saved);
        memset((void *)database, 0, sizeof database);
        p = &database[0];
        q = &database[1];
        setenv("KELP_ROOT", tree.root.c_str(), 1);
        proc_init();
        for (auto &c : cmdlist)
            c = nullptr;
        cmdfound = 0;
        cursed = 0;
        show_all = 1;
        show_args = 0;
        show_topmode = 3;
        show_rrd = 0;
        ignore_procdisk_threshold = 0.1;
        loop = 2;
        x = 1;
        errorstr[0] = '\0';
        args_reset();
        fp = out.f;
    }
    void TearDown() override
    {
        for (data &d : database)
            free(d.procs);
        memcpy((void *)database, (void *)saved, sizeof saved);
        p = &database[0];
        q = &database[1];
        for (auto &c : cmdlist)
            c = nullptr;
        cmdfound = 0;
        args_reset();
        fp = nullptr;
        unsetenv("KELP_ROOT");
        proc_init();
    }

    // proc/<pid>/stat and statm under the fixture tree.
    void add_process(int pid, const std::string &stat, const std::string &statm = "100 50 20 5 0 30 0\n")
    {
        std::string dir = "proc/" + std::to_string(pid);
        tree.write(dir + "/stat", stat);
        if (!statm.empty())
            tree.write(dir + "/statm", statm);
    }
};

