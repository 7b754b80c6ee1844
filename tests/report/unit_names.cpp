// Metric names and units made from header texts.
#include <gtest/gtest.h>

#include "report/report.h"

// A size unit set apart by punctuation is converted: Physical-Memory(MB) becomes bytes with a
// factor of 1048576, 1024 * 1024. The MB run onto HugeSizeMB stays part of the name, at scale 1.
TEST(metric_word, units_are_spelled_out_and_scaled)
{
    struct {
        const char *text, *want;
        double scale;
    } cases[] = {
        {"User%", "user_percent", 1},
        {"%CPU", "cpu_percent", 1},
        {"eth0-read-KB/s", "eth0_read_bytes_per_second", 1024},
        {"read/s", "read_per_second", 1},
        {"Hypervisor-Page-in/s", "hypervisor_page_in_per_second", 1},
        {"HypervisorTime(seconds)", "hypervisortime_seconds", 1},
        {"Physical-Memory(MB)", "physical_memory_bytes", 1048576},
        {"HugeSizeMB", "hugesizemb", 1},
        {"Logical CPU", "logical_cpu", 1},
        {"--odd--", "odd", 1},
        {"ms", "seconds", 0.001},
    };
    for (auto &c : cases) {
        // Set afresh for each row, as the factor comes back through this pointer and one row's
        // 1024 must not carry into the next.
        double scale = 1;
        EXPECT_EQ(metric_word(c.text, &scale), c.want) << c.text;
        EXPECT_DOUBLE_EQ(scale, c.scale) << c.text;
    }
}

// Here the unit stays as written: KB/s gives kb_per_second and no factor, where metric_word gives
// bytes and 1024. A title without a unit gives an empty string.
TEST(title_unit, taken_from_the_description)
{
    struct {
        const char *title, *want;
    } cases[] = {
        {"Disk %Busy", "percent"},
        {"Disk Read KB/s", "kb_per_second"},
        {"Disk transfers per second", "per_second"},
        {"Disk Rd/s", "per_second"},
        {"Disk Block Size", ""},
        {"Disk Group Block Size KB", "kb"},
        {"Disk Group read service time (SUM ms)", "ms"},
        {"Memory MB", "mb"},
        {"CPU Total", ""},
    };
    for (auto &c : cases)
        EXPECT_EQ(title_unit(c.title), c.want) << c.title;
}
