#include "media/RecordFileReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace devlink {

namespace {

constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

bool Equals(const std::uint8_t* bytes, std::string_view text)
{
    return std::memcmp(bytes, text.data(), text.size()) == 0;
}

// Reads from offset on into data until size bytes are in or the file ends
// or a read fails; the bytes read.
std::size_t ReadUpTo(int fd, std::uint64_t offset, std::uint8_t* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, data + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

// The frame headers of a walk over the file, read one system call each or
// through a window of the file ahead. A call costs more than copying a
// small frame: on a warm file, walking frames of 5 to 20 KB through a
// 256 KiB window took 0.55 to 0.65 of the time a call per header took, while
// for frames of 40 KB it took twice as long. So the walk reads through the
// window while the steps from header to header average under kDenseStep,
// and each header by itself otherwise.
//
// Reading the window, the walk reads the file in order, which the system's
// read-ahead serves. Headers read by themselves lie too far apart for it:
// from a disk each would cost a read of its own, so the walk then asks for
// the file ahead of it in large steps (POSIX_FADV_WILLNEED). Only then: the
// pages that asks for are cached one by one, not in the large pieces of an
// ordinary read, and every later read of those pages copies more slowly.
class HeaderWalk {
public:
    HeaderWalk(int fd, std::uint64_t fileSize) : fd_(fd), fileSize_(fileSize) {}

    // The size bytes at offset (size <= RecordFrameHeader::kSize), valid
    // until the next call; nullptr when the file ends before them or cannot
    // be read. Offsets come in increasing order.
    const std::uint8_t* At(std::uint64_t offset, std::size_t size)
    {
        const std::uint64_t step = offset > previous_ ? offset - previous_ : 0;
        meanStep_ += (static_cast<double>(step) - meanStep_) / kStepsMeant;
        previous_ = offset;
        const bool dense = meanStep_ < kDenseStep;
        if (dense && window_.Size() == 0)
            window_.Resize(kWindow);
        if (dense || window_.Holds(offset, size))
            return window_.At(fd_, offset, size);
        AskAhead(offset);
        return ReadUpTo(fd_, offset, single_, size) == size ? single_ : nullptr;
    }

private:
    static constexpr std::size_t kWindow = 256 << 10;
    static constexpr double kDenseStep = 24 << 10;
    static constexpr double kStepsMeant = 32;  // about a group of pictures
    static constexpr std::uint64_t kAheadStep = 8 << 20;

    // Keeps the system reading at least kAheadStep beyond offset.
    void AskAhead(std::uint64_t offset)
    {
        asked_ = std::max(asked_, offset);
        while (asked_ < offset + kAheadStep && asked_ < fileSize_) {
            ::posix_fadvise(fd_, static_cast<off_t>(asked_), static_cast<off_t>(kAheadStep), POSIX_FADV_WILLNEED);
            asked_ += kAheadStep;
        }
    }

    const int fd_;
    const std::uint64_t fileSize_;
    FileWindow window_;  // sized at its first use
    std::uint64_t previous_ = 0;
    double meanStep_ = 0;      // moving mean of the steps between headers
    std::uint64_t asked_ = 0;  // the file is asked for up to here
    std::uint8_t single_[RecordFrameHeader::kSize];
};

}  // namespace

void FileWindow::Resize(std::size_t bytes)
{
    bytes_.assign(bytes, 0);
    bytes_.shrink_to_fit();
    fill_ = 0;
}

const std::uint8_t* FileWindow::At(int fd, std::uint64_t offset, std::size_t length)
{
    if (!Holds(offset, length)) {
        start_ = offset;
        fill_ = ReadUpTo(fd, offset, bytes_.data(), bytes_.size());
        if (length > fill_)
            return nullptr;
    }
    return bytes_.data() + (offset - start_);
}

RecordFileReader::~RecordFileReader()
{
    Close();
}

RecordFileReader::OpenResult RecordFileReader::Open(const std::string& path)
{
    return OpenUpTo(path, kNoLimit);
}

RecordFileReader::OpenResult RecordFileReader::OpenUpTo(const std::string& path, std::uint64_t spanMs,
                                                        const KeyFrameFound& found)
{
    Close();
    fd_.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd_)
        return OpenResult::kCannotOpen;
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) {
        Close();
        return OpenResult::kCannotOpen;
    }
    const auto fileSize = static_cast<std::uint64_t>(st.st_size);

    std::uint8_t start[recordfile::kFramesOffset];
    if (!ReadAt(0, start, sizeof start)) {
        Close();
        return OpenResult::kNotRecordFile;
    }
    header_ = RecordFileHeader{};
    if (Equals(start, recordfile::kOlderSignature)) {
        olderForm_ = true;
        header_.frameRate = recordfile::NormalisedFrameRate(start[recordfile::kOlderSignature.size()]);
    } else if (Equals(start, recordfile::kSignature)) {
        olderForm_ = false;
        header_ = RecordFileHeader::Decode(start + recordfile::kSignature.size());
    } else {
        Close();
        return OpenResult::kNotRecordFile;
    }

    timeline_ = RecordTimeline(FramePeriodMs());
    switch (ReadTrailer(fileSize)) {
    case Trailer::kRead:
        TimeTrailerIndex();
        break;
    case Trailer::kEmpty:
        Close();
        return OpenResult::kEmptyIndex;
    case Trailer::kMissing:
        RebuildIndex(fileSize, spanMs, found);
        break;
    }
    Seek(index_.empty() ? recordfile::kFramesOffset : static_cast<std::uint64_t>(index_.front().offset));
    return OpenResult::kOk;
}

