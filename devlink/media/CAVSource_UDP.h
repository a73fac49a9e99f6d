#pragma once
// The live source of a device that sends its stream as plain UDP datagrams
// to the client's port, each behind a 68-byte header (big-endian):
//   4-7 stream id, 12-15 sequence number, 16 media (0 video, 1 audio),
//   17 video type, 18 frame type (7 key frame), 19 position of the payload
//   in its picture (0 whole, 1 first, 2 middle, 3 last), 21 source kind,
//   22 audio type, 24-27 payload length (the datagram is exactly this + 68),
//   28-31 width, 32-35 height, 36-39 frame rate, 40-43 bit rate.
//
// Datagrams are taken only from the configured sender's address (IPv4 or
// IPv6; IPv4-mapped IPv6 addresses compare as IPv4). They are put back in
// sequence order through a reorder store; a stream (re)starts at the first
// fragment of a key frame; each picture is assembled from its fragments
// before it reaches the display and the records, and a picture missing a
// fragment is dropped whole. Audio frames go to the client's audio conduit
// as they came: a live client's is the live-audio conduit (the live audio
// player decodes them by the client's audio type), a recorder replay has
// its own, which the source's audio player plays.
//
// Threads: Open, Start, Stop and Close on the caller's thread; the run loop
// is the source thread. Stop ends a waiting receive at once.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <netinet/in.h>

#include "media/CAVSource.h"

namespace devlink {

class CAVDisplay;
class CAVSound;

class CAVSource_UDP : public CAVSource {
public:
    static constexpr size_t kHeaderSize = 68;
    static constexpr size_t kMaxDatagram = 4096;
    static constexpr size_t kReorderSlots = 256;
    // Datagrams waiting for a missing one that drop the synchronisation.
    static constexpr size_t kReorderLimit = 128;

    // Tests take the pictures from the video conduit themselves.
    struct Options {
        bool display = true;
    };

    explicit CAVSource_UDP(ClientContext& context);
    CAVSource_UDP(ClientContext& context, const Options& options);
    static std::unique_ptr<IClientSource> Make(ClientContext& context);
    ~CAVSource_UDP() override;

    // Resolves the sender (the context's host and port), binds the port on
    // every local address and prepares the display and, for a replay, the
    // audio player. 1, or 0 when the socket cannot be made (nothing stays
    // open).
    int Open() override;
    void Close() override;
    void* Run() override;
    int Stop() override;
    int SetSpeed(int step) override;

    CAVDisplay* Display() const override { return m_display.get(); }

private:
    struct Datagram;
    // 0, or the set-up step that failed: -1 resolve, -2 socket, -3 bind,
    // -5 receive time-out, -6 receive buffer.
    int SetUpSocket();
    void CloseSocket();
    bool FromSender(const sockaddr_storage& from) const;
    // A whole datagram in order of its sequence number.
    void Handle(const Datagram& d);
    void HandleVideo(const Datagram& d);
    void HandleAudio(const Datagram& d);
    // Starts (or restarts) display, audio player and stream state at a key
    // frame. False when the display cannot be prepared.
    bool StartStream(const Datagram& d);
    void StopStream();
    void Desynchronise();

    const Options m_options;
    std::atomic<int> m_socket{-1};  // written by Open, Close and the run loop; Stop shuts it down
    in6_addr m_sender{};            // IPv4 senders as IPv4-mapped addresses
    bool m_synchronised = false;
    uint32_t m_streamId = 0;
    uint32_t m_lastSequence = 0;
    bool m_streaming = false;
    // Waiting datagrams by sequence number; at most kReorderSlots.
    std::map<uint32_t, std::vector<uint8_t>> m_waiting;
    // The picture being assembled: start code and fragments so far.
    std::vector<uint8_t> m_picture;
    bool m_assembling = false;
    uint8_t m_pictureType = 0;
    std::unique_ptr<CAVDisplay> m_display;
    std::unique_ptr<CAVSound> m_audioPlayer;  // recorder replay only
};

}  // namespace devlink
