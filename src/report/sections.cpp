// What kelp's own sections mean, column by column: the unit of each value, the
// factor to the metric's base unit, which values mean "not available", which are
// changes over the interval, and a sentence for the metric's help text.
// Sections not listed here are described from their header text alone.
#include <cstring>

#include "report/report.h"

namespace {

// A prefix longer than the text gives false, and an empty prefix matches every text.
// describe_column also relies on a true result to know that the tag is long enough to cut the
// prefix off.
bool starts(std::string_view s, std::string_view p)
{
    return s.size() >= p.size() && s.substr(0, p.size()) == p;
}

bool ends(std::string_view s, std::string_view p)
{
    // The length test must come before the subtraction: with a suffix longer than the text, the
    // unsigned difference would wrap round and substr would throw std::out_of_range.
    return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// A header word as part of a metric name: lower case, other characters as _.
std::string name_word(std::string_view col)
{
    // Works byte by byte on a copy, so the word is as long as the column name: "Committed_AS"
    // becomes "committed_as", and a character of several bytes becomes several underscores.
    std::string w(col);
    for (char &ch : w)
        if (ch >= 'A' && ch <= 'Z')
            ch = (char)(ch - 'A' + 'a');
        else if (!((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')))
            ch = '_';
    return w;
}

// Multiples of 1024, not 1000, so a recorded 3.5 MB becomes 3670016 bytes. They are doubles
// because they go straight into column_info::scale, which multiplies fractional values.
constexpr double kb = 1024, mb = 1024 * 1024, page = 4096;

// Fills the fields that every known column needs and leaves na, never and per_interval at their
// defaults: no marker value, may hold values, not a change over the interval. A caller that needs
// something else must set it on the result. The word is copied into a std::string, so passing
// c_str() of a local is fine, but it must not be null.
column_info info(unit_kind u, double scale, const char *word, std::string help)
{
    column_info c;
    c.known = true;
    c.unit = u;
    c.scale = scale;
    c.word = word;
    c.help = std::move(help);
    return c;
}

// A row holds only a column name, matched exactly and with case, and its help text. Unit, factor
// and marker value come from the branch of describe_column that walks the table, so rows with
// different units can't share one table.
struct mem_col {
    const char *name, *help;
};
// The names here serve twice, as the column to match and unchanged as the word in the metric name,
// so a new row must already be spelled in lower case. A MEM column without a row comes out as
// unknown.
const mem_col mem_cols[] = {
    {"memtotal", "Usable memory in all"},
    {"hightotal", "High memory in all"},
    {"lowtotal", "Low memory in all"},
    {"swaptotal", "Swap space in all"},
    {"memfree", "Memory not in use"},
    {"highfree", "High memory not in use"},
    {"lowfree", "Low memory not in use"},
    {"swapfree", "Swap space not in use"},
    {"memshared", "Shared memory"},
    {"cached", "Memory holding the page cache"},
    {"active", "Memory used recently (active lists)"},
    {"bigfree", "Largest free block (not available on Linux)"},
    {"buffers", "Memory holding block device buffers"},
    {"swapcached", "Swapped-out memory still in the page cache"},
    {"inactive", "Memory not used recently (inactive lists)"},
};

// MEMDETAIL: keys of /proc/meminfo in MB; -1.0 for a key the kernel lacks.
const mem_col memdetail_cols[] = {
    {"MemAvailable", "Memory available for new work without swapping (the kernel's estimate)"},
    {"Shmem", "Shared memory and tmpfs files in memory"},
    {"SReclaimable", "Kernel slab memory that can be reclaimed"},
    {"SUnreclaim", "Kernel slab memory that cannot be reclaimed"},
    {"AnonPages", "Anonymous memory of processes (not backed by files)"},
    {"Mapped", "Files mapped into processes, such as libraries"},
    {"Dirty", "Memory waiting to be written back to disk"},
    {"Writeback", "Memory being written back to disk now"},
    {"KernelStack", "Memory of the kernel's stacks"},
    {"PageTables", "Memory of page tables"},
    {"Committed_AS", "Memory committed to processes: what they could use at worst"},
    {"CommitLimit", "Memory that can be committed under strict overcommit accounting"},
    {"SwapCached", "Swapped-out memory still in the page cache"},
};

// VMRECLAIM: rates of /proc/vmstat counters, written per second.
const mem_col vmreclaim_cols[] = {
    {"pgscan_kswapd", "Pages scanned for reclaim by kswapd per second"},
    {"pgscan_direct", "Pages scanned for reclaim directly by allocating tasks per second"},
    {"pgsteal_kswapd", "Pages reclaimed by kswapd per second"},
    {"pgsteal_direct", "Pages reclaimed directly by allocating tasks per second"},
    {"pgrefill", "Pages of the active lists scanned to refill the inactive lists per second"},
    {"allocstall", "Allocations that stalled in direct reclaim (all zones) per second"},
    {"compact_stall", "Allocations that stalled in memory compaction per second"},
    {"oom_kill", "Processes killed by the out-of-memory killer per second"},
    {"workingset_refault_anon",
     "Anonymous pages faulted back in soon after they were reclaimed (refaults) per second"},
    {"workingset_refault_file",
     "File pages read back in soon after they were reclaimed (refaults) per second"},
};

// PRESSURE: <resource>_<some|full>, and the same with _avg10.
const char *const psi_waits[][2] = {
    {"cpu", "waited for a CPU"}, {"memory", "waited for memory"}, {"io", "waited for I/O"}};

// Each row gives the column header, the word for the metric name and the end of the help sentence,
// which describe_column puts after "Share of ... time".
const char *const cpu_modes[][3] = {{"User%", "user", "in user mode"},
                                    {"Sys%", "sys", "in system mode"},
                                    {"Wait%", "wait", "idle waiting for I/O"},
                                    {"Idle%", "idle", "idle"},
                                    {"Busy", "busy", "busy"}};

// One string serves as column name, metric word and part of the help sentence, so an entry must
// match the recorded header letter for letter.
const char *const tick_modes[] = {"user", "sys", "wait", "idle", "nice", "irq", "softirq", "steal"};

// The tag is matched whole; the second string opens the help sentence and is followed by the
// column's name and "operations per second".
const char *const nfs_kinds[][2] = {
    {"NFSCLIV2", "NFS client version 2"}, {"NFSSVRV2", "NFS server version 2"},
    {"NFSCLIV3", "NFS client version 3"}, {"NFSSVRV3", "NFS server version 3"},
    {"NFSCLIV4", "NFS client version 4"}, {"NFSSVRV4", "NFS server version 4"}};

// Per disk and per group: tag, unit, factor, word of the help text.
struct item_kind_info {
    // Compared for equality, not as a prefix, so DISKREAD does not catch DISKREADS and the order
    // of the rows does not matter. Numbered continuation tags such as DISKBUSY1 have no row; the
    // caller passes the section's tag.
    const char *tag;
    unit_kind unit;
    // Goes from the recorded value to the unit beside it, so the two must be changed together: a
    // unit in seconds with 0.001 means the recording holds milliseconds.
    double scale;
    // True only where the recorded number is a total for the whole interval. Setting it on a value
    // that is already a rate would have it divided by the elapsed seconds a second time.
    bool per_interval;
    const char *help;
};
// The two kinds of service time differ. DISKREADSERV is an average per read, so a recorded 4.5 is
// 0.0045 seconds whatever the interval. DGREADSERV is a sum over the interval, so 500 recorded
// over 10 seconds is 0.5 seconds of reading, or 0.05 seconds per second.
const item_kind_info disk_kinds[] = {
    {"DISKBUSY", unit_percent, 1, false, "Share of the interval the disk was busy"},
    {"DISKREAD", unit_bytes_per_second, kb, false, "Bytes read from the disk per second"},
    {"DISKWRITE", unit_bytes_per_second, kb, false, "Bytes written to the disk per second"},
    {"DISKXFER", unit_per_second, 1, false, "Transfers (reads and writes) of the disk per second"},
    {"DISKBSIZE", unit_bytes, kb, false, "Average size of the disk's transfers"},
    {"DISKREADS", unit_per_second, 1, false, "Reads of the disk per second"},
    {"DISKWRITES", unit_per_second, 1, false, "Writes of the disk per second"},
    {"DISKREADSERV", unit_seconds, 0.001, false,
     "Average time one read of the disk took (service time per completed read), seconds"},
    {"DISKWRITESERV", unit_seconds, 0.001, false,
     "Average time one write of the disk took (service time per completed write), seconds"},
    {"DISKINFLIGHT", unit_none, 1, false, "I/O requests of the disk in flight"},
    {"DISKQUEUE", unit_none, 1, false,
     "Average number of the disk's I/O requests queued or in service over the interval"},
    {"DGBUSY", unit_percent, 1, false, "Average busy share of the group's disks"},
    {"DGREAD", unit_bytes_per_second, kb, false, "Bytes read from the group's disks per second"},
    {"DGWRITE", unit_bytes_per_second, kb, false, "Bytes written to the group's disks per second"},
    {"DGSIZE", unit_bytes, kb, false, "Average size of the group's transfers"},
    {"DGXFER", unit_per_second, 1, false, "Transfers of the group's disks per second"},
    {"DGREADS", unit_per_second, 1, false, "Reads of the group's disks per second"},
    {"DGREADMERGE", unit_per_second, 1, false, "Merged reads of the group's disks per second"},
    {"DGREADSERV", unit_seconds_per_second, 0.001, true,
     "Time the group's reads took, summed over its disks, seconds per second"},
    {"DGWRITES", unit_per_second, 1, false, "Writes of the group's disks per second"},
    {"DGWRITEMERGE", unit_per_second, 1, false, "Merged writes of the group's disks per second"},
    {"DGWRITESERV", unit_seconds_per_second, 0.001, true,
     "Time the group's writes took, summed over its disks, seconds per second"},
    {"DGINFLIGHT", unit_none, 1, false, "I/O requests of the group's disks in flight"},
    {"DGIOTIME", unit_seconds_per_second, 0.001, true,
     "Time the group's disks spent doing I/O, seconds per second"},
};

// Unlike mem_col this carries a separate metric word, because headers such as "%CPU" hold
// characters a metric name can't, and its own unit and factor, because the columns of one TOP line
// measure different things.
struct top_col {
    const char *name, *word;
    unit_kind unit;
    double scale;
    bool per_interval;
    const char *help;
};
// IOwaitTm is the one row that is a change over the interval, in hundredths of a second: 250 over
// 10 seconds is 2.5 seconds of waiting, or 0.25 seconds per second. The fault columns are taken as
// rates already.
const top_col top_cols[] = {
    {"%CPU", "cpu", unit_percent, 1, false, "CPU used by the process, percent of one CPU"},
    {"%Usr", "usr", unit_percent, 1, false, "CPU used by the process in user mode"},
    {"%Sys", "sys", unit_percent, 1, false, "CPU used by the process in system mode"},
    {"Size", "size", unit_bytes, kb, false, "Virtual size of the process"},
    {"ResSet", "resset", unit_bytes, kb, false, "Resident memory of the process"},
    {"ResText", "restext", unit_bytes, kb, false, "Resident text (code) of the process"},
    {"ResData", "resdata", unit_bytes, kb, false, "Resident data of the process"},
    {"ShdLib", "shdlib", unit_bytes, kb, false, "Resident shared memory of the process"},
    {"MinorFault", "minorfault", unit_per_second, 1, false,
     "Minor page faults of the process per second"},
    {"MajorFault", "majorfault", unit_per_second, 1, false,
     "Major page faults of the process per second"},
    {"Threads", "threads", unit_none, 1, false, "Threads of the process"},
    {"IOwaitTm", "iowaittm", unit_seconds_per_second, 0.01, true,
     "Time the process waited for block I/O, seconds per second"},
};

}   // namespace

// Returns string literals, which the caller must not free and may keep.
const char *unit_suffix(unit_kind u)
{
    switch (u) {
    case unit_percent: return "percent";
    case unit_bytes: return "bytes";
    case unit_per_second: return "per_second";
    case unit_bytes_per_second: return "bytes_per_second";
    case unit_seconds: return "seconds";
    case unit_seconds_per_second: return "seconds_per_second";
    // The switch has no default, so a compiler that checks enum switches can point out a new
    // unit_kind left without a suffix. unit_none, and a value outside the enum, reach the empty
    // string below.
    case unit_none: break;
    }
    return "";
}

// Tries the section tags one after another; a branch that matches always returns, so a tag is
// described by one branch only. Branches with a fixed column list return the untouched "none" for
// a column they don't have, while MEMDETAIL, VMRECLAIM, PRESSURE, VM, LPAR and the NFS sections
// build a word and help text from the column name itself. The result owns its strings, so both
// views need to live only during the call.
column_info describe_column(std::string_view tag, std::string_view col)
{
    column_info none;
    // The prefix test has to come first, since substr(3) throws on a shorter tag. "CPU001" leaves
    // "001" and matches; "CPU_ALL" and "CPUTICKS001" leave text that is not all digits, and a bare
    // "CPU" leaves nothing, which all_digits refuses.
    bool per_cpu = starts(tag, "CPU") && all_digits(tag.substr(3));
    if (tag == "CPU_ALL" || per_cpu) {
        const char *whose = per_cpu ? "each CPU's" : "all CPUs'";
        for (auto &m : cpu_modes)
            if (col == m[0])
                return info(unit_percent, 1, m[1], std::string("Share of ") + whose + " time " + m[2]);
        // Kept apart from cpu_modes because it is a count, not a percentage.
        if (col == "CPUs")
            return info(unit_none, 1, "cpus", "Logical CPUs online");
        return none;
    }
    // The same order as above: only a tag known to begin with the eight characters of "CPUTICKS"
    // may be cut at 8.
    bool per_cpu_ticks = starts(tag, "CPUTICKS") && all_digits(tag.substr(8));
    if (tag == "CPUTICKS_ALL" || per_cpu_ticks) {
        for (const char *m : tick_modes)
            if (col == m) {
                // The factor 0.01 makes the recorded numbers hundredths of a second. A change of
                // 300 over 10 seconds is 3 seconds of CPU time, or 0.3 seconds per second.
                column_info c = info(unit_seconds_per_second, 0.01, m,
                                     std::string("CPU time in ") + m + " mode of " +
                                         (per_cpu_ticks ? "each CPU" : "all CPUs") +
                                         ", seconds per second");
                // Without this the metric would be named as a rate while carrying the total of a
                // whole interval, since info() leaves the flag false.
                c.per_interval = true;
                return c;
            }
        return none;
    }
    if (tag == "MEM") {
        for (auto &m : mem_cols)
            if (col == m.name) {
                column_info c = info(unit_bytes, mb, m.name, m.help);
                // Only this column gets a marker value; for the other MEM columns -1 would count
                // as an ordinary number.
                if (col == "bigfree")
                    c.na = -1;
                return c;
            }
        return none;
    }
    if (tag == "MEMZMS") {
        // Matched by prefix, so whatever follows "not_available" is accepted. The column is still
        // reported as known, with an empty word and never set, which tells it apart from a column
        // nobody has described.
        if (starts(col, "not_available")) {
            column_info c = info(unit_none, 1, "", "");
            c.never = true;
            return c;
        }
        if (col == "Poolid")
            return info(unit_none, 1, "poolid", "Shared memory pool of the partition");
        if (col == "Weight")
            return info(unit_none, 1, "weight", "Shared memory weight of the partition");
        if (col == "Hypervisor-Page-in/s")
            return info(unit_per_second, 1, "hypervisor_page_ins",
                        "Pages the hypervisor brought in for the partition per second");
        if (col == "HypervisorTime(seconds)")
            return info(unit_seconds_per_second, 1, "hypervisor_page_in_time",
                        "Time spent on hypervisor page-ins, seconds per second");
        // The unit in the header's parentheses moves into the factor and is left out of the word:
        // 2 in a column headed MB becomes 2097152 bytes, while the page and loan sizes below are
        // in KB.
        if (col == "Physical-Memory(MB)")
            return info(unit_bytes, mb, "physical_memory", "Physical memory backing the partition");
        if (col == "Page-Size(KB)")
            return info(unit_bytes, kb, "page_size", "Page size of the shared memory");
        if (col == "Pool-Size(MB)")
            return info(unit_bytes, mb, "pool_size", "Size of the shared memory pool");
        if (col == "Loan-Request(KB)")
            return info(unit_bytes, kb, "loan_request", "Memory the hypervisor asks the partition to lend");
        return none;
    }
    if (tag == "MEMDETAIL") {
        // Every key is MB, -1.0 when the kernel lacks it; keys of later versions too.
        std::string word = name_word(col);
        // The general sentence stands for keys without a row in memdetail_cols; a match below
        // replaces it. The table affects only the help text, so an unlisted key still gets its
        // unit, factor and marker value.
        std::string help = "Memory counted by " + std::string(col) + " of /proc/meminfo";
        for (auto &m : memdetail_cols)
            if (col == m.name)
                help = std::string(m.help) + " (" + m.name + ")";
        column_info c = info(unit_bytes, mb, word.c_str(), help);
        // The marker is compared in recorded terms, in MB before the factor is applied, so it
        // stays -1 and is not multiplied by mb.
        c.na = -1;
        return c;
    }
    if (tag == "VMRECLAIM") {
        std::string word = name_word(col);
        std::string help = "Rate of " + std::string(col) + " of /proc/vmstat per second";
        for (auto &m : vmreclaim_cols)
            if (col == m.name)
                help = m.help;
        // per_interval stays false here, unlike in the VM branch: these numbers are written as
        // rates per second and must not be divided by the elapsed time again.
        return info(unit_per_second, 1, word.c_str(), help);
    }
    if (tag == "PRESSURE") {
        // Shares of the interval from the stall totals; the avg10 columns are
        // the kernel's own ten-second averages of the same shares.
        std::string_view name = col;
        // "cpu_some_avg10" is looked up as "cpu_some", so both columns share one phrase. Only the
        // view "name" is shortened; "col" keeps the ending, which is what gives the two columns
        // different metric words.
        bool avg10 = ends(name, "_avg10");
        if (avg10)
            name.remove_suffix(6);
        std::string what;
        // Handled apart from psi_waits because only the "full" form has a phrase; "irq_some" would
        // fall through to the general wording.
        if (name == "irq_full") {
            what = "every non-idle task was stalled by interrupt handling";
        } else {
            for (auto &w : psi_waits) {
                // Copied into a std::string so that the suffix can be joined to it: "memory" is
                // tried as "memory_some" and then as "memory_full".
                std::string r = w[0];
                if (name == r + "_some")
                    what = std::string("some tasks ") + w[1];
                else if (name == r + "_full")
                    what = std::string("every non-idle task ") + w[1];
            }
        }
        std::string word = name_word(col);
        if (what.empty())   // a kind of a later version
            what = "tasks were stalled, by " + std::string(col) + " of /proc/pressure";
        // The help text needs the avg10 distinction because the two shares cover different spans:
        // ten seconds for the kernel's average, the recording's interval for the other.
        return info(unit_percent, 1, word.c_str(),
                    avg10 ? "Share of the ten seconds before the snapshot in which " + what +
                                " (the kernel's avg10)"
                          : "Share of the interval in which " + what);
    }
    if (tag == "HUGEPAGES") {
        if (col == "HugeTotal")
            return info(unit_none, 1, "hugetotal", "Huge pages set up");
        if (col == "HugeFree")
            return info(unit_none, 1, "hugefree", "Huge pages not in use");
        // The only column of this section that is a size. The other two count pages, so turning
        // them into memory takes this value as well.
        if (col == "HugeSizeMB")
            return info(unit_bytes, mb, "hugesize", "Size of one huge page");
        return none;
    }
    if (tag == "VM") {
        std::string name(col);
        for (char &ch : name)
            if (!((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')))
                ch = '_';
        // The prefix separates amounts from events. An "nr_" column is a number of pages at that
        // moment, so 1000 becomes 4096000 bytes; anything else in VM is a count of events.
        if (starts(col, "nr_")) {
            column_info c = info(unit_bytes, page, name.c_str(),
                                 "Pages counted by " + std::string(col) + " of /proc/vmstat, as bytes of 4 KB pages");
            c.na = -1;
            return c;
        }
        column_info c = info(unit_per_second, 1, name.c_str(),
                             "Events counted by " + std::string(col) + " of /proc/vmstat per second");
        // The recorded number is the count for the whole interval: 600 events over 60 seconds come
        // out as 10 per second.
        c.per_interval = true;
        return c;
    }
    if (tag == "PROC") {
        // The chain below assigns instead of returning, so that the known columns all pass through
        // the marker value set at the end. A new column added with its own return would miss it.
        column_info c;
        if (col == "Runnable")
            c = info(unit_none, 1, "runnable", "Processes ready to run");
        else if (col == "Blocked")
            c = info(unit_none, 1, "blocked", "Processes blocked waiting for I/O");
        else if (col == "pswitch")
            c = info(unit_per_second, 1, "pswitch", "Context switches per second");
        else if (col == "fork")
            c = info(unit_per_second, 1, "fork", "Processes created per second");
        else if (col == "syscall" || col == "read" || col == "write" || col == "exec" ||
                 col == "sem" || col == "msg")
            c = info(unit_per_second, 1, std::string(col).c_str(),
                     std::string(col) + " calls per second (not available on Linux)");
        else
            return none;
        // Applies to the calls described as not available on Linux and equally to the other
        // columns, so -1 in any of them counts as no value.
        c.na = -1;
        return c;
    }
    if (tag == "NET" || tag == "NETPACKET") {
        // NET and NETPACKET differ only in the suffix looked for, the unit, the factor and the
        // help text, and this flag picks all of them. NET is recorded in KB, NETPACKET in packets.
        bool bytes = tag == "NET";
        // The column is an interface name with the direction after it, such as "eth0-read-KB/s".
        // Matching from the end lets the interface name itself contain dashes. The word is just
        // "read", so the interface is not part of it.
        if (ends(col, bytes ? "-read-KB/s" : "-read/s"))
            return info(bytes ? unit_bytes_per_second : unit_per_second, bytes ? kb : 1, "read",
                        bytes ? "Bytes received by the interface per second"
                              : "Packets received by the interface per second");
        if (ends(col, bytes ? "-write-KB/s" : "-write/s"))
            return info(bytes ? unit_bytes_per_second : unit_per_second, bytes ? kb : 1, "write",
                        bytes ? "Bytes sent by the interface per second"
                              : "Packets sent by the interface per second");
        return none;
    }
    for (auto &k : nfs_kinds)
        if (tag == k[0]) {
            // Letters keep their case here, unlike in name_word; only characters other than
            // letters and digits become underscores.
            std::string name(col);
            for (char &ch : name)
                if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')))
                    ch = '_';
            return info(unit_per_second, 1, name.c_str(),
                        std::string(k[1]) + " " + std::string(col) + " operations per second");
        }
    for (auto &k : disk_kinds)
        if (tag == k.tag) {
            // The word stays empty because the column names a disk or a group, not a quantity; the
            // quantity is given by the tag alone. For the same reason any column name is accepted.
            column_info c = info(k.unit, k.scale, "", k.help);
            c.per_interval = k.per_interval;
            return c;
        }
    // Here too the column is the item, a file system, so it is not checked and adds no word.
    if (tag == "JFSFILE")
        return info(unit_percent, 1, "", "Share of the file system's blocks in use");
    if (tag == "LPAR") {
        std::string name(col);
        for (char &ch : name) {
            if (ch >= 'A' && ch <= 'Z')
                ch = (char)(ch - 'A' + 'a');
            else if (!((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')))
                ch = '_';
        }
        // The starting point for any LPAR column, including keys not named below: a plain number
        // without unit, with a help text made from the key.
        column_info c = info(unit_none, 1, name.c_str(),
                             "Partition " + std::string(col) + " (from lparcfg)");
        // This column and "Logical CPU" return before the marker value is set, so for them no
        // number stands for a missing value.
        if (col == "PhysicalCPU") {
            c.help = "Physical CPUs the partition used";
            return c;
        }
        if (col == "Logical CPU") {
            c.help = "Logical CPUs of the partition";
            return c;
        }
        // Keys missing from lparcfg are written as -999, and as -9.99 once divided by 100.
        bool hundredths = col == "MinEntCap" || col == "partition_entitled_capacity" ||
                          col == "partition_max_entitled_capacity";
        c.na = hundredths ? -9.99 : -999;
        return c;
    }
    if (tag == "TOP") {
        // Columns without a row come out as unknown, which leaves the caller to treat them by what
        // the header and the values show.
        for (auto &t : top_cols)
            if (col == t.name) {
                column_info c = info(t.unit, t.scale, t.word, t.help);
                c.per_interval = t.per_interval;
                return c;
            }
        return none;
    }
    // Reached by tags that match no branch, including near misses such as "CPU" followed by
    // something other than digits. known is false and the rest holds defaults, so callers should
    // test known before using the other fields.
    return none;
}