std::uint32_t RecordFileReader::FramePeriodMs() const
{
    return 1000u / recordfile::NormalisedFrameRate(header_.frameRate);
}

void RecordFileReader::TimeTrailerIndex()
{
    stamps_.clear();
    for (const RecordIndexEntry& e : index_)
        stamps_.push_back(e.timeStamp);
    for (std::size_t i = 1; i < index_.size(); ++i) {
        // The timeline's rule without a walk where the step between the two
        // entries' stamps settles it; else walked over the frames between.
        const std::optional<std::int64_t> step = RecordTimeline::Step(stamps_[i - 1], stamps_[i]);
        if (step && *step >= 0) {
            index_[i].timeStamp = index_[i - 1].timeStamp + static_cast<std::uint32_t>(*step);
            continue;
        }
        const std::optional<std::uint32_t> walked = WalkedKeyTime(i);
        index_[i].timeStamp = walked ? *walked : index_[i - 1].timeStamp + FramePeriodMs();
    }
}

std::uint32_t RecordFileReader::NextTime(RecordTimeline& timeline, const RecordFrameHeader& header,
                                         std::uint64_t offset, std::uint64_t limit)
{
    const RecordTimeline::Kind kind = RecordTimeline::KindOf(header);
    if (!timeline.Jumps(header.timeStamp))
        return timeline.Next(header.timeStamp, kind);
    // The pictures behind it on the same clock, up to the next anchor (a
    // group of pictures at most).
    constexpr int kLookAhead = 300;
    std::int64_t earliest = 0, at = 0;
    std::uint32_t last = header.timeStamp;
    std::uint64_t next = offset + FrameHeaderSize() + header.length;
    // Read by themselves: the read-ahead window holds the frame being read.
    const std::size_t size = FrameHeaderSize();
    std::uint8_t bytes[RecordFrameHeader::kSize];
    RecordFrameHeader ahead;
    for (int n = 0; n < kLookAhead && next < limit && limit - next >= size && ReadAt(next, bytes, size) &&
                    Classify(bytes, next, limit, ahead) == ReadResult::kFrame;
         ++n) {
        next += size + ahead.length;
        if (!ahead.IsVideo())
            continue;
        const RecordTimeline::Kind aheadKind = RecordTimeline::KindOf(ahead);
        const std::optional<std::int64_t> step = RecordTimeline::Step(last, ahead.timeStamp);
        if (aheadKind != RecordTimeline::Kind::kPicture || !step)
            break;
        at += *step;
        earliest = std::min(earliest, at);
        last = ahead.timeStamp;
    }
    return timeline.Next(header.timeStamp, kind, earliest);
}

std::optional<std::uint32_t> RecordFileReader::WalkedKeyTime(std::size_t i)
{
    RecordTimeline walk(FramePeriodMs());
    walk.Restart(stamps_[i - 1], index_[i - 1].timeStamp);
    const auto end = static_cast<std::uint64_t>(index_[i].offset);
    std::uint64_t at = static_cast<std::uint64_t>(index_[i - 1].offset);
    RecordFrameHeader header;
    // The entry itself is walked from the frame before it.
    if (PeekFrame(at, framesEnd_, header) != ReadResult::kFrame)
        return std::nullopt;
    at += FrameHeaderSize() + header.length;
    while (at < end) {
        if (PeekFrame(at, framesEnd_, header) != ReadResult::kFrame)
            return std::nullopt;
        NextTime(walk, header, at, framesEnd_);
        at += FrameHeaderSize() + header.length;
    }
    if (at != end || PeekFrame(at, framesEnd_, header) != ReadResult::kFrame)
        return std::nullopt;
    return NextTime(walk, header, at, framesEnd_);
}

