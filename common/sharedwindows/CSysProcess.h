#pragma once
// The load sampler of the status panel: CPU load and network load in
// percent since the previous call (called once a second by the frame's
// load timer). The first values compare against zero samples.

#include <cstdint>

#include "sys/SysStats.h"

namespace sharedwindows {

class CSysProcess {
public:
    // 1 with the CPU load (0-100) in *percent; 0 when the processor times
    // cannot be read.
    int GetCpuLoad(int* percent);
    // 1 with the network load in *percent: the bytes received and sent
    // since the last call over all active links (speed, received and sent
    // bytes all non-zero), in bits, against the sum of their speeds; a value
    // above 100 or below 0 gives 0, and no active link gives 0 and restarts
    // the sums. 0 when the interfaces cannot be read.
    int GetNetworkRate(int* percent);

private:
    tarvo::sys::CpuTimes m_cpu;    // previous sample
    std::uint64_t m_received = 0;  // previous sums of the active links
    std::uint64_t m_sent = 0;
};

}  // namespace sharedwindows
