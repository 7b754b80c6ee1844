// Disk tables built by hand, and a fixture tree for the disk readers.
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
#include "stats/disk/disk.h"
#include "test_util.h"

// A disk record with the counters the rates are made of.
struct disk_counts {
    const char *name;
    uint64_t time, rkb, wkb, reads, writes;
};

inline dsk_stat make_disk(const disk_counts &c)
{
    dsk_stat d{};
    snprintf(d.dk_name, sizeof d.dk_name, "%s", c.name);
    d.dk_time = c.time;
    d.dk_rkb = c.rkb;
    d.dk_wkb = c.wkb;
    d.dk_reads = c.reads;
    d.dk_writes = c.writes;
    d.dk_xfers = c.reads + c.writes;
    return d;
}

// n disks named sd0, sd1, ... with zero counters.
inline std::vector<dsk_stat> named_disks(int n)
{
    std::vector<dsk_stat> t((size_t)n);
    for (int i = 0; i < n; i++)
        t[(size_t)i] = make_disk({("sd" + std::to_string(i)).c_str(), 0, 0, 0, 0, 0});
    return t;
}

// Two snapshots' disk tables placed in an item table of their own, the way
// the loop places q's and then p's records.
struct disk_snapshots {
    item_table items;
    disk_places_of now_at, before_at;
    disk_pair pair(const std::vector<dsk_stat> &now, const std::vector<dsk_stat> &before,
                   double elapsed)
    {
        disk_place(items, before_at, before.data(), (int)before.size());
        disk_place(items, now_at, now.data(), (int)now.size());
        return {&items, now.data(), &now_at, before.data(), &before_at, elapsed};
    }
    // The same disks in both (no rates unless they differ).
    disk_pair same(const std::vector<dsk_stat> &t, double elapsed = 1.0)
    {
        return pair(t, t, elapsed);
    }
};

// Settings the disk code reads, back to their defaults around each test.
struct disk_settings : ::testing::Test {
    memfile out;
    void SetUp() override
    {
        diskmax = 256;
        disks_per_line = 150;
        extended_disk = 0;
        show_rrd = 0;
        show_all = 1;
        cursed = 0;
        colour = 0;
        reread = 0;
        disk_mode = 2;
        disks = 0;
        disk_first_time = 0;
        dgroup_loaded = 0;
        dgroup_reset();
        snprintf(run_name, sizeof run_name, "%s", "box1");
        snprintf(hostname, sizeof hostname, "%s", "host1");
    }
    void TearDown() override
    {
        dgroup_reset();
        disk_collect_reset();
    }
};

// A KELP_ROOT tree and both snapshots' disk tables, as the start-up sample makes them.
struct disk_tree : disk_settings {
    temp_tree tree;
    void SetUp() override
    {
        disk_settings::SetUp();
        setenv("KELP_ROOT", tree.root.c_str(), 1);
        proc_init();
        disk_collect_reset();
        for (data &d : database) {
            free(d.dk);
            d.dk = (dsk_stat *)calloc((size_t)diskmax, sizeof(dsk_stat));
        }
    }
    void TearDown() override
    {
        disk_settings::TearDown();
        unsetenv("KELP_ROOT");
        proc_init();
    }
};
