#pragma once
// The ring-buffer conduit. One producer and one consumer thread; Stop and
// Reset from any thread.

#include <atomic>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>

#include "core/CIConduit.h"
#include "threadkit/CVQEvent.h"
#include "threadkit/JMutex.h"

namespace devlink {

class CBufferConduit final : public CIConduit {
public:
    CBufferConduit() = default;
    ~CBufferConduit() override;
    CBufferConduit(const CBufferConduit&) = delete;
    CBufferConduit& operator=(const CBufferConduit&) = delete;

    bool Init(uint32_t size, bool blocking, uint32_t lowLevel, bool frameMode) override;
    void Release() override;
    void Reset() override;
    void SetBlocking(bool blocking) override;
    int GetData(uint8_t* dst, uint32_t len, uint32_t* remaining, uint32_t ms) override;
    bool PutData(const uint8_t* data, uint32_t len, int frameEnd, uint32_t a, uint32_t b) override;
    bool PutData(const char* data, uint32_t len, int frameEnd, uint32_t a, uint32_t b) override;
    bool WriteStepFile(const uint8_t* data, uint32_t len, uint32_t a) override;
    uint32_t GetDataSize() override;
    int GetFrameCount() override;
    void EndFrame(uint32_t a, uint32_t b) override;
    int GetFrame(uint8_t* dst, uint32_t size, int* count, ConduitFrameInfo* info,
                 uint32_t ms) override;
    int WaitFrame(uint8_t* dst, uint32_t size, int* count, ConduitFrameInfo* info,
                  uint32_t ms) override;
    int ReadStepFile(uint8_t* dst, uint32_t size, int* count, ConduitFrameInfo* info,
                     uint32_t ms) override;
    void Stop() override;
    bool PeekFrameInfo(ConduitFrameInfo* info) override;
    bool ReplaceFrameInfo(const ConduitFrameInfo& info) override;

    // For a consumer that waits instead of polling, frame mode only; the
    // consumer thread. WaitFrames blocks until at least `frames` complete
    // frames are queued, or ms pass: 1 when they are queued, 0 on time-out,
    // -1 at once when the conduit is stopped. DropFrame removes the head
    // frame without copying it: its length with *count the frames left and
    // *info its descriptor (each when not null), or 0 when none is queued or
    // the conduit is stopped.
    int WaitFrames(int frames, uint32_t ms);
    int DropFrame(int* count, ConduitFrameInfo* info);

    // Frames that were larger than the consumer's buffer and were dropped.
    uint64_t DroppedFrameCount();
    // This conduit's step file (in its own folder under the suite's
    // temporary folder); empty before Init.
    std::filesystem::path StepFilePath();

private:
    // All *Locked members: the caller holds m_lock.
    // Raw ring copies at a ring offset, wrapping at the end.
    void CopyIn(uint32_t at, const uint8_t* data, uint32_t len);
    void CopyOut(uint32_t at, uint8_t* dst, uint32_t len) const;
    uint32_t Advance(uint32_t pos, uint32_t len) const;
    // Takes the head frame into dst (its length), or drops it when it
    // exceeds size (0); -1 when no frame is queued. `waiting`: called by
    // WaitFrame, which lets a blocking producer go on below the low level.
    int TakeFrame(uint8_t* dst, uint32_t size, int* count, ConduitFrameInfo* info, bool waiting);
    // Appends a copied piece at `at` to the stored bytes and the frame.
    void CommitPutLocked(uint32_t at, uint32_t len, int frameEnd, uint32_t a, uint32_t b);
    // Removes the head frame, copied from `at`; *count gets the frames left.
    void CommitTakeLocked(uint32_t at, uint32_t len, int* count);
    // Removes len stored bytes from `at` and lets a waiting producer go on.
    void ConsumeLocked(uint32_t at, uint32_t len);
    // Drops the bytes of the pending frame already put.
    void DiscardPendingLocked();
    // Sets the data event exactly while the consumer has something to take
    // (m_frameWant complete frames; in byte-stream mode m_byteWant bytes) or
    // after Stop.
    void UpdateDataEventLocked();
    void CloseStepFilesLocked();

    // Guards every member below except the events and m_stopped. The ring's
    // bytes are copied outside it: the producer writes only past the stored
    // bytes and the consumer reads only stored ones; m_generation tells both
    // whether a Reset came in between. Init and Release must not run while
    // any other operation does.
    JMutex m_lock;
    CVQEvent m_dataEvent;   // manual reset: the consumer has something to take
    CVQEvent m_spaceEvent;  // auto reset: a blocking producer may find room
    bool m_dataSignalled = false;

    std::unique_ptr<uint8_t[]> m_ring;
    uint32_t m_capacity = 0;
    uint32_t m_fill = 0;
    uint32_t m_readPos = 0;
    uint32_t m_writePos = 0;
    uint64_t m_generation = 0;  // bumped by Init, Reset and Release

    // The frame being put: where it starts and how many bytes it holds. A
    // frame that lost a piece is broken: its further pieces are refused up to
    // its frame end, so no partial frame is ever queued.
    uint32_t m_pendingStart = 0;
    uint32_t m_pendingBytes = 0;
    bool m_pendingBroken = false;

    std::atomic<bool> m_stopped{false};
    uint32_t m_lowLevel = 0;
    bool m_blocking = false;
    bool m_frameMode = false;
    uint32_t m_byteWant = 1;  // bytes a waiting GetData needs
    size_t m_frameWant = 1;   // frames a waiting WaitFrames needs
    std::deque<ConduitFrameInfo> m_frames;
    uint64_t m_dropped = 0;

    std::filesystem::path m_stepPath;
    std::FILE* m_stepWrite = nullptr;
    std::FILE* m_stepRead = nullptr;
};

}  // namespace devlink
