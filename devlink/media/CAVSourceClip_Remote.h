#pragma once
// Clip download: fetches one recorder (or record file server) channel
// between two time texts over the "vq_backup" exchange and writes it into
// an AVI file (video as sent, audio as 16-bit PCM), starting a new part
// "<destination without its last 4 characters>_<n>.avi" when the writer
// calls the file full.
//
// Exchange (client side): the opener "vq_backup&<login token>&end", the
// reply "ok"; "INIT&<channel>&0&<begin>&<end>&END", the reply
// "OK&<height>&<width>&<sample rate>&<frame rate>&<bits>&<audio form>&<x>&END"
// (audio form 0 A-law, 1 mu-law, 3 PCM; others: no audio written);
// "START&END"; then blocks behind a u32 header (low 24 bits the length, top
// 8 bits the percent done) until a header of length 0; "STOP&END" at the end.
//
// Reports: progress when the percent rises, kDone after the end marker (or
// a stop), kConnectFailed when the connection fails, kBadSource when the
// exchange breaks (refused opener, bad reply, a block that breaks its
// layout, a connection closed before the end marker), kBadOutput when the
// file cannot be made or written.
//
// Threads: Stop from the export thread; everything else on the clip thread.

#include <cstdint>
#include <mutex>
#include <string>

#include "media/CAVSourceClip.h"

class CVQWirelib;

namespace devlink {

class CAVSourceClip_Remote : public CAVSourceClip {
public:
    static constexpr int kConnectFailed = -3;
    static constexpr size_t kMaxBlock = 3145728;

    struct Request {
        std::string host;
        int port = 0;
        int channel = 0;
        std::string user, password;
        std::string begin, end;  // time texts as the recorder takes them
    };

    CAVSourceClip_Remote(const Request& request, std::string destination, intptr_t user);
    ~CAVSourceClip_Remote() override;

    void* ThreadBody() override;
    // Stop flag, and the receive in progress ends; then waits without
    // limit. The download ends after the block in progress (a block cut
    // short is dropped), finishes its file and tells the recorder.
    void Stop() override;

private:
    void Download();
    // The exchange up to "START&END"; the reported kind on failure, else 0.
    int Begin(CVQWirelib& socket, int& height, int& width, int& rate, int& fps, int& audioForm);

    const Request m_request;
    std::mutex m_socketLock;         // guards m_socket against Stop
    CVQWirelib* m_socket = nullptr;  // the download's connection while it runs
};

}  // namespace devlink