void RecordFileReader::Seek(std::uint64_t offset)
{
    if (offset == lastRead_ && offset != 0) {
        timeline_ = beforeLastRead_;
        pictureSize_ = beforeLastReadSize_;
    } else {
        pictureSize_.reset();
        const auto after = std::upper_bound(index_.begin(), index_.end(), offset,
                                            [](std::uint64_t at, const RecordIndexEntry& e) {
                                                return at < static_cast<std::uint64_t>(e.offset);
                                            });
        if (after == index_.begin()) {
            timeline_.Reset();
        } else {
            const auto k = static_cast<std::size_t>(after - index_.begin()) - 1;
            timeline_.Restart(stamps_[k], index_[k].timeStamp);
        }
    }
    position_ = offset;
}

void RecordFileReader::Seek(const RecordIndexEntry& keyFrame)
{
    RecordFrameHeader header;
    const auto offset = static_cast<std::uint64_t>(keyFrame.offset);
    Seek(offset);
    if (PeekFrame(offset, hasTrailer_ ? framesEnd_ : kNoLimit, header) == ReadResult::kFrame)
        timeline_.Restart(header.timeStamp, keyFrame.timeStamp);
}

void RecordFileReader::Close()
{
    fd_.reset();
    olderForm_ = false;
    header_ = RecordFileHeader{};
    hasTrailer_ = false;
    index_.clear();
    stamps_.clear();
    framesEnd_ = 0;
    position_ = 0;
    timeline_.Reset();
    pictureSize_.reset();
    lastRead_ = 0;
    window_.Forget();
    large_.clear();
}

void RecordFileReader::SetReadAhead(std::size_t bytes)
{
    window_.Resize(bytes);
}

std::uint32_t RecordFileReader::StartTime() const
{
    return index_.empty() ? 0 : index_.front().timeStamp;
}

std::uint32_t RecordFileReader::DurationSeconds() const
{
    if (index_.empty())
        return 0;
    return (index_.back().timeStamp - index_.front().timeStamp) / 1000;
}

std::uint64_t RecordFileReader::TimeAfterStart(double seconds) const
{
    // Also NaN ends at the start.
    const double held = seconds > 0 ? std::min(seconds, DurationSeconds() + 1.0) : 0.0;
    return std::uint64_t{StartTime()} + static_cast<std::uint64_t>(held * 1000);
}

const RecordIndexEntry* RecordFileReader::KeyFrameAfter(std::uint64_t offset) const
{
    const auto it = std::find_if(index_.begin(), index_.end(), [offset](const RecordIndexEntry& e) {
        return static_cast<std::uint64_t>(e.offset) > offset;
    });
    return it == index_.end() ? nullptr : &*it;
}

const RecordIndexEntry* RecordFileReader::KeyFrameLaterThan(std::uint64_t timeMs) const
{
    // Counted from the first key frame: the times may pass 2^32 ms.
    const std::uint32_t first = StartTime();
    if (timeMs < first)
        return index_.empty() ? nullptr : &index_.front();
    const std::uint64_t after = timeMs - first;
    const auto it = std::find_if(index_.begin(), index_.end(), [first, after](const RecordIndexEntry& e) {
        return std::uint32_t(e.timeStamp - first) > after;
    });
    return it == index_.end() ? nullptr : &*it;
}

RecordFileReader::ReadResult RecordFileReader::ReadFrame(RecordFrameHeader& header,
                                                         std::vector<std::uint8_t>& payload)
{
    std::span<const std::uint8_t> bytes;
    const ReadResult result = ReadFrameInto(header, bytes, payload);
    if (result == ReadResult::kFrame && bytes.data() != payload.data())
        payload.assign(bytes.begin(), bytes.end());
    return result;
}

RecordFileReader::ReadResult RecordFileReader::ReadFrameInPlace(RecordFrameHeader& header,
                                                                std::span<const std::uint8_t>& payload)
{
    return ReadFrameInto(header, payload, large_);
}

