#pragma once
// The per-client context behind a client handle. It lives from a successful
// create export until DURED_ClientStop / DURED_CloseFile; other exports find
// it by handle with FindClient.
//
// Threads: the create and stop exports run on the caller's thread; the
// source, display, audio, recording and talk threads read and write the
// context while it runs. Fields set at creation and never changed (self,
// open mode, the block's address, user and password, host, URL path, port,
// the kind flags, the conduit pointers, file path) are read freely. Scalar
// fields that threads change are atomics. The text and record fields that
// exports change later are guarded by fieldLock. Block fields that exports
// change later (view flag, video window) are accessed through
// std::atomic_ref.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/CBufferConduit.h"
#include "core/ClientSourceFactory.h"
#include "core/IClientSource.h"
#include "devlink/devlink.h"
#include "threadkit/JMutex.h"

namespace devlink {

// A motion cell rectangle of the motion editor: grid cells and a kind.
struct MotionCellRect {
    uint8_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t kind = 0;
};

struct ZoomRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

struct ClientContext {
    using Word = std::atomic<int32_t>;
    using UWord = std::atomic<uint32_t>;

    ClientContext() = default;
    ClientContext(const ClientContext&) = delete;
    ClientContext& operator=(const ClientContext&) = delete;
    // Deletes the source, then the owned conduits (the stop export has
    // stopped them).
    ~ClientContext() = default;

    // Reports an event of this client: to the registered MessageCallback
    // with the handle and the block's user value, else as the notify message
    // posted to the block's notify window (wParam = code, lParam = value),
    // else nowhere. Any thread.
    void RaiseClientEvent(int code, int value);
    // Stores a stream status as the connection state and reports (256, state).
    void SetStreamState(int state);

    uint32_t openMode = 0;       // DURED_OpenFile's format code (5: WAV)
    ClientStartParams params{};  // the caller's block, copied

    // What the source writes and the display and audio player read. For
    // live clients the audio conduit is the process's live-audio conduit.
    CIConduit* videoConduit = nullptr;
    CIConduit* audioConduit = nullptr;

    int32_t fileReplay = 0;
    int32_t recorderReplay = 0;
    char replayStartTime[20] = {};     // recorder replay's start, as requested
    char replayPositionTime[20] = {};  // updated by the RTSP source (fieldLock)

    // Recording (fieldLock guards the paths).
    char recordPath[256] = {};
    char snapshotPath[256] = {};
    char alarmRecordPath[256] = {};
    UWord recordStartTick{0};
    UWord recordDurationMs{0};
    UWord alarmRecordStartTick{0};
    UWord alarmRecordDurationMs{0};

    // Split from the block's address (an IPv6 host without brackets).
    std::string host;
    std::string urlPath;
    int32_t port = 0;
    int32_t port2 = 0;  // a second copy of the port

    Word connectionState{0};       // last stream status value (EVENT_STREAM)
    Word receivedBitRate{0};       // 1024 bit/s units, measured by the RTSP sources
    Word latestVideoTimestamp{0};  // ms

    // Motion (fieldLock guards the sets).
    MotionRegionSet motionRegions{};
    MotionCellRect motionCells[8] = {};
    UWord regionMotionTicks[16] = {};
    Word overlayMode{0};  // 1 region set, 2 recent motion (32 x 24), 4 cells, 8 recent motion on the grid
    Word gridRows{24};
    Word gridColumns{32};
    UWord motionMask{0};

    Word windowWidth{0};
    Word windowHeight{0};
    Word verticalFlip{0};
    Word rotate180{0};

    // Stream parameters.
    Word width{0};
    Word height{0};
    Word frameRate{0};
    Word bitRate{0};  // bit/s
    Word framesToHold{0};
    Word audioOn{0};
    std::atomic<uint8_t> audioType{0};
    Word audioSampleRate{0};                   // Hz; below 1: the players choose by audio type
    Word audioFinished{0};                     // set by a replay's audio player when it ends
    std::atomic<uint8_t> videoPayloadType{0};  // 96 H.264, 98 H.265, 26 JPEG

    // Replay.
    Word sourceKind{0};  // 1 the maker's RTSP server, 2 a recorder, 255 other
    Word recordId{0};
    Word replaySpeed{0};  // speed exponent, -4 .. +4: 2^n times normal speed
    Word replayMode{0};   // 0 playing, 1 paused, 2 stepping
    Word savedReplayMode{0};
    Word stepRequest{0};
    Word totalTime{0};    // s, local files
    Word currentTime{0};  // s: into a local file, or into a recorder replay since its first picture
    Word seekTarget{0};
    Word seekRequest{0};
    Word seekWhilePaused{0};

    Word decoderBusy{0};
    Word endOfFile{0};

    // Kept by the display thread.
    Word queuedFrames{0};
    Word decodedWidth{0};
    Word decodedHeight{0};
    Word pictureShown{0};
    Word decoderReopen{0};
    // ms: the time of a recorder replay's first picture, set by the source
    // that receives it (file replays count from 0); the display reports the
    // current time from it.
    Word replayTimeBase{0};

    intptr_t self = 0;  // the client handle

    Word verticalBlank{0};
    Word localZoomOn{0};
    Word relayFlag{0};
    Word relayDeviceChannel{0};
    ZoomRect localZoom{};  // fieldLock
    Word electronicZoom{0};
    Word zoomStep{-1};

    char filePath[260] = {};

    JMutex fieldLock;

    // Owned; the source goes before the conduits it writes.
    std::unique_ptr<CBufferConduit> ownVideoConduit;
    std::unique_ptr<CBufferConduit> ownAudioConduit;
    std::unique_ptr<IClientSource> source;
};

// The context of a live handle, kept alive while the caller holds it; null
// for 0, a stale, stopped or forged handle. Any thread.
std::shared_ptr<ClientContext> FindClient(intptr_t handle);

// The source kind of a client: file, live or recorder replay, by transport
// and device kind. False for an unknown transport.
bool ChooseSourceKind(const ClientContext& context, ClientSourceKind* kind);

// Creates the conduits and the source of a filled context, starts the source
// and makes the context findable. Returns its handle, or 0 after releasing
// everything it made.
intptr_t StartClient(std::shared_ptr<ClientContext> context);

// Takes the client out of the registry and stops it: the replay audio
// conduit, the video conduit and the source. 1, or 0 for an unknown handle.
int StopClient(intptr_t handle);

}  // namespace devlink
