// Fixture trees for the partition, memory and virtual memory tests: a KELP_ROOT
// tree the tests write kernel files into, fresh snapshots and partition state.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kelp/data.h"
#include "kelp/kelp.h"
#include "kelp/sections.h"
#include "procfs/procfs.h"
#include "stats/cpu/cpu.h"
#include "stats/lpar/lpar.h"
#include "stats/memory/memory.h"
#include "test_util.h"

// Text split into lines as the /proc cache holds them.
struct text_lines {
    std::string text;
    std::vector<char *> line;
    explicit text_lines(const std::string &t) : text(t)
    {
        text.push_back('\0');
        line.push_back(&text[0]);
        for (size_t i = 0; i + 1 < text.size(); i++)
            if (text[i] == '\n') {
                text[i] = '\0';
                line.push_back(&text[i + 1]);
            }
        if (line.back()[0] == '\0')
            line.pop_back();
    }
    int count() const { return (int)line.size(); }
};

inline std::string read_text(const std::string &path)
{
    std::string s;
    if (FILE *f = fopen(path.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            s.append(buf, n);
        fclose(f);
    }
    return s;
}

// A file of the fixture trees, by its path below tests/fixtures.
inline std::string fixture(const std::string &rel)
{
    return read_text(std::string(KELP_FIXTURES) + "/" + rel);
}

inline std::vector<std::string> split_lines(const std::string &text)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos)
            nl = text.size();
        out.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    return out;
}


struct lpar_mem_fixture : ::testing::Test {
    temp_tree tree;
    memfile out;

    void SetUp() override
    {
        setenv("KELP_ROOT", tree.root.c_str(), 1);
        reread = 1;   // files are rewritten between intervals
        proc_init();
        lpar_reset();
        memset(database, 0, sizeof database);
        switcher();   // p and q as the swap leaves them, whatever other tests set
        cursed = 0;
        show_rrd = 0;
        show_lpar = show_memory = show_large = show_vm = 1;
        cpus = old_cpus = max_cpus = 8;
        loop = 1;
        elapsed = 2.0;
        lpar_first_time = vm_first_time = 1;
        first_huge = first_memdetail = first_vmreclaim = 1;
        memzms_header_done = 0;
        huge_peak = 0;
        snprintf(run_name, sizeof run_name, "%s", "box1");
        snprintf(hostname, sizeof hostname, "%s", "host1");
        fp = out.f;
    }
    void TearDown() override
    {
        fp = nullptr;
        reread = 0;
        unsetenv("KELP_ROOT");
        proc_init();
        lpar_reset();
    }

    void put(const std::string &rel, const std::string &text) { tree.write(rel, text); }
    void lparcfg_file(const std::string &text) { put("proc/ppc64/lparcfg", text); }
    // This interval's partition data, read `secs` after the last reading.
    void lpar_read_after(double secs)
    {
        proc_lparcfg();
        p->read[SEC_LPAR].time = q->read[SEC_LPAR].time + secs;
    }
    // The loop's interval boundary.
    void next_interval()
    {
        switcher();
        loop++;
    }
};