RecordFileReader::ReadResult RecordFileReader::ReadFrameInto(RecordFrameHeader& header,
                                                             std::span<const std::uint8_t>& payload,
                                                             std::vector<std::uint8_t>& large)
{
    if (!IsOpen())
        return ReadResult::kEnd;
    const ReadResult result = PeekFrame(position_, hasTrailer_ ? framesEnd_ : kNoLimit, header);
    if (result != ReadResult::kFrame)
        return result;
    const std::uint64_t offset = position_ + FrameHeaderSize();
    if (header.length > 0 && header.length <= window_.Size()) {
        const std::uint8_t* bytes = window_.At(fd_.get(), offset, header.length);
        if (!bytes)
            return ReadResult::kEnd;
        payload = {bytes, header.length};
    } else {
        large.resize(header.length);
        if (!ReadAt(offset, large.data(), large.size()))
            return ReadResult::kEnd;
        payload = large;
    }
    beforeLastRead_ = timeline_;
    beforeLastReadSize_ = pictureSize_;
    lastRead_ = position_;
    header.timeStamp = NextTime(timeline_, header, position_, hasTrailer_ ? framesEnd_ : kNoLimit);
    if (header.IsVideo()) {
        // The size the latest sequence header gives, where there is one.
        if (header.IsKeyFrame())
            if (const std::optional<PictureSize> size = SequenceSizeOf(header_.videoType, payload))
                pictureSize_ = size;
        if (pictureSize_) {
            header.width = pictureSize_->width;
            header.height = pictureSize_->height;
        }
    }
    position_ = offset + header.length;
    return ReadResult::kFrame;
}

bool RecordFileReader::ReadAt(std::uint64_t offset, void* data, std::size_t length) const
{
    return ReadUpTo(fd_.get(), offset, static_cast<std::uint8_t*>(data), length) == length;
}

bool RecordFileReader::ReadThroughWindow(std::uint64_t offset, void* data, std::size_t length)
{
    if (length == 0 || length > window_.Size())
        return ReadAt(offset, data, length);
    const std::uint8_t* bytes = window_.At(fd_.get(), offset, length);
    if (!bytes)
        return false;
    std::memcpy(data, bytes, length);
    return true;
}

std::size_t RecordFileReader::FrameHeaderSize() const
{
    return olderForm_ ? RecordFrameHeader::kOlderSize : RecordFrameHeader::kSize;
}

RecordFileReader::ReadResult RecordFileReader::PeekFrame(std::uint64_t offset, std::uint64_t limit,
                                                         RecordFrameHeader& header)
{
    std::uint8_t bytes[RecordFrameHeader::kSize];
    const std::size_t size = FrameHeaderSize();
    if (offset < recordfile::kFramesOffset || offset >= limit || limit - offset < size ||
        !ReadThroughWindow(offset, bytes, size))
        return ReadResult::kEnd;
    return Classify(bytes, offset, limit, header);
}

RecordFileReader::ReadResult RecordFileReader::Classify(const std::uint8_t* bytes, std::uint64_t offset,
                                                        std::uint64_t limit, RecordFrameHeader& header) const
{
    header = olderForm_ ? RecordFrameHeader::DecodeOlder(bytes) : RecordFrameHeader::Decode(bytes);
    if (header.IsDamaged())
        return ReadResult::kDamaged;
    if (header.IsVideo() && header.length == 0)
        return ReadResult::kEnd;
    if (limit - offset - FrameHeaderSize() < header.length)
        return ReadResult::kEnd;
    return ReadResult::kFrame;
}

RecordFileReader::Trailer RecordFileReader::ReadTrailer(std::uint64_t fileSize)
{
    const std::uint64_t minimum = recordfile::kFramesOffset + recordfile::TrailerSize(0);
    std::uint8_t tail[4 + recordfile::kIndexEnd.size()];
    if (fileSize < minimum || !ReadAt(fileSize - sizeof tail, tail, sizeof tail) ||
        !Equals(tail + 4, recordfile::kIndexEnd))
        return Trailer::kMissing;
    const std::uint32_t count = std::uint32_t{tail[0]} | (std::uint32_t{tail[1]} << 8) |
                                (std::uint32_t{tail[2]} << 16) | (std::uint32_t{tail[3]} << 24);
    if (count == 0)
        return Trailer::kEmpty;
    const std::uint64_t trailerSize = recordfile::TrailerSize(count, olderForm_);
    if (trailerSize > fileSize - recordfile::kFramesOffset)
        return Trailer::kMissing;
    const std::uint64_t trailerStart = fileSize - trailerSize;
    std::vector<std::uint8_t> trailer(trailerSize);
    if (!ReadAt(trailerStart, trailer.data(), trailer.size()) || !Equals(trailer.data(), recordfile::kIndexBegin))
        return Trailer::kMissing;

    const std::size_t entrySize = olderForm_ ? RecordIndexEntry::kOlderSize : RecordIndexEntry::kSize;
    std::vector<RecordIndexEntry> index;
    index.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* bytes = trailer.data() + recordfile::kIndexBegin.size() + i * entrySize;
        const RecordIndexEntry entry = olderForm_ ? RecordIndexEntry::DecodeOlder(bytes) : RecordIndexEntry::Decode(bytes);
        // An entry outside the frames, or out of file order, damages the trailer.
        const std::uint64_t previous = index.empty() ? 0 : static_cast<std::uint64_t>(index.back().offset);
        if (entry.offset < static_cast<std::int64_t>(recordfile::kFramesOffset) ||
            static_cast<std::uint64_t>(entry.offset) >= trailerStart ||
            static_cast<std::uint64_t>(entry.offset) <= previous)
            return Trailer::kMissing;
        index.push_back(entry);
    }
    index_ = std::move(index);
    hasTrailer_ = true;
    framesEnd_ = trailerStart;
    return Trailer::kRead;
}

