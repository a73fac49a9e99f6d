/*
 * Serves a backup download over a client's socket: a login, a request naming a channel and a time
 * window, then the recordings as blocks. ServeBackup does the text exchange, gathers the matching
 * files and passes them in order to one BackupSender. Its Run calls SendFile for each file, which
 * reads frames, decodes audio into a shared PCM buffer and lets SendBlock pack that audio with the
 * next video frame. Blocks collect in one output buffer that goes out when large enough and at the
 * end of the download. The first file fixes the format, and its OK/START exchange must come before
 * the first block.
 */
#include "vault/vaultlib/BackupSession.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <algorithm>
#include <string>
#include <thread>

#include "media/Base64.h"
#include "media/RecordFileNames.h"
#include "media/RecordFileReader.h"
#include "sys/UniqueFd.h"
#include "vault/vaultlib/CClient.h"
#include "vault/vaultlib/CVaultlib_i.h"
#include "voice/AacDecoder.h"
#include "voice/HiVoiceDecoder.h"

namespace vault {

namespace {

constexpr size_t kMaxEntries = 100;
constexpr size_t kMaxVideoFrame = 1048576;
// Room for 5120 samples of 16 bits, the PCM that one block can carry.
constexpr size_t kPcmBytes = 10240;
// Byte offset in the info block where the audio entries start. At 8 bytes each, (2048 - 1040) / 8
// = 126 of them fit.
constexpr size_t kAudioTable = 1040;
// The record file is read this much at a time, and blocks go out gathered
// into sends of about this size: a block per read and per send made the
// system calls the larger part of a download's cost.
constexpr size_t kReadAhead = 1 << 20;
constexpr size_t kSendBatch = 256 * 1024;

void PutU32(uint8_t* p, uint32_t v)
{
    // Lowest byte first, whatever the byte order of the host.
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A frame time (ms) as the block's 32-bit microsecond field holds it: the
// field wraps every 71.6 minutes, and clients count on across the wrap.
uint32_t BlockTimeUs(uint32_t timeMs)
{
    // The product is taken in 64 bits and then cut to its low 32: 4294968 ms gives 4294968000,
    // which is stored as 704.
    return static_cast<uint32_t>(uint64_t{timeMs} * 1000);
}

// Receives one line of the client (no terminator) within timeout_ms: the
// bytes until `marker` has arrived, at most 1023.
std::string ReceiveLine(CClient& client, std::string_view marker, int timeout_ms)
{
    std::string text;
    // One deadline covers all the reads, so a client that sends byte by byte gets no extra time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    char buf[1024];
    while (text.size() < 1023 && text.find(marker) == std::string::npos && !client.StopRequested()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        // Asking only for the room left keeps the text within 1023 bytes. Bytes that arrive behind
        // the marker in the same read stay in the result.
        const int n = client.Socket().Recv(buf, static_cast<unsigned>(1023 - text.size()),
                                           static_cast<unsigned>(left.count()));
        if (n <= 0)
            break;
        text.append(buf, static_cast<size_t>(n));
    }
    // A timeout, a stop or a closed connection also ends up here with whatever has arrived, so
    // callers must check the text themselves.
    return text;
}

// Audio decoding for the download: the voice engine or the AAC decoder.
class AudioToPcm {
public:
    // False when the type cannot be decoded (255, no audio, is fine).
    bool Prepare(int audioType)
    {
        m_type = audioType;
        if (audioType == 255)
            return true;
        if (audioType == 8)
            return m_aac.Open();
        return HI_VOICE_DecReset(&m_voice, audioType) == 0;
    }
    // Files without audio (255) report 8000 too.
    int Rate() const { return m_type == 8 ? 16000 : 8000; }
    // Most PCM bytes one frame can give.
    size_t MaxBytes(size_t frameBytes) const
    {
        if (m_type == 8)
            return tarvo::voice::AacDecoder::kSamplesPerUnit * 2 * 4;
        const int samples = tarvo::voice::HiVoiceDecoder::MaxSamples(m_type, static_cast<int>(frameBytes) - 4);
        // A frame with nothing to decode needs no room.
        return samples > 0 ? static_cast<size_t>(samples) * 2 : 0;
    }
    // Decodes one audio payload (with its 4-byte head) into pcm; bytes written.
    size_t Decode(std::span<const uint8_t> frame, int16_t* pcm, size_t capacitySamples)
    {
        // A frame of 4 bytes or less is only its head.
        if (m_type == 255 || frame.size() <= 4)
            return 0;
        if (m_type == 8) {
            size_t samples = 0;
            // The AAC decoder gets the data behind the 4-byte head, while the voice decoder below
            // takes the frame with its head. The sample count starts at 0, so nothing is counted
            // unless the decoder reports it.
            m_aac.Decode(frame.subspan(4), pcm, capacitySamples, &samples);
            return samples * 2;
        }
        int samples = 0;
        if (HI_VOICE_DecodeFrame(&m_voice, frame.data(), static_cast<int>(frame.size()), pcm,
                                 static_cast<int>(capacitySamples), &samples) != 0)
            return 0;
        return static_cast<size_t>(samples) * 2;
    }

private:
    int m_type = 255;
    tarvo::voice::HiVoiceDecoder m_voice;
    tarvo::voice::AacDecoder m_aac;
};

class BackupSender {
public:
    explicit BackupSender(CClient& client) : m_client(client), m_info(kBackupInfoSize, 0), m_pcm(kPcmBytes / 2)
    {
        // Room for a batch just under the send limit plus one largest block, so adding a block
        // does not move the buffer. Clearing it after a send keeps the capacity.
        m_out.reserve(kSendBatch + 4 + kBackupInfoSize + kMaxVideoFrame + kPcmBytes);
    }

    bool Run(const std::vector<RecordEntry>& entries, std::time_t windowBegin, std::time_t windowEnd);

private:
    // How a file ended: go on with the next one, stop but still send the end marker, or give up
    // without a marker.
    enum class FileEnd { kNext,
                         kEndOfDownload,
                         kAbort };
    FileEnd SendFile(size_t index, size_t count, const RecordEntry& entry, std::time_t windowBegin,
                     std::time_t windowEnd);
    // Adds a block to the gathered output, sending it once it is large.
    bool SendBlock(const uint8_t* video, size_t videoBytes);
    // Sends the gathered output.
    bool Flush()
    {
        const bool ok = Send(m_out.data(), m_out.size());
        m_out.clear();
        return ok;
    }
    bool Send(const void* data, size_t size)
    {
        // A partial send counts as failed, since the client could no longer find the next block
        // header.
        return !m_client.StopRequested() &&
               m_client.Socket().BlockSend(data, static_cast<int>(size), 0) == static_cast<int>(size);
    }

    CClient& m_client;
    std::vector<uint8_t> m_info;
    std::vector<int16_t> m_pcm;
    std::vector<uint8_t> m_out;  // blocks not sent yet
    // Bytes of m_pcm decoded but not yet packed into a block.
    size_t m_pcmBytes = 0;
    // Offset in m_info of the next free audio entry.
    size_t m_audioPos = kAudioTable;
    // Percentage for the block header. Only video frames update it, so audio-only blocks repeat
    // the last value.
    uint32_t m_progress = 0;
    bool m_okSent = false;
    // Header of the file opened last, which the next one must match.
    devlink::RecordFileHeader m_reference;
    AudioToPcm m_audio;
};

// Packs a 4-byte header, the info block, the video and the pending PCM, in that order. True can
// also mean that the block is only queued; a send error then shows up in a later call.
bool BackupSender::SendBlock(const uint8_t* video, size_t videoBytes)
{
    PutU32(m_info.data(), static_cast<uint32_t>(videoBytes));
    PutU32(m_info.data() + 4, static_cast<uint32_t>(m_pcmBytes));
    const size_t at = m_out.size();
    m_out.resize(at + 4 + kBackupInfoSize + videoBytes + m_pcmBytes);
    // Taken after the resize, which may move the buffer.
    uint8_t* out = m_out.data() + at;
    // The low 24 bits hold the length of what follows, the top byte the progress. With 5000 bytes
    // of video, 640 of PCM and progress 37, the length is 7688 and the header 0x25001E08.
    PutU32(out, (m_progress << 24) | static_cast<uint32_t>((kBackupInfoSize + videoBytes + m_pcmBytes) & 0xFFFFFF));
    std::memcpy(out + 4, m_info.data(), kBackupInfoSize);
    if (videoBytes)
        std::memcpy(out + 4 + kBackupInfoSize, video, videoBytes);
    if (m_pcmBytes)
        std::memcpy(out + 4 + kBackupInfoSize + videoBytes, m_pcm.data(), m_pcmBytes);
    // The audio is copied by now, so the next block starts with an empty buffer and table.
    m_pcmBytes = 0;
    m_audioPos = kAudioTable;
    return m_out.size() < kSendBatch || Flush();
}

BackupSender::FileEnd BackupSender::SendFile(size_t index, size_t count, const RecordEntry& entry,
                                             std::time_t windowBegin, std::time_t windowEnd)
{
    // A window that opens 90 seconds into the file gives 90; one that opened earlier gives 0, the
    // file's beginning.
    const long start = windowBegin > entry.begin ? static_cast<long>(windowBegin - entry.begin) : 0;
    // Seconds into the file where the window ends; -1: the file's end.
    const long stop = windowEnd < entry.end ? std::max(0L, static_cast<long>(windowEnd - entry.begin)) : -1;

    devlink::RecordFileReader reader;
    // A file that cannot be opened ends the whole download, not just this file.
    if (reader.Open(entry.path) != devlink::RecordFileReader::OpenResult::kOk)
        return FileEnd::kAbort;
    reader.SetReadAhead(kReadAhead);
    // The frame-rate byte as stored (the reader normalises it).
    uint8_t storedRate = reader.Header().frameRate;
    // If this open or read fails, storedRate keeps the reader's value.
    if (const tarvo::sys::UniqueFd fd(::open(entry.path.c_str(), O_RDONLY | O_CLOEXEC)); fd)
        ::pread(fd.get(), &storedRate, 1, 38);
    const devlink::RecordFileHeader& h = reader.Header();
    // The client was told one format for the whole download, so a file that differs ends it, with
    // the end marker still sent.
    if (m_okSent) {
        if (h.audioType != m_reference.audioType || h.videoType != m_reference.videoType ||
            h.frameRate != m_reference.frameRate || h.width != m_reference.width || h.height != m_reference.height)
            return FileEnd::kEndOfDownload;
    } else {
        // Done for the first file only; later files have the same audio type and go on with the
        // same decoder.
        if (!m_audio.Prepare(h.audioType))
            return FileEnd::kAbort;
        char ok[128];
        // Seven numbers of at most 11 characters keep the line at 90 bytes or less, so it is not
        // cut. A 1920x1080 file with 8000 Hz audio and a stored rate of 25 gives
        // "OK&1080&1920&8000&25&16&3&0&END".
        const int n = std::snprintf(ok, sizeof ok, "OK&%d&%d&%d&%d&%d&%d&%d&END", h.height, h.width, m_audio.Rate(),
                                    storedRate, 16, 3, 0);
        if (!Send(ok, static_cast<size_t>(n)))
            return FileEnd::kAbort;
        if (ReceiveLine(m_client, "START&END", m_client.Server().limits().backupReplyTimeoutMs).find("START&END") ==
            std::string::npos)
            return FileEnd::kAbort;
        m_okSent = true;
    }
    m_reference = h;

    uint64_t startPos = reader.Position();
    if (start > 0) {
        // Playback has to begin at a key frame. Taking 1 off the time lets a key frame exactly at
        // the window's start count.
        const devlink::RecordIndexEntry* e = reader.KeyFrameLaterThan(reader.TimeAfterStart(static_cast<double>(start)) - 1);
        if (!e)
            return FileEnd::kNext;  // the window starts after this file's last key frame
        startPos = static_cast<uint64_t>(e->offset);
    }
    uint64_t endPos = reader.FramesEnd();
    if (stop >= 0) {
        const uint64_t limit = reader.TimeAfterStart(static_cast<double>(stop)) - reader.StartTime();
        for (const auto& e : reader.Index()) {
            // The 32-bit difference stays right when the time stamps wrap: a start of 4294967000
            // and an entry at 704 are 1000 apart. Sending stops at an indexed frame, so frames
            // between the window's end and that entry still go out.
            if (uint32_t(e.timeStamp - reader.StartTime()) >= limit) {
                endPos = static_cast<uint64_t>(e.offset);
                break;
            }
        }
    }
    reader.Seek(startPos);
    m_pcmBytes = 0;
    // Frames that decoded to nothing may have left entries in the table without any PCM to send
    // them; they are dropped here.
    m_audioPos = kAudioTable;
    uint32_t percent = 0;
    devlink::RecordFrameHeader fh;
    std::span<const uint8_t> payload;
    while (reader.Position() < endPos) {
        if (m_client.StopRequested())
            return FileEnd::kAbort;
        // The payload is a view that owns no bytes, so each frame is used up before the next read.
        const auto read = reader.ReadFrameInPlace(fh, payload);
        if (read == devlink::RecordFileReader::ReadResult::kDamaged) {
            // Skips the damaged part up to the next key frame. If that lies past endPos, the loop
            // ends by its own condition.
            const devlink::RecordIndexEntry* next = reader.KeyFrameAfter(reader.Position());
            if (!next)
                break;
            reader.Seek(static_cast<uint64_t>(next->offset));
            continue;
        }
        if (read != devlink::RecordFileReader::ReadResult::kFrame)
            break;
        if (fh.IsVideo()) {
            if (h.videoType != devlink::kVideoH264 && h.videoType != devlink::kVideoJpeg)
                continue;  // no video blocks for other codecs
            // A larger frame ends this file; audio already decoded is still sent below.
            if (payload.size() > kMaxVideoFrame)
                break;
            // A block holds at most one video frame, so its entry has a fixed place at offset 16:
            // time, two zero words, then the size above 4 zero bits. A frame of 5000 bytes is
            // stored as 80000.
            PutU32(m_info.data() + 16, BlockTimeUs(fh.timeStamp));
            PutU32(m_info.data() + 20, 0);
            PutU32(m_info.data() + 24, 0);
            PutU32(m_info.data() + 28, static_cast<uint32_t>(payload.size() & 0xFFFFF) << 4);
            // Each file counts as an equal share: the second of 4 files at 50 percent gives (100 +
            // 50) / 4 = 37. The percentage is the one from before this frame, so the result stays
            // below 100.
            m_progress = static_cast<uint32_t>((index * 100 + percent) / count);
            if (!SendBlock(payload.data(), payload.size()))
                return FileEnd::kAbort;
            percent = endPos > startPos
                          ? static_cast<uint32_t>((reader.Position() - startPos) * 100 / (endPos - startPos))
                          : 100;
            if (percent >= 100)
                break;
        } else {
            // Audio that would overrun the PCM buffer or the audio table
            // goes out first as an audio-only block.
            const size_t need = m_audio.MaxBytes(payload.size());
            // Checked before decoding, because Decode writes straight behind the PCM already held.
            // With 9600 bytes held and up to 960 to come, 10560 passes 10240 and the block goes
            // out first.
            if (m_pcmBytes + need > kPcmBytes || m_audioPos + 8 > kBackupInfoSize) {
                if (!SendBlock(nullptr, 0))
                    return FileEnd::kAbort;
            }
            // Decode returns whole samples of 2 bytes, so halving the byte count gives the exact
            // sample position.
            m_pcmBytes += m_audio.Decode(payload, m_pcm.data() + m_pcmBytes / 2, (kPcmBytes - m_pcmBytes) / 2);
            PutU32(m_info.data() + m_audioPos, BlockTimeUs(fh.timeStamp));
            PutU32(m_info.data() + m_audioPos + 4, 0);
            m_audioPos += 8;
        }
    }
    // Audio after the last video frame has no later block to travel with.
    if (m_pcmBytes && !SendBlock(nullptr, 0))
        return FileEnd::kAbort;
    return FileEnd::kNext;
}

bool BackupSender::Run(const std::vector<RecordEntry>& entries, std::time_t windowBegin, std::time_t windowEnd)
{
    for (size_t i = 0; i < entries.size(); ++i) {
        const FileEnd end = SendFile(i, entries.size(), entries[i], windowBegin, windowEnd);
        // Blocks still queued are dropped, and the client gets no end marker.
        if (end == FileEnd::kAbort)
            return false;
        if (end == FileEnd::kEndOfDownload)
            break;
    }
    // Reads as a header with length 0. It cannot be taken for a block, whose length is at least
    // the 2048 bytes of the info block.
    m_out.insert(m_out.end(), 4, 0);  // the end marker
    if (!Flush())
        return false;
    // Keeps the connection open for a while, as it is shut down once the session's body gets
    // control back. The short steps let a stop request cut the wait.
    for (int waited = 0; waited < m_client.Server().limits().backupEndPauseMs && !m_client.StopRequested();
         waited += 50)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return true;
}

}  // namespace

bool SendBackupRange(CClient& client, const std::vector<RecordEntry>& entries, std::time_t windowBegin,
                     std::time_t windowEnd)
{
    auto sender = std::make_unique<BackupSender>(client);
    return sender->Run(entries, windowBegin, windowEnd);
}

}  // namespace vault

void ServeBackup(CClient& client, std::string_view opener)
{
    client.ReportEvent(3, 0);
    // The token lies between the 10 characters of "vq_backup&" and the next "&end": in
    // "vq_backup&QUJD&end" it starts at 10 and is 4 long. An opener without both parts ends the
    // exchange.
    const size_t t = opener.find("vq_backup&");
    const size_t e = t == std::string_view::npos ? t : opener.find("&end", t + 10);
    if (e == std::string_view::npos)
        return;
    const std::string credentials = devlink::DecodeLoginToken(opener.substr(t + 10, e - t - 10));
    // Split at the first colon, so the second part may contain colons itself. A refused login gets
    // no answer.
    const size_t colon = credentials.find(':');
    if (colon == std::string::npos ||
        !client.Server().CheckBackupCredentials(credentials.substr(0, colon), credentials.substr(colon + 1)))
        return;
    if (client.Socket().BlockSend("ok", 2, 0) != 2)
        return;
    const std::string init = vault::ReceiveLine(client, "&END", client.Server().limits().backupReplyTimeoutMs);
    if (init.empty())
        return;
    int channel = 0, unused = 0, b[6], w[6];
    char tail = 0;
    // Each date-time is 14 digits cut by field width, as in
    // "INIT&10&0&20240131080000&20240131093000&END". sscanf does not report a mismatch in text
    // after its last conversion, so the final D is read as a field to prove that the line is
    // complete.
    const int fields = std::sscanf(init.c_str(), "INIT&%d&%d&%4d%2d%2d%2d%2d%2d&%4d%2d%2d%2d%2d%2d&EN%c", &channel,
                                   &unused, &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &w[0], &w[1], &w[2], &w[3], &w[4],
                                   &w[5], &tail);
    // 15 is two numbers, two dates of six parts each and the final letter.
    if (fields != 15 || tail != 'D') {
        client.Socket().Send("FAIL&END", 8, 0, 0);
        return;
    }
    std::string device;
    if (channel <= 0 || !client.DeviceName(channel, device))
        return;
    const std::time_t windowBegin = devlink::LocalTime(b[0], b[1], b[2], b[3], b[4], b[5]);
    const std::time_t windowEnd = devlink::LocalTime(w[0], w[1], w[2], w[3], w[4], w[5]);
    std::vector<vault::RecordEntry> entries;
    const vault::RecordFolders records = vault::CurrentRecordFolders();
    // The folders add their finds to one list, one folder after the other, so the list must be
    // sorted before sending.
    for (int folder = 0; folder < vault::kSearchFolderCount; ++folder)
        vault::SearchRangeRecords(records, device, channel, folder, windowBegin, windowEnd, entries, vault::kMaxEntries);
    if (entries.empty()) {
        client.Socket().Send("FAIL&END", 8, 0, 0);
        return;
    }
    vault::SortRecordEntries(entries);
    vault::SendBackupRange(client, entries, windowBegin, windowEnd);
}
