#pragma once
// The thread that sends one record file of a replay session as RTP: H.264
// (RFC 6184) and H.265 (RFC 7798) as single NAL unit and fragmentation
// units, other video as RFC 2435 JPEG, audio one packet per frame; over UDP
// to the client's ports or interleaved in the RTSP connection. Frames go out
// at the pace of their time stamps divided by the Scale.
//
// Threads: the session's connection thread configures the streamer, starts
// and stops it and hands it seeks, pauses and Scale changes; the streamer
// thread alone reads the record file while it runs. m_controlLock guards the
// control fields; sendLock (the session's) serialises writes to the RTSP
// connection between replies and interleaved packets.

#include <netinet/in.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "media/RecordFileReader.h"
#include "sys/UniqueFd.h"
#include "threadkit/JThread.h"

class CStreamer : public JThread {
public:
    struct Stream {
        int videoType = 96;   // 96 H.264, 98 H.265, others JPEG
        int audioType = 255;  // 255 no audio
        int width = 0, height = 0;
        uint8_t videoPayloadType = 96;
        uint8_t audioPayloadType = 0;
        int audioRate = 8000;
    };
    static constexpr int kVideoTrack = 0;
    static constexpr int kAudioTrack = 1;
    // Largest RTP payload slice of a video frame.
    static constexpr size_t kMaxSlice = 1430;

    // reader must outlive the streamer and be open (or closed: the stream
    // then ends at once).
    CStreamer(int connection, std::mutex& sendLock, devlink::RecordFileReader& reader, const Stream& stream);
    ~CStreamer() override;

    void* ThreadBody() override;

    void SetInterleaved(bool interleaved) { m_interleaved = interleaved; }
    bool Interleaved() const { return m_interleaved; }
    void SetChannel(int track, int channel);
    // Binds the track's UDP socket on the next free even port from the
    // process-wide counter and aims it at peer:clientRtp. False (ports 0)
    // when no port could be bound.
    bool SetupUdpTransport(int track, const in_addr& peer, uint16_t clientRtp, uint16_t clientRtcp,
                           uint16_t& serverRtp, uint16_t& serverRtcp);
    uint16_t ServerRtpPort(int track) const { return m_tracks[track].serverRtp; }

    // Control from the connection thread.
    void SetScale(double scale);
    void SetPaused(bool paused);
    bool Paused() const { return m_paused; }
    // The streamer continues from this frame header offset.
    void RequestSeek(uint64_t offset);
    // Starts the thread (again after Stop or the end of the file). 0 when
    // it started, -1 when it already runs or cannot start.
    int Run();
    // Sets the stop flag, wakes the thread and joins it.
    void Stop();

    // Statistics for the pacing benchmark: frames sent late by more than
    // one frame period, and the largest lateness seen, in microseconds.
    int64_t LateFrames() const { return m_lateFrames; }
    int64_t MaxLatenessUs() const { return m_maxLatenessUs; }
    int64_t VideoFramesSent() const { return m_videoFrames; }

private:
    struct Track {
        tarvo::sys::UniqueFd rtpFd;
        tarvo::sys::UniqueFd rtcpFd;
        uint16_t clientRtp = 0, clientRtcp = 0, serverRtp = 0, serverRtcp = 0;
        sockaddr_in destination{};
        sockaddr_in rtcpDestination{};
        uint8_t channel = 0;
        uint16_t sequence = 0;
        bool used = false;  // a packet went out on the track
    };

    bool SendVideo(const std::vector<uint8_t>& frame, uint32_t timestamp);
    bool SendNalUnits(const std::vector<uint8_t>& frame, uint32_t timestamp);
    bool SendNalUnit(const uint8_t* nal, size_t size, bool last, uint32_t timestamp);
    bool SendJpeg(const std::vector<uint8_t>& frame, uint32_t timestamp);
    // Builds the RTP header in front of payload and sends the packet.
    bool SendPacket(int track, bool marker, uint8_t payloadType, uint32_t timestamp, const uint8_t* head,
                    size_t headSize, const uint8_t* payload, size_t size);
    // Ends each set-up track with an RTCP receiver report and BYE, so that
    // players see the end of the recording.
    void SendBye();
    // Waits until the deadline or a control change; false when stopping.
    bool WaitUntil(std::chrono::steady_clock::time_point deadline);

    const int m_connection;
    std::mutex& m_sendLock;
    devlink::RecordFileReader& m_reader;
    const Stream m_stream;
    std::atomic<bool> m_interleaved{false};
    Track m_tracks[2];
    uint32_t m_ssrc;
    uint32_t m_timestampBase;

    std::mutex m_controlLock;
    std::condition_variable m_control;
    bool m_stop = false;
    std::atomic<bool> m_paused{false};
    double m_scale = 1.0;
    bool m_reanchor = false;
    std::optional<uint64_t> m_seek;

    std::atomic<int64_t> m_lateFrames{0};
    std::atomic<int64_t> m_maxLatenessUs{0};
    std::atomic<int64_t> m_videoFrames{0};
};
