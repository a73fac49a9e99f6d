/*
 * Carries bytes, or whole frames in frame mode, from a producer to a consumer through a ring of
 * fixed size. Init must succeed before anything can be stored; PutData then adds bytes behind
 * m_writePos and the readers take them from m_readPos, with m_lock guarding the positions, the
 * counts and the frame queue. Large pieces are copied between two locked sections, and
 * m_generation tells the second one whether the ring was reset meanwhile. The data event wakes
 * readers, the space event wakes a blocked producer, and Stop wakes both. The step file is a
 * separate path past the ring, a file of records written and read one at a time.
 */
#include "core/CBufferConduit.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <system_error>

#include "core/DebugLog.h"
#include "paths/Paths.h"

namespace devlink {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kBlockingWaitMs = 1000;  // a blocking producer's wait for room
constexpr char kStepFileName[] = "step_by_step.h264";
constexpr int kNothingQueued = -1;  // TakeFrame found no complete frame
// Pieces and frames up to this size are copied under the lock; larger ones
// outside it, so that producer and consumer copy at the same time.
constexpr uint32_t kCopyUnderLockBytes = 16384;

// Each conduit of the process gets its own step file folder.
std::atomic<uint64_t> g_conduitSerial{0};

// Writes byte by byte, so the file looks the same whatever the machine's byte order: 0x01020304 is
// stored as 04 03 02 01.
void StoreLE32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Each byte is widened to uint32_t before the shift; as a plain int, a top byte of 0x80 or more
// would be shifted into the sign bit.
uint32_t LoadLE32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

CBufferConduit::~CBufferConduit()
{
    Release();
}

// Can be called again to change size or mode; whatever was stored is dropped. A size of 0 or a
// failed allocation leaves the capacity at 0 and returns false, and PutData then refuses
// everything.
bool CBufferConduit::Init(uint32_t size, bool blocking, uint32_t lowLevel, bool frameMode)
{
    JMutexAutoLock g(m_lock);
    m_ring.reset();
    m_dataEvent.Create(1, 0);
    m_spaceEvent.Create(0, 1);
    // The flag mirrors the state of the data event and has to be cleared when the event is created
    // anew, or UpdateDataEventLocked would skip a needed Set.
    m_dataSignalled = false;
    if (size != 0)
        m_ring.reset(new (std::nothrow) uint8_t[size]);
    m_capacity = m_ring ? size : 0;
    m_fill = m_readPos = m_writePos = 0;
    m_pendingStart = m_pendingBytes = 0;
    m_pendingBroken = false;
    m_stopped = false;
    m_blocking = blocking;
    m_lowLevel = lowLevel;
    m_frameMode = frameMode;
    m_byteWant = 1;
    m_frameWant = 1;
    m_frames.clear();
    // Voids a large copy that began before this call: its second locked section sees another
    // number and commits nothing.
    ++m_generation;
    // The path is chosen once and kept by later calls. Process id and serial number keep conduits
    // apart; nothing is created on disk until WriteStepFile.
    if (m_stepPath.empty()) {
        const std::string folder = "conduit_" + std::to_string(::getpid()) + "_" +
                                   std::to_string(++g_conduitSerial);
        m_stepPath = tarvo::paths::TempDir() / folder / kStepFileName;
    }
    return m_ring != nullptr;
}

// Empties the conduit and deletes its step file. It may run twice, as when the destructor follows
// an explicit call.
void CBufferConduit::Release()
{
    JMutexAutoLock g(m_lock);
    m_ring.reset();
    m_capacity = m_fill = m_readPos = m_writePos = 0;
    m_pendingStart = m_pendingBytes = 0;
    m_pendingBroken = false;
    m_frames.clear();
    ++m_generation;
    CloseStepFilesLocked();
    if (!m_stepPath.empty()) {
        std::error_code ec;
        fs::remove(m_stepPath, ec);
        fs::remove(m_stepPath.parent_path(), ec);  // only when empty
    }
}

// Empties the ring but keeps its memory and mode. It also ends a stop, so the conduit can be used
// again after Stop without a new Init.
void CBufferConduit::Reset()
{
    JMutexAutoLock g(m_lock);
    m_fill = m_readPos = m_writePos = 0;
    m_pendingStart = m_pendingBytes = 0;
    m_pendingBroken = false;
    m_frames.clear();
    ++m_generation;
    m_stopped = false;
    // A producer waiting for room wakes up and finds the ring empty.
    m_spaceEvent.Set();
    UpdateDataEventLocked();
}

void CBufferConduit::SetBlocking(bool blocking)
{
    JMutexAutoLock g(m_lock);
    m_blocking = blocking;
}

// Copies in two parts when the piece crosses the end of the ring. With a capacity of 10, 5 bytes
// at position 8 go to 8 and 9, and the remaining 3 to 0 to 2. The caller makes sure that `at` lies
// inside the ring and that the bytes fit.
void CBufferConduit::CopyIn(uint32_t at, const uint8_t* data, uint32_t len)
{
    // PutData accepts a null pointer with length 0, which must not reach memcpy.
    if (len == 0)
        return;
    const uint32_t first = len < m_capacity - at ? len : m_capacity - at;
    std::memcpy(m_ring.get() + at, data, first);
    std::memcpy(m_ring.get(), data + first, len - first);
}

void CBufferConduit::CopyOut(uint32_t at, uint8_t* dst, uint32_t len) const
{
    if (len == 0)
        return;
    const uint32_t first = len < m_capacity - at ? len : m_capacity - at;
    std::memcpy(dst, m_ring.get() + at, first);
    std::memcpy(dst + first, m_ring.get(), len - first);
}

uint32_t CBufferConduit::Advance(uint32_t pos, uint32_t len) const
{
    // Adds in 64 bits, since two 32-bit values can overflow before the remainder is taken. With a
    // capacity of 10, 8 + 5 = 13 becomes 3. The capacity must not be 0.
    return uint32_t((uint64_t(pos) + len) % m_capacity);
}

// Takes back the stored pieces of the unfinished frame and leaves the finished ones alone. With
// the frame starting at 100, 30 bytes of it stored and a fill of 80, writing resumes at 100 with a
// fill of 50.
void CBufferConduit::DiscardPendingLocked()
{
    m_writePos = m_pendingStart;
    m_fill -= m_pendingBytes;
    m_pendingBytes = 0;
}

// Must run after each change of the fill, the queue, the wanted amounts or the stop flag, with the
// lock held. A stopped conduit counts as ready, so that waiting readers wake up and notice the
// stop.
void CBufferConduit::UpdateDataEventLocked()
{
    const bool ready =
        m_stopped || (m_frameMode ? m_frames.size() >= m_frameWant : m_fill >= m_byteWant);
    if (ready == m_dataSignalled)
        return;
    if (ready)
        m_dataEvent.Set();
    else
        m_dataEvent.Reset();
    m_dataSignalled = ready;
}

bool CBufferConduit::PutData(const char* data, uint32_t len, int frameEnd, uint32_t a, uint32_t b)
{
    return PutData(reinterpret_cast<const uint8_t*>(data), len, frameEnd, a, b);
}

// Stores a piece completely or not at all. In frame mode `frameEnd` 1 closes the frame, and only
// that call's `a` and `b` are kept with it. A piece of length 0 can close a frame whose bytes are
// already stored.
bool CBufferConduit::PutData(const uint8_t* data, uint32_t len, int frameEnd, uint32_t a,
                             uint32_t b)
{
    if (m_stopped || (len > 0 && !data))
        return false;

    // Fixed once for the whole call, so being woken several times without enough room does not add
    // up to a longer wait.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kBlockingWaitMs);
    uint32_t at = 0;
    uint64_t generation = 0;
    for (;;) {
        {
            JMutexAutoLock g(m_lock);
            if (m_stopped || !m_ring)
                return false;
            // An earlier piece of this frame was lost, so the rest is refused as well, including
            // the last piece. That one clears the flag, and the next frame starts clean.
            if (m_frameMode && m_pendingBroken) {
                if (frameEnd == 1)
                    m_pendingBroken = false;
                return false;
            }
            // The 64-bit sum keeps a huge length from wrapping round and seeming to fit. A piece
            // larger than the whole ring does not fit even when it is empty, so a blocking
            // producer waits out its time and then fails.
            if (uint64_t(m_fill) + len <= m_capacity) {
                if (len <= kCopyUnderLockBytes) {
                    CopyIn(m_writePos, data, len);
                    CommitPutLocked(m_writePos, len, frameEnd, a, b);
                    return true;
                }
                at = m_writePos;
                generation = m_generation;
                break;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (!m_blocking || left.count() <= 0) {
                // Full: the piece is dropped and so is the rest of its frame.
                if (m_frameMode) {
                    DiscardPendingLocked();
                    // If the refused piece was itself the last of its frame, nothing is left to
                    // skip and the next frame may be stored.
                    m_pendingBroken = frameEnd != 1;
                }
                return false;
            }
        }
        // Blocking mode: wait, without the lock, until a consumer makes room.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The time left is limited to 0 from below, since a negative value would turn into a very
        // long wait. The result is not looked at: the loop checks room and deadline again under
        // the lock.
        m_spaceEvent.Wait(uint32_t(left.count() > 0 ? left.count() : 0));
    }

    // The bytes after the stored ones belong to the producer alone, so a
    // large piece is copied without the lock; only a Reset meanwhile voids
    // the copy.
    CopyIn(at, data, len);

    JMutexAutoLock g(m_lock);
    // After a reset `at` no longer matches the write position, so the copied bytes are given up
    // without being counted.
    if (m_generation != generation || m_stopped)
        return false;
    CommitPutLocked(at, len, frameEnd, a, b);
    return true;
}

// Makes copied bytes visible: until m_fill grows here, no reader counts them. The fill is raised
// rather than set, because the consumer may have taken bytes during an unlocked copy.
void CBufferConduit::CommitPutLocked(uint32_t at, uint32_t len, int frameEnd, uint32_t a,
                                     uint32_t b)
{
    m_writePos = Advance(at, len);
    m_fill += len;
    if (m_frameMode) {
        m_pendingBytes += len;
        // A frame end without stored bytes queues nothing, so no frame in the queue is empty.
        if (frameEnd == 1 && m_pendingBytes > 0) {
            m_frames.push_back({m_pendingStart, m_pendingBytes, a, b});
            m_pendingBytes = 0;
            m_pendingStart = m_writePos;
        }
    }
    UpdateDataEventLocked();
}

// Appends one record: four little-endian words (0, length, `a`, 0), then the bytes, so 5 bytes of
// data take 21 in the file. The first write creates the folder and empties an older file.
bool CBufferConduit::WriteStepFile(const uint8_t* data, uint32_t len, uint32_t a)
{
    JMutexAutoLock g(m_lock);
    if (m_stepPath.empty() || (len > 0 && !data))
        return false;
    if (!m_stepWrite) {
        std::error_code ec;
        fs::create_directories(m_stepPath.parent_path(), ec);
        m_stepWrite = std::fopen(m_stepPath.c_str(), "wb");
        if (!m_stepWrite)
            return false;
    }
    uint8_t record[16];
    StoreLE32(record, 0);
    StoreLE32(record + 4, len);
    StoreLE32(record + 8, a);
    StoreLE32(record + 12, 0);
    const bool ok = std::fwrite(record, 1, sizeof(record), m_stepWrite) == sizeof(record) &&
                    std::fwrite(data, 1, len, m_stepWrite) == len;
    // ReadStepFile reads through a handle of its own and would not see bytes still held in this
    // one's buffer.
    std::fflush(m_stepWrite);
    return ok;
}

uint32_t CBufferConduit::GetDataSize()
{
    JMutexAutoLock g(m_lock);
    // In frame mode this includes the pieces of a frame that is not finished yet.
    return m_fill;
}

int CBufferConduit::GetFrameCount()
{
    JMutexAutoLock g(m_lock);
    return int(m_frames.size());
}

// Closes the frame for a producer that learns of its end only after the last piece. For a broken
// frame it just clears the flag, and nothing is queued.
void CBufferConduit::EndFrame(uint32_t a, uint32_t b)
{
    JMutexAutoLock g(m_lock);
    if (!m_frameMode)
        return;
    if (m_pendingBroken) {
        m_pendingBroken = false;
        return;
    }
    if (m_pendingBytes == 0)
        return;
    m_frames.push_back({m_pendingStart, m_pendingBytes, a, b});
    m_pendingBytes = 0;
    m_pendingStart = m_writePos;
    UpdateDataEventLocked();
}

// Returns the frame's length, 0 when there is nothing to hand over, or kNothingQueued, which lets
// WaitFrame tell an empty queue from a stop or a dropped frame. `info` is filled in for a dropped
// frame too.
int CBufferConduit::TakeFrame(uint8_t* dst, uint32_t size, int* count, ConduitFrameInfo* info,
                              bool waiting)
{
    ConduitFrameInfo head;
    uint32_t at = 0;
    uint64_t generation = 0;
    {
        JMutexAutoLock g(m_lock);
        // A reader about to wait with the fill below the low level first wakes the producer, which
        // may be waiting for room.
        if (waiting && m_blocking && m_fill < m_lowLevel)
            m_spaceEvent.Set();
        if (m_stopped || !m_frameMode)
            return 0;
        if (m_frames.empty())
            return kNothingQueued;
        head = m_frames.front();
        if (info)
            *info = head;
        if (head.length <= size && head.length <= kCopyUnderLockBytes) {
            CopyOut(m_readPos, dst, head.length);
            CommitTakeLocked(m_readPos, head.length, count);
            return int(head.length);
        }
        if (head.length <= size) {
            at = m_readPos;
            generation = m_generation;
        } else {
            // Kept queued, it would block the stream for good: drop it.
            ++m_dropped;
            CommitTakeLocked(m_readPos, head.length, count);
        }
    }
    // The frame was removed above; the message is written here, after the lock has been released.
    if (head.length > size) {
        WriteLog("conduit dropped a frame of %u bytes, larger than the reader's %u bytes\n",
                 head.length, size);
        return 0;
    }

    // Stored bytes are never touched by the producer, so a large frame is
    // copied without the lock; only a Reset meanwhile voids the copy.
    CopyOut(at, dst, head.length);

    JMutexAutoLock g(m_lock);
    if (m_generation != generation)
        return 0;
    CommitTakeLocked(at, head.length, count);
    return int(head.length);
}

void CBufferConduit::CommitTakeLocked(uint32_t at, uint32_t len, int* count)
{
    // The frame leaves the queue before ConsumeLocked updates the data event, so the event is
    // judged by the frames that remain. `count` receives that same number.
    m_frames.pop_front();
    ConsumeLocked(at, len);
    if (count)
        *count = int(m_frames.size());
}

void CBufferConduit::ConsumeLocked(uint32_t at, uint32_t len)
{
    m_readPos = Advance(at, len);
    m_fill -= len;
    if (m_blocking)
        m_spaceEvent.Set();
    UpdateDataEventLocked();
}

// Does not wait, and ignores the time given. An empty queue is reported as 0, like any other
// failure.
int CBufferConduit::GetFrame(uint8_t* dst, uint32_t size, int* count, ConduitFrameInfo* info,
                             uint32_t /*ms*/)
{
    if (m_stopped || !dst)
        return 0;
    return std::max(TakeFrame(dst, size, count, info, false), 0);
}

// Tries, waits once for the data event and tries once more. A return of 0 can mean that the time
// ran out, the conduit stopped or the frame was too large.
int CBufferConduit::WaitFrame(uint8_t* dst, uint32_t size, int* count, ConduitFrameInfo* info,
                              uint32_t ms)
{
    if (m_stopped || !dst)
        return 0;
    const int taken = TakeFrame(dst, size, count, info, true);
    if (taken != kNothingQueued)
        return taken;
    if (m_dataEvent.Wait(ms) != 0) {
        JMutexAutoLock g(m_lock);
        if (m_blocking)
            m_spaceEvent.Set();
        return 0;
    }
    return std::max(TakeFrame(dst, size, count, info, false), 0);
}

// Hands over exactly `len` bytes or none. Only for conduits without frame mode; a request above
// the capacity is refused at once, since it could not be met.
int CBufferConduit::GetData(uint8_t* dst, uint32_t len, uint32_t* remaining, uint32_t ms)
{
    if (m_stopped || !dst || len == 0)
        return 0;
    bool enough = false;
    bool blocking = false;
    {
        JMutexAutoLock g(m_lock);
        // Raw reads would tear the frames of a frame-mode conduit apart.
        if (m_frameMode || len > m_capacity)
            return 0;
        blocking = m_blocking;
        if (blocking && m_fill < m_lowLevel)
            m_spaceEvent.Set();
        enough = m_fill >= len;
        if (!enough) {
            m_byteWant = len;  // the data event now waits for len bytes
            UpdateDataEventLocked();
        }
    }
    if (!enough) {
        const int woke = m_dataEvent.Wait(ms);
        JMutexAutoLock g(m_lock);
        // Back to the normal threshold, whether the wait succeeded or not; otherwise later readers
        // would be woken only at this call's amount.
        m_byteWant = 1;
        UpdateDataEventLocked();
        if (woke != 0 && blocking)
            m_spaceEvent.Set();
    }

    uint32_t at = 0;
    uint64_t generation = 0;
    {
        JMutexAutoLock g(m_lock);
        // Checked again because the wait may have ended by time or by Stop, without enough bytes
        // having arrived.
        if (m_stopped || m_fill < len)
            return 0;
        at = m_readPos;
        generation = m_generation;
    }

    CopyOut(at, dst, len);  // stored bytes: see TakeFrame

    JMutexAutoLock g(m_lock);
    if (m_generation != generation)
        return 0;
    ConsumeLocked(at, len);
    if (remaining)
        *remaining = m_fill;
    return int(len);
}

// Reads the next record and remembers its place between calls by keeping the file open. A return
// of 0 means no file, no complete record, a skipped record or one without data.
int CBufferConduit::ReadStepFile(uint8_t* dst, uint32_t size, int* /*count*/,
                                 ConduitFrameInfo* info, uint32_t /*ms*/)
{
    JMutexAutoLock g(m_lock);
    if (m_stepPath.empty())
        return 0;
    if (!m_stepRead) {
        m_stepRead = std::fopen(m_stepPath.c_str(), "rb");
        if (!m_stepRead)
            return 0;
    }
    // A record that is not all there yet is read again next time.
    const long start = std::ftell(m_stepRead);
    // Clearing the end-of-file mark lets the next call see bytes appended since, and going back to
    // the record's start keeps header and data together.
    const auto rewind = [&]() {
        std::clearerr(m_stepRead);
        std::fseek(m_stepRead, start, SEEK_SET);
        return 0;
    };
    uint8_t record[16];
    if (std::fread(record, 1, sizeof(record), m_stepRead) != sizeof(record))
        return rewind();
    ConduitFrameInfo read;
    read.ringOffset = LoadLE32(record);
    read.length = LoadLE32(record + 4);
    read.wordA = LoadLE32(record + 8);
    read.wordB = LoadLE32(record + 12);
    if (info)
        *info = read;
    // A record too large for the buffer is passed over, so it does not hold up those behind it;
    // `info` still tells its length.
    if (read.length > size || !dst) {
        std::fseek(m_stepRead, long(read.length), SEEK_CUR);  // skipped
        return 0;
    }
    if (std::fread(dst, 1, read.length, m_stepRead) != read.length)
        return rewind();
    return int(read.length);
}

// Waits until that many frames are queued, with anything below 1 counting as 1. Answers 1 when
// they are there, 0 when not, and -1 when stopped or not in frame mode.
int CBufferConduit::WaitFrames(int frames, uint32_t ms)
{
    const size_t want = size_t(std::max(frames, 1));
    {
        JMutexAutoLock g(m_lock);
        if (m_stopped || !m_frameMode)
            return -1;
        if (m_frames.size() >= want)
            return 1;
        // Raises the threshold of the data event: with 2 frames queued and 3 wanted, the event is
        // reset and set again by the third.
        m_frameWant = want;
        UpdateDataEventLocked();
    }
    m_dataEvent.Wait(ms);
    JMutexAutoLock g(m_lock);
    m_frameWant = 1;
    UpdateDataEventLocked();
    if (m_stopped)
        return -1;
    // The queue decides, not the outcome of the wait, so frames arriving just as the time runs out
    // still count.
    return m_frames.size() >= want ? 1 : 0;
}

// Removes the oldest frame without copying it and returns its length, making room like a normal
// read.
int CBufferConduit::DropFrame(int* count, ConduitFrameInfo* info)
{
    JMutexAutoLock g(m_lock);
    if (m_stopped || m_frames.empty())
        return 0;
    const ConduitFrameInfo head = m_frames.front();
    if (info)
        *info = head;
    CommitTakeLocked(m_readPos, head.length, count);
    return int(head.length);
}

// Stored data stays, but the calls that store, take or drop data refuse from now on. Both events
// are set, so neither side sleeps on; Reset or Init ends the stop.
void CBufferConduit::Stop()
{
    JMutexAutoLock g(m_lock);
    m_stopped = true;
    UpdateDataEventLocked();
    m_spaceEvent.Set();
}

// Leaves the frame queued, and unlike the reading calls still answers after a stop.
bool CBufferConduit::PeekFrameInfo(ConduitFrameInfo* info)
{
    JMutexAutoLock g(m_lock);
    if (m_frames.empty() || !info)
        return false;
    *info = m_frames.front();
    return true;
}

bool CBufferConduit::ReplaceFrameInfo(const ConduitFrameInfo& info)
{
    JMutexAutoLock g(m_lock);
    if (m_frames.empty())
        return false;
    // The frame's place and length describe the ring and stay as they are.
    m_frames.front().wordA = info.wordA;
    m_frames.front().wordB = info.wordB;
    return true;
}

uint64_t CBufferConduit::DroppedFrameCount()
{
    JMutexAutoLock g(m_lock);
    // Counts only frames too large for the reader's buffer, not those removed by DropFrame or
    // refused by PutData. Init and Reset do not set it back.
    return m_dropped;
}

std::filesystem::path CBufferConduit::StepFilePath()
{
    JMutexAutoLock g(m_lock);
    return m_stepPath;
}

// Clearing the pointers makes the next use open the file again, and the next write then starts it
// from the beginning. The caller holds the lock.
void CBufferConduit::CloseStepFilesLocked()
{
    if (m_stepWrite) {
        std::fclose(m_stepWrite);
        m_stepWrite = nullptr;
    }
    if (m_stepRead) {
        std::fclose(m_stepRead);
        m_stepRead = nullptr;
    }
}

}  // namespace devlink
