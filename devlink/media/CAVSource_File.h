#pragma once
// Replays a local file for DURED_OpenFile: a record file (current or older
// form), an AVI file (the suite's own, with its time-stamp table, or any AVI
// with an idx1 index or a plain movi list), or a PCM WAV file.
//
// Video and audio are read ahead in blocks of about two seconds and handed
// to the client's conduits as fast as they take them; the display paces,
// pauses and steps (it reads the speed and mode itself), and shows a frame
// rate that the source measures from the time stamps (conduit word B). The
// video word A is the frame's time in ms from the start of the file, so the
// display's current time counts from 0. Audio reaches the audio conduit only
// at normal speed.
//
// Seek requests (the context's seek request and target, in seconds) are
// served on the source thread: playing resumes at the key frame at or after
// the target (record files) or at the last key frame at or before it (AVI);
// a target past the last key frame is dropped. The end of the file raises
// (EVENT_FILE_END, 0) once and sets the end-of-file flag until a seek.
//
// Threads: Open, Start, Stop and Close on the caller's thread; Run on the
// source thread; the replay exports write the context fields any time.

#include <cstdint>
#include <memory>
#include <string>

#include "media/AviFileIndex.h"
#include "media/CAVSource.h"
#include "media/RecordFileReader.h"
#include "media/WavFileHeader.h"
#include "sys/UniqueFd.h"

namespace devlink {

class CAVDisplay;
class CAVSound;
class CDirectSound;
class FrameBlockBuffer;

class CAVSource_File : public CAVSource {
public:
    // The format codes of DURED_OpenFile's open mode.
    enum Format : int {
        kOlderRecord = 0,
        kAviWithTable = 1,  // the suite's AVI, frame times from its table
        kRecord = 2,        // H.264 or H.265 record file
        kRecordJpeg = 3,
        kAvi = 4,  // any other AVI
        kWav = 5,  // the caller's code for a WAV file
    };

    // Tests take the frames from the conduits themselves.
    struct Options {
        bool display = true;      // create the display thread
        bool audioPlayer = true;  // create the audio player
    };

    CAVSource_File(ClientContext& context, std::string path, int format);
    CAVSource_File(ClientContext& context, std::string path, int format, const Options& options);
    // The client source factory's maker: the context's file path and open mode.
    static std::unique_ptr<IClientSource> Make(ClientContext& context);
    ~CAVSource_File() override;

    // Opens and checks the file, fills the context's stream parameters and
    // total time, and starts the display and the audio player. 1, or 0 with
    // nothing left open.
    int Open() override;
    void Close() override;
    void* Run() override;
    int Stop() override;
    // Speed is applied by the display's pacing. 1.
    int SetSpeed(int step) override;

    CAVDisplay* Display() const override { return m_display.get(); }
    // The format found by Open.
    int FileFormat() const { return m_format; }

private:
    bool ReadAt(uint64_t offset, void* dst, size_t length) const;
    bool OpenRecord();
    bool OpenAvi();
    bool StartPlayers();

    void RecordLoop();
    void AviLoop();
    void WavLoop();

    // Hands out the frames of both blocks, audio interleaved by time; then
    // clears them. False when a stop or a seek ended it early.
    bool Drain(FrameBlockBuffer& video, FrameBlockBuffer& audio, int videoRetryMs);
    // Puts one frame, retrying every retryMs until taken; false on stop or
    // (for video) a seek request.
    bool PutVideo(const uint8_t* data, uint32_t length, uint32_t timeMs, uint32_t rate, int retryMs);
    bool PutAudio(const uint8_t* data, uint32_t length, uint32_t timeMs);
    // The end was reached: raise the end event once, then wait until a seek
    // or the stop. True when a seek is pending.
    bool WaitAtEnd();
    void ResetConduits(FrameBlockBuffer& video, FrameBlockBuffer& audio);
    // Serves a pending seek on the open AVI: the chunk to go on from, or
    // -1 when the seek is dropped.
    long AviSeekTarget();

    const std::string m_path;
    int m_format;
    const Options m_options;
    tarvo::sys::UniqueFd m_fd;
    uint64_t m_fileSize = 0;
    uint32_t m_videoBlockBytes = 1048576;
    RecordFileReader m_reader;
    AviFileIndex m_avi;
    WavFileHeader m_wav;
    uint32_t m_startMs = 0;  // time stamp of the file's first key frame

    std::unique_ptr<CAVDisplay> m_display;
    std::unique_ptr<CAVSound> m_audioPlayer;
    std::unique_ptr<CDirectSound> m_wavPlayer;
};

}  // namespace devlink
