#pragma once
// The devsim program as the peer of a test: it prints
// "<kind> 127.0.0.1:<port>" per device once all listen, then "ready".

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "support/PeerProcess.h"

namespace devsim::testing {

struct ListeningDevice {
    std::string kind;
    uint16_t port = 0;
};

// The devices of a started devsim, in the order of its lines, once it has
// said "ready"; empty when it ended or did not come up in time (its
// Output() tells why). A line that names no port gives port 0.
inline std::vector<ListeningDevice> WaitForDevsim(tarvo::testsupport::PeerProcess& devsim)
{
    std::vector<ListeningDevice> devices;
    for (;;) {
        const std::optional<std::string> line = devsim.NextLine();
        if (!line)
            return {};
        if (*line == "ready")
            return devices;
        ListeningDevice device;
        char kind[64] = {};
        unsigned port = 0;
        if (std::sscanf(line->c_str(), "%63s 127.0.0.1:%u", kind, &port) == 2 && port <= 65535)
            device = {kind, static_cast<uint16_t>(port)};
        else
            device.kind = *line;
        devices.push_back(device);
    }
}

}  // namespace devsim::testing
