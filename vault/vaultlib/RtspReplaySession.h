#pragma once
// RTSP replay of one record file on a connection: parses each request,
// answers it and drives the connection's CStreamer.
//
// Used by the connection's thread only; the streamer thread reads the record
// file through m_reader while it runs, and seeks reach it through the
// streamer. Replies and interleaved packets share m_sendLock.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "media/RecordFileReader.h"
#include "vault/vaultlib/CStreamer.h"

class CClient;

class RtspReplaySession {
public:
    enum Method { kNone = 0,
                  kOptions = 1,
                  kDescribe,
                  kSetup,
                  kPlay,
                  kPause,
                  kGetParameter,
                  kTeardown,
                  kUnknown };

    RtspReplaySession(int connection, CClient& client);
    // Stops the streamer (joining its thread), then closes the file.
    ~RtspReplaySession();

    // Fills the request fields; false when the request does not parse.
    bool ParseRtspRequest(std::string_view request);
    // Parses and answers; gives the method code (never 0).
    int HandleRtspRequest(std::string_view request);

    // Finds and opens the file named by a DESCRIBE's replay URL.
    bool OpenReplay(std::string_view request, long channelId);
    // Opens a record file for the replay, starting offset seconds in.
    bool OpenReplayFile(const std::string& path, int offset);
    // "404 Stream Not Found" with the request's CSeq.
    void SendNotFound(std::string_view request);

    // True while frames flow (counts as activity of the connection).
    bool Streaming() const;
    CStreamer* Streamer() { return m_streamer.get(); }
    const CStreamer::Stream& Stream() const { return m_stream; }

    // The SDP of the open file (or of the defaults without one).
    std::string BuildSdp() const;

private:
    bool Send(const std::string& text);
    std::string DateLine() const;
    void ReplyDescribe();
    void ReplySetup(std::string_view request);
    void ReplyPlay(std::string_view request);
    std::string SessionReply() const;

    const uint32_t m_sessionNumber;
    const int m_connection;
    CClient& m_client;
    int m_trackIndex = -1;
    uint16_t m_clientRtp = 0, m_clientRtcp = 0;
    bool m_interleaved = false;
    std::unique_ptr<CStreamer> m_streamer;
    int m_method = kUnknown;
    std::string m_path;
    std::string m_cseq;
    std::string m_host, m_hostName;
    uint32_t m_contentLength = 0;
    devlink::RecordFileReader m_reader;
    int m_startOffset = 0;
    double m_scale = 1.0;
    int m_channels[2] = {0, 1};
    int m_frameRate = 25;
    CStreamer::Stream m_stream;
    // Parameter sets of the file's first key frame (H.264: SPS, PPS;
    // H.265: VPS, SPS, PPS), without start codes.
    std::vector<std::vector<uint8_t>> m_parameterSets;
    std::mutex m_sendLock;
};