void RecordFileReader::RebuildIndex(std::uint64_t fileSize, std::uint64_t spanMs, const KeyFrameFound& found)
{
    index_.clear();
    stamps_.clear();
    hasTrailer_ = false;
    RecordTimeline times(FramePeriodMs());
    std::uint64_t offset = recordfile::kFramesOffset;
    std::uint64_t wholeEnd = offset;  // behind the last whole frame
    RecordFrameHeader header;
    HeaderWalk walk(fd_.get(), fileSize);
    const std::size_t headerSize = FrameHeaderSize();
    for (;;) {
        const std::uint8_t* bytes = offset < fileSize && fileSize - offset >= headerSize ? walk.At(offset, headerSize)
                                                                                         : nullptr;
        const ReadResult result = bytes ? Classify(bytes, offset, fileSize, header) : ReadResult::kEnd;
        if (result == ReadResult::kEnd)
            break;
        if (result == ReadResult::kDamaged) {
            // An oversized audio frame is damage that playing skips, but its
            // length is sound: the walk steps over it when it lies whole in
            // the file. Other damage gives no length to trust: the walk goes
            // on where the frames check out again.
            if (!header.IsAudio() || header.reserved != 0 || fileSize - offset - FrameHeaderSize() < header.length) {
                offset = Resynchronise(offset + 1, fileSize);
                continue;
            }
        } else {
            const std::uint32_t time = NextTime(times, header, offset, fileSize);
            if (header.IsKeyFrame()) {
                index_.push_back({static_cast<std::int64_t>(offset), time});
                stamps_.push_back(header.timeStamp);
                const std::uint32_t first = index_.front().timeStamp;
                const bool goOn = !found || found(index_.back());
                if (!goOn || time - first >= spanMs) {
                    wholeEnd = offset + FrameHeaderSize() + header.length;
                    break;
                }
            }
        }
        offset += FrameHeaderSize() + header.length;
        wholeEnd = offset;
    }
    framesEnd_ = wholeEnd;
}

std::uint64_t RecordFileReader::Resynchronise(std::uint64_t from, std::uint64_t fileSize)
{
    // A run of this many whole frames that pass every check, or a shorter
    // one of at least kEndingRun frames that ends where the data ends. Bytes
    // that are no frames pass a header's checks about once in 128 offsets,
    // so a run of them that long practically never passes.
    constexpr int kRun = 8;
    constexpr int kEndingRun = 4;
    constexpr std::size_t kChunk = 64 << 10;
    const std::size_t headerSize = FrameHeaderSize();
    // The scan reads the file in chunks, and the headers a run reaches past
    // its chunk one by one.
    std::vector<std::uint8_t> chunk(kChunk + headerSize);
    std::uint8_t single[RecordFrameHeader::kSize];
    RecordFrameHeader header;
    for (std::uint64_t start = from; start < fileSize && fileSize - start >= headerSize; start += kChunk) {
        const std::size_t filled = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), fileSize - start));
        if (!ReadAt(start, chunk.data(), filled))
            break;
        for (std::size_t i = 0; i < kChunk && i + headerSize <= filled; ++i) {
            std::uint64_t at = start + i;
            int run = 0;
            ReadResult result = ReadResult::kEnd;
            while (run < kRun && fileSize - at >= headerSize) {
                const std::uint8_t* bytes = &chunk[at - start];
                if (at - start + headerSize > filled) {
                    if (!ReadAt(at, single, headerSize))
                        break;
                    bytes = single;
                }
                result = Classify(bytes, at, fileSize, header);
                if (result != ReadResult::kFrame)
                    break;
                at += headerSize + header.length;
                ++run;
                result = ReadResult::kEnd;  // at the end of the file, unless a header follows
            }
            if (run == kRun || (result == ReadResult::kEnd && run >= kEndingRun))
                return start + i;
        }
    }
    return fileSize;
}

}  // namespace devlink
