#pragma once
// One stream of a device object (session 0 the main stream, session 1 the
// sub stream): the Devlink client that carries it and what runs on it.
//
// Embedded in its device object and never moved: its address is the user
// value of its Devlink client, which DeviceEventCallback reads owner and
// stream index from on Devlink's threads. Owner and stream index are fixed
// at construction; the other fields are atomic so that any thread may read
// them while the device's connection operations change them.

#include <atomic>
#include <cstdint>

namespace devicemodel {

class CIDevice;

struct StreamSession {
    // Known to DeviceEventCallback from construction to destruction.
    StreamSession(CIDevice* device, int32_t index);
    ~StreamSession();
    StreamSession(const StreamSession&) = delete;
    StreamSession& operator=(const StreamSession&) = delete;

    // After its client was stopped: every field but owner and stream index
    // back to 0.
    void Reset();

    CIDevice* const owner;
    std::atomic<intptr_t> client{0};    // Devlink client handle; 0 while not connected
    std::atomic<int32_t> view{0};       // 1 while the client's view is started into a window
    std::atomic<int32_t> recording{0};  // result of DURED_ClientStartRecord; 0 when stopped
    std::atomic<int32_t> spareFlag{0};  // never set
    std::atomic<int32_t> audio{0};      // result of DURED_ClientPlayAudio; 0 when stopped
    std::atomic<int32_t> talk{0};       // result of DURED_ClientStartTalk; 0 when stopped
    std::atomic<int32_t> ptzCentre{0};  // 1 when the last PTZ command was 18 (centre)
    const int32_t streamIndex;          // 0 main stream, 1 sub stream
};

}  // namespace devicemodel
