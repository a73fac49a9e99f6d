#pragma once
// The live stream of a recorder channel over the recorder's own TCP view
// exchange: the opener "vq_tcpview&<login token>&end", then "INIT&<ch>&<st>&END"
// answered by "OK&<height>&<width>&.&<fps>&.&<audio code>&.&END", then
// "START&END", after which the recorder sends framed messages:
//   bytes 0-11  unused
//   bytes 12-15 little-endian word: low 24 bits the payload length (signed),
//               high 8 bits the type (0 one H.264 NAL unit without start
//               code, 1 one encoded audio block, others skipped)
// The client sends "LIVE" every 10 s and "STOP&END" when it is stopped.
// A length that is negative or above kMaxPayload ends the stream (the
// connection is closed and (EVENT_STREAM, STREAM_GAVE_UP) raised).
//
// Threads: Open, Start, Stop and Close on the caller's thread; the run loop
// is the source thread. Stop ends a waiting connect or receive at once
// (it shuts the receiving side down; every wait also looks at the stop flag
// every 100 ms), and the run loop then sends "STOP&END". m_socketLock guards the socket's creation, closing and
// shutting down; only the run loop reads and writes through it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "media/CAVSource.h"
#include "sys/UniqueFd.h"
#include "threadkit/JMutex.h"

namespace devlink {

class CAVDisplay;

class CAVSource_PLQ_TCP : public CAVSource {
public:
    static constexpr size_t kHeaderSize = 16;
    static constexpr int32_t kMaxPayload = 1048563;
    static constexpr int kVideoMessage = 0;
    static constexpr int kAudioMessage = 1;
    static constexpr int kReceiveTimeoutMs = 5000;

    // What the INIT reply announces.
    struct StreamInfo {
        int height = 0, width = 0, frameRate = 0, audioCode = 0;
    };

    struct Options {
        bool display = true;  // false: tests take the pictures from the video conduit
        int receiveTimeoutMs = kReceiveTimeoutMs;
        int keepAliveMs = 10000;  // "LIVE" this often
    };

    explicit CAVSource_PLQ_TCP(ClientContext& context);
    CAVSource_PLQ_TCP(ClientContext& context, const Options& options);
    static std::unique_ptr<IClientSource> Make(ClientContext& context);
    ~CAVSource_PLQ_TCP() override;

    // Prepares the display. 1.
    int Open() override;
    void Close() override;
    void* Run() override;
    int Stop() override;
    // A live stream has no speed. 1.
    int SetSpeed(int step) override;

    CAVDisplay* Display() const override { return m_display.get(); }

    // The type (high byte) and signed 24-bit payload length of a message
    // header of kHeaderSize bytes. False when the length is negative or
    // above kMaxPayload.
    static bool ParseHeader(const uint8_t* header, int* type, int32_t* length);
    // The INIT reply: true when it holds "OK" and "END" and its OK line
    // gives the seven numbers.
    static bool ParseInitReply(std::string_view reply, StreamInfo* info);

private:
    struct StreamValues {
        int audioType = -1, frameRate = -1, height = -1, width = -1, videoType = -1;
        bool operator==(const StreamValues&) const = default;
    };
    StreamValues CurrentValues() const;

    // 0; -2 when the name does not resolve, -1 when no socket can be made.
    int CreateSocket();
    void CloseSocket();
    bool Login();
    // Waits up to timeoutMs for the socket to be readable, in 100 ms slices
    // that flush stalled records; false on stop, time-out or error.
    bool WaitReadable(int timeoutMs);
    // Exactly `count` bytes within the receive time-out; false otherwise.
    bool ReceiveExactly(uint8_t* out, size_t count);
    bool SendAll(const void* data, size_t count);
    // The message type with the payload in m_payload; -1 when the connection
    // failed or ended, -2 when the header's length is out of range.
    int ReadMessage(int32_t* length);
    // Handles the stream until it is lost (false) or must end (true).
    bool Receive();
    bool PauseSteps(int steps);
    void StartDisplay();
    void StopDisplay();

    const Options m_options;
    JMutex m_socketLock;
    tarvo::sys::UniqueFd m_socket;  // m_socketLock
    std::vector<uint8_t> m_payload;
    std::unique_ptr<CAVDisplay> m_display;
};

}  // namespace devlink
