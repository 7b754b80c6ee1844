// Partition configuration and hypervisor counters of /proc/ppc64/lparcfg.
#pragma once

#include <cstdint>

// "int" fields take the low 32 bits of the value read; -999 = key absent.
struct lparcfg_info {
    char version_string[16];
    char serial_number[16];
    char system_type[16];
    int partition_id;
    int BoundThrds;
    int CapInc;                   // hundredths of a processor
    int64_t DisWheRotPer;
    int MinEntCap;                // hundredths of a processor
    int MinEntCapPerVP;
    int MinMem;
    int DesMem;
    int MinProcs;
    int partition_max_entitled_capacity;  // hundredths of a processor
    int system_potential_processors;
    int partition_entitled_capacity;      // hundredths of a processor
    int system_active_processors;
    int pool_capacity;
    int unallocated_capacity_weight;
    int capacity_weight;
    int capped;
    int unallocated_capacity;
    int64_t pool_idle_time;       // cumulative
    int64_t pool_idle_saved;
    int64_t pool_idle_diff;
    int pool_num_procs;
    int64_t purr;                 // cumulative, timebase ticks
    int64_t purr_saved;
    int64_t purr_diff;
    int64_t timebase;             // ticks per second; -1 = not looked up yet
    int partition_active_processors;
    int partition_potential_processors;
    int shared_processor_mode;
    int smt_mode;                 // cpus / partition_active_processors
    int cmo_enabled;
    int entitled_memory_pool_number;
    int entitled_memory_weight;
    int64_t cmo_faults;
    int64_t cmo_faults_save;
    int64_t cmo_faults_diff;
    int64_t cmo_fault_time_usec;
    int64_t cmo_fault_time_usec_save;
    int64_t cmo_fault_time_usec_diff;
    int64_t backing_memory;       // bytes
    int64_t cmo_page_size;
    int64_t entitled_memory_pool_size;
    int64_t entitled_memory_loan_request;
};

extern lparcfg_info lparcfg;
