#pragma once
// The frame buffer between one producer thread (a stream source) and one
// consumer thread (the display thread, an audio player). Producers put
// encoded frames in pieces; consumers take whole frames, or raw bytes, with
// a time-out in milliseconds.

#include <cstdint>

namespace devlink {

// One complete frame of a conduit, four 32-bit words. The step file stores
// it as four little-endian words in this order.
struct ConduitFrameInfo {
    uint32_t ringOffset = 0;  // where the frame's first byte lies in the ring
    uint32_t length = 0;      // frame length in bytes
    uint32_t wordA = 0;       // producer's word: video time stamp in ms; audio 0 or a time stamp
    uint32_t wordB = 0;       // producer's word: 0 from the live sources
};
static_assert(sizeof(ConduitFrameInfo) == 16);

class CIConduit {
public:
    virtual ~CIConduit() = default;

    // Allocates a ring of `size` bytes (freeing an older one) and clears the
    // conduit. Only in frame mode are frames (descriptors) kept. True when
    // the ring exists.
    virtual bool Init(uint32_t size, bool blocking, uint32_t lowLevel, bool frameMode) = 0;
    // Frees the ring, empties the conduit and deletes its step file.
    virtual void Release() = 0;
    // Empties the conduit and clears its stop state; any thread.
    virtual void Reset() = 0;
    virtual void SetBlocking(bool blocking) = 0;
    // Byte-stream read of exactly len bytes, waiting up to ms for them.
    // Returns len, or 0 when they did not come; *remaining (when not null)
    // receives the fill after the read.
    virtual int GetData(uint8_t* dst, uint32_t len, uint32_t* remaining, uint32_t ms) = 0;
    // Appends a piece of the current frame; frameEnd 1 completes the frame
    // with the words a and b. True when the piece was taken.
    virtual bool PutData(const uint8_t* data, uint32_t len, int frameEnd, uint32_t a,
                         uint32_t b) = 0;
    virtual bool PutData(const char* data, uint32_t len, int frameEnd, uint32_t a,
                         uint32_t b) = 0;
    // Appends one record {0, len, a, 0} and len bytes to the conduit's step
    // file. False when the file cannot be opened.
    virtual bool WriteStepFile(const uint8_t* data, uint32_t len, uint32_t a) = 0;
    virtual uint32_t GetDataSize() = 0;  // bytes stored
    virtual int GetFrameCount() = 0;     // complete frames queued
    // Completes the pending frame (when it holds bytes) with the words a, b.
    virtual void EndFrame(uint32_t a, uint32_t b) = 0;
    // Take the next whole frame into dst (size bytes). Return its length, or
    // 0 when none was taken; *info receives its descriptor and *count the
    // frames still queued. GetFrame never blocks; WaitFrame waits up to ms.
    virtual int GetFrame(uint8_t* dst, uint32_t size, int* count, ConduitFrameInfo* info,
                         uint32_t ms) = 0;
    virtual int WaitFrame(uint8_t* dst, uint32_t size, int* count, ConduitFrameInfo* info,
                          uint32_t ms) = 0;
    // Reads the next record of the step file. Returns its length, or 0 when
    // the file is missing, no whole record is there, or the frame is larger
    // than size (it is then skipped).
    virtual int ReadStepFile(uint8_t* dst, uint32_t size, int* count, ConduitFrameInfo* info,
                             uint32_t ms) = 0;
    // Wakes every waiting producer and consumer; puts and gets fail until
    // Reset. Any thread.
    virtual void Stop() = 0;
    // Copy / replace the head descriptor; false when no frame is queued.
    virtual bool PeekFrameInfo(ConduitFrameInfo* info) = 0;
    virtual bool ReplaceFrameInfo(const ConduitFrameInfo& info) = 0;
};

}  // namespace devlink
