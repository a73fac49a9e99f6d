#pragma once
// The computer's load counters as the kernel publishes them: processor
// times from /proc/stat, byte counters of the network interfaces from
// /proc/net/dev and their link speeds from /sys/class/net/<name>/speed.
//
// Every path is taken below one root ("/" unless SetRoot moved it), so that
// tests read fixture trees. The functions keep no state and may be called
// from any thread; SetRoot is for start-up and tests.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarvo::sys {

// Moves the root below which "proc" and "sys" are read; an empty path
// restores "/".
void SetRoot(const std::filesystem::path& root);
std::filesystem::path Root();

// Processor times summed over all processors, in clock ticks. `kernel`
// includes `idle`, as the system's own accounting does: idle is idle plus
// I/O wait; kernel is system, interrupt and soft-interrupt time plus idle;
// user is user and nice time plus stolen time.
struct CpuTimes {
    std::uint64_t idle = 0;
    std::uint64_t kernel = 0;
    std::uint64_t user = 0;
};

// The "cpu" line of /proc/stat; nothing when the file or the line cannot be
// read.
std::optional<CpuTimes> ReadCpuTimes();

struct InterfaceCounters {
    std::string name;
    std::uint64_t receivedBytes = 0;
    std::uint64_t sentBytes = 0;
    // Link speed in bits per second; 0 when the interface has none or
    // reports none (down, virtual, loopback).
    std::uint64_t speedBitsPerSecond = 0;
};

// Every interface of /proc/net/dev in the file's order, with its speed;
// nothing when the file cannot be read.
std::optional<std::vector<InterfaceCounters>> ReadInterfaces();

}  // namespace tarvo::sys
