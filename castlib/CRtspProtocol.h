#pragma once
// The RTSP server side of one viewer connection: parses each complete
// request and builds its answer (OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN;
// every other method of the table is answered 404). DESCRIBE finds the
// source through the lookup the session gives it. No I/O: the session sends
// the answers. Used by the session's own thread only.

#include "castlib/SourceDescription.h"

#include <functional>
#include <string>
#include <string_view>

namespace castlib {

class CRtspProtocol {
public:
    enum State { kNone = 0,
                 kOptions = 1,
                 kDescribed = 2,
                 kSetUp = 3,
                 kPlaying = 4,
                 kTornDown = 5,
                 kError = 6 };

    // The source manager's get-or-create: 0 = plays (description filled),
    // positive = ask again later (full, starting, state codes 100-105),
    // negative = failed.
    using SourceLookup = std::function<int(int sourceId, SourceDescription& description)>;
    // Waits the given milliseconds between DESCRIBE lookups; false when the
    // session is being stopped.
    using Pause = std::function<bool(int ms)>;

    static constexpr int kDescribeWaits = 20;
    static constexpr int kDescribeWaitMs = 200;
    static constexpr size_t kMaxSdp = 511;

    // peerAddress: the viewer's dotted IPv4 address (the SDP's o= line).
    CRtspProtocol(SourceLookup lookup, Pause pause, std::string peerAddress);
    ~CRtspProtocol();
    CRtspProtocol(const CRtspProtocol&) = delete;
    CRtspProtocol& operator=(const CRtspProtocol&) = delete;

    // Handles one request (ending with its blank line). answer receives what
    // to send (empty: nothing). True when the request was answered with a
    // success; false when it was refused, unanswered or got an error status.
    bool HandleRequest(std::string_view request, std::string& answer);

    // The answer to a request whose body length cannot be known (400) or
    // passes what one request may hold (413): the session ends after it.
    void RefuseLength(std::string_view head, int code, std::string& answer);

    int GetState() const { return m_state; }
    int SourceId() const { return m_sourceId; }
    int32_t SessionNumber() const { return m_sessionNumber; }
    // "%08d" of the session number; empty before the first SETUP.
    const std::string& SessionText() const { return m_sessionText; }

    // The SDP of a playing source for a viewer at peerAddress.
    static std::string BuildSdp(const SourceDescription& description, const std::string& peerAddress);

private:
    void Status(int code, std::string& answer);
    void ReadCSeq(std::string_view request);
    bool Describe(std::string_view request, std::string& answer);
    bool Setup(std::string_view request, std::string& answer);

    SourceLookup m_lookup;
    Pause m_pause;
    std::string m_peer;
    std::string m_cseq;           // text after "CSeq" up to its line end, at most 31 characters
    int32_t m_sessionNumber = 0;  // 0 until the first SETUP
    std::string m_sessionText;
    int m_state = kNone;
    int m_sourceId = -1;
};

}  // namespace castlib
