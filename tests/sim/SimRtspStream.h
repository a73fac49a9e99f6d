#pragma once
// An H.264 stream served over RTSP/1.0 by a simulated device: OPTIONS,
// DESCRIBE (SDP with the parameter sets), SETUP with interleaved TCP or
// UDP, PLAY, GET_PARAMETER and TEARDOWN, with optional Basic or Digest
// authentication. The pictures come from an Annex B file, split into access
// units at load and sent in a loop at the given frame rate (RTP, payload
// type 96, FU-A for NAL units above 1400 bytes), in the file's decode order,
// each stamped with its presentation time as a camera does: B-frames carry
// times below the pictures sent before them. The order comes from the
// slices' picture order counts (type 0; the other types present in decode
// order), counted from each IDR picture.
//
// One loaded stream is shared by every connection; Serve runs on the
// connection's thread and keeps no state outside it. Const after Load.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sys/UniqueFd.h"

namespace devsim {

class SimConnection;

struct SimRtspOptions {
    std::string auth = "none";  // "none", "basic" or "digest"
    std::string user = "admin";
    std::string password = "secret";
    int frameRate = 25;
    // When set, takes the RTP time stamp of each picture once it is sent
    // whole (of whichever connection), for a benchmark that compares what
    // a recorder kept with what the camera sent.
    std::shared_ptr<std::atomic<uint32_t>> sentTimestamp;
    // When not empty: a file that gets one line per access unit as it goes
    // out, "<camera port> <session> <unit> <ns>" (the camera's local port, a
    // number per session counting from 1 in the process, the unit's index in
    // the file, CLOCK_MONOTONIC in nanoseconds just before its first
    // packet). Appended to; latency benchmarks match it with what a screen
    // shows.
    std::string sendLog;
    // When clockStepMs is not 0: each session's RTP clock is set by that
    // many ms (back when negative) once clockStepAfter access units have
    // gone out, as a camera's clock that NTP steps.
    int clockStepMs = 0;
    unsigned clockStepAfter = 0;
};

class SimRtspStream {
public:
    // nullptr when the file cannot be read or holds no SPS, PPS and picture.
    static std::shared_ptr<const SimRtspStream> Load(
        const std::string& annexBPath, const SimRtspOptions& options);

    // Serves one RTSP connection whose first request line has been read
    // already, until TEARDOWN, the peer closing, or a read failing because
    // the server shut the connection down.
    void Serve(SimConnection& connection, const std::string& firstLine) const;

    size_t AccessUnits() const { return m_units.size(); }

    ~SimRtspStream();

private:
    using Nal = std::string;  // without start code
    using AccessUnit = std::vector<Nal>;

    SimRtspOptions m_options;
    std::vector<AccessUnit> m_units;
    // Of each access unit: its place in presentation order counted over the
    // file (0 to units - 1).
    std::vector<unsigned> m_presented;
    Nal m_sps;
    Nal m_pps;
    tarvo::sys::UniqueFd m_sendLog;  // the send log's descriptor, -1 without one
};

}  // namespace devsim
