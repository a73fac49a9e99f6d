// The alarm sound thread on SDL's disk driver: what it plays is what the
// driver writes. Every device the player opens starts the driver's file
// afresh, so a sampler keeps each opening's bytes as one segment.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "audio/SoundPlayer.h"
#include "client/shell/AlarmSoundThread.h"
#include "client/shell/CSoundFile.h"
#include "client/shell/tests/ShellTestHome.h"
#include "support/HeadlessAudio.h"
#include "support/WaitFor.h"

namespace client {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tarvo::testsupport::HeadlessAudio;
using tarvo::testsupport::WaitFor;

constexpr int kFileRate = 8000;   // Hz of the test files: 16,000 bytes a second
constexpr int kBeepRate = 16000;  // Hz of the player's tones
constexpr int kWaitMs = 10000;

void Put16(std::vector<uint8_t>& v, uint32_t x)
{
    v.push_back(static_cast<uint8_t>(x & 0xFF));
    v.push_back(static_cast<uint8_t>((x >> 8) & 0xFF));
}

// 16-bit mono samples that are never 0, different for every seed.
std::vector<uint8_t> MarkedPcm(size_t samples, int seed)
{
    std::vector<uint8_t> pcm;
    for (size_t i = 0; i < samples; ++i)
        Put16(pcm, static_cast<uint32_t>(1 + (seed * 1000 + static_cast<int>(i) * 37) % 20000));
    return pcm;
}

std::vector<uint8_t> Wav(const std::vector<uint8_t>& pcm)
{
    std::vector<uint8_t> w = {'R', 'I', 'F', 'F'};
    Put16(w, static_cast<uint32_t>(36 + pcm.size()));
    Put16(w, static_cast<uint32_t>((36 + pcm.size()) >> 16));
    for (char c : std::string("WAVEfmt "))
        w.push_back(static_cast<uint8_t>(c));
    for (uint32_t x : {16u, 0u, 1u, 1u, uint32_t(kFileRate), 0u, uint32_t(kFileRate * 2), 0u, 2u, 16u})
        Put16(w, x);
    for (char c : std::string("data"))
        w.push_back(static_cast<uint8_t>(c));
    Put16(w, static_cast<uint32_t>(pcm.size()));
    Put16(w, static_cast<uint32_t>(pcm.size() >> 16));
    w.insert(w.end(), pcm.begin(), pcm.end());
    return w;
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The non-silent 16-bit samples of a driver's output, as bytes.
std::vector<uint8_t> Sound(const std::vector<uint8_t>& all)
{
    std::vector<uint8_t> sound;
    for (size_t at = 0; at + 1 < all.size(); at += 2)
        if (all[at] != 0 || all[at + 1] != 0)
            sound.insert(sound.end(), {all[at], all[at + 1]});
    return sound;
}

// The driver's output without the silence before and after it (a tone
// passes through 0 itself, so only its ends are cut).
std::vector<uint8_t> Trimmed(const std::vector<uint8_t>& all)
{
    size_t begin = 0, end = all.size() & ~size_t(1);
    while (begin < end && all[begin] == 0 && all[begin + 1] == 0)
        begin += 2;
    while (end > begin && all[end - 2] == 0 && all[end - 1] == 0)
        end -= 2;
    return {all.begin() + static_cast<std::ptrdiff_t>(begin), all.begin() + static_cast<std::ptrdiff_t>(end)};
}

// Frequency of a tone from its zero crossings.
double FrequencyOf(const std::vector<uint8_t>& sound, int rate)
{
    const size_t n = sound.size() / 2;
    int crossings = 0;
    int16_t previous = 0;
    for (size_t i = 0; i < n; ++i) {
        int16_t s = 0;
        std::memcpy(&s, &sound[2 * i], 2);
        if (i > 0 && (previous < 0) != (s < 0))
            ++crossings;
        previous = s;
    }
    return n == 0 ? 0 : crossings / 2.0 / (static_cast<double>(n) / rate);
}

bool StartsWith(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& prefix)
{
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// Polls the disk driver's file: a file that shrank or starts with other
// sound than before is the next opening of a device.
class OutputSampler {
public:
    struct Segment {
        Clock::time_point start;
        std::vector<uint8_t> bytes;
    };

    explicit OutputSampler(std::string path) : m_path(std::move(path)), m_thread([this] { Run(); }) {}
    ~OutputSampler()
    {
        m_stop = true;
        m_thread.join();
    }

    std::vector<Segment> Segments() const
    {
        std::lock_guard lock(m_lock);
        return m_segments;
    }
    // True once nothing was written for `ms`.
    bool Quiet(int ms) const
    {
        std::lock_guard lock(m_lock);
        return Clock::now() - m_lastGrowth >= std::chrono::milliseconds(ms);
    }
    // The sound of segment i; empty before it exists.
    std::vector<uint8_t> Played(size_t i) const
    {
        std::lock_guard lock(m_lock);
        return i < m_segments.size() ? Sound(m_segments[i].bytes) : std::vector<uint8_t>{};
    }
    size_t Segments(const std::vector<uint8_t>& startingWith) const
    {
        size_t n = 0;
        for (const Segment& s : Segments())
            n += StartsWith(Sound(s.bytes), startingWith) ? 1 : 0;
        return n;
    }

private:
    void Run()
    {
        while (!m_stop) {
            std::ifstream in(m_path, std::ios::binary);
            std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            {
                std::lock_guard lock(m_lock);
                const std::vector<uint8_t> head = Prefix(bytes);
                // A new opening shows as a shorter file or as other first
                // samples. A shorter read that holds the earlier bytes is a
                // read that began before the next opening emptied the file
                // (or an opening that still writes the same): the next read
                // tells them apart.
                const std::vector<uint8_t>* last = m_segments.empty() ? nullptr : &m_segments.back().bytes;
                const bool shorter = last && bytes.size() < last->size();
                const bool sameStart = shorter && std::equal(bytes.begin(), bytes.end(), last->begin());
                const bool otherHead = last && head.size() == kPrefix && Prefix(*last).size() == kPrefix &&
                                       head != Prefix(*last);
                const bool fresh = last ? (shorter && !sameStart) || otherHead : !bytes.empty();
                if (fresh)
                    m_segments.push_back({Clock::now(), {}});
                if (!m_segments.empty() && bytes.size() > m_segments.back().bytes.size()) {
                    m_segments.back().bytes = std::move(bytes);
                    m_lastGrowth = Clock::now();
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    static constexpr size_t kPrefix = 64;
    static std::vector<uint8_t> Prefix(const std::vector<uint8_t>& bytes)
    {
        std::vector<uint8_t> s = Sound(bytes);
        s.resize(std::min(s.size(), kPrefix));
        return s;
    }

    const std::string m_path;
    mutable std::mutex m_lock;
    std::vector<Segment> m_segments;
    Clock::time_point m_lastGrowth = Clock::now();
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class AlarmSoundTest : public testing::ShellTestHome {
protected:
    void SetUp() override
    {
        ShellTestHome::SetUp();
        WriteFile(tarvo::paths::SoundDir() / "a.wav", Wav(a));
        WriteFile(tarvo::paths::SoundDir() / "b.wav", Wav(b));
        ASSERT_EQ(sound.Start(), 0);
    }
    void TearDown() override
    {
        sound.Stop();
        ShellTestHome::TearDown();
    }

    // The bytes of `pcm` repeated up to `size`.
    static std::vector<uint8_t> Looped(const std::vector<uint8_t>& pcm, size_t size)
    {
        std::vector<uint8_t> out;
        while (out.size() < size)
            out.insert(out.end(), pcm.begin(), pcm.end());
        out.resize(size);
        return out;
    }
    static double Seconds(size_t soundBytes) { return static_cast<double>(soundBytes) / (2.0 * kFileRate); }

    HeadlessAudio audio{"disk"};
    const std::vector<uint8_t> a = MarkedPcm(1600, 1);  // 200 ms
    const std::vector<uint8_t> b = MarkedPcm(800, 2);   // 100 ms
    AlarmSoundThread sound{SystemShellClock()};
    OutputSampler sampler{audio.Output()};
};

TEST_F(AlarmSoundTest, RingTimeZeroSoundsTheFileForOneCycleOfAboutASecond)
{
    sound.RequestAlarmSound(u"a.wav", 0, 1);
    EXPECT_TRUE(sound.IsPlayOnce());
    ASSERT_TRUE(WaitFor([&] { return !sampler.Segments().empty(); }, kWaitMs));
    ASSERT_TRUE(WaitFor([&] { return sampler.Quiet(500); }, kWaitMs));
    const auto segments = sampler.Segments();
    ASSERT_EQ(segments.size(), 1u);
    const std::vector<uint8_t> played = Sound(segments[0].bytes);
    EXPECT_GT(Seconds(played.size()), 0.6);
    EXPECT_LT(Seconds(played.size()), 3.0);
    EXPECT_EQ(played, Looped(a, played.size()));  // the file in a loop
}

// The ring time and the patterns' cadence count on the shell clock, which
// this test moves: each pattern plays its tones back to back, the next one
// waits for the clock, and none follows once the ring time is up.
TEST_F(AlarmSoundTest, BeepsRepeatTheirPatternUntilTheRingTimeIsUp)
{
    sound.Stop();
    AlarmSoundThread beeper{clock};
    ASSERT_EQ(beeper.Start(), 0);
    beeper.RequestAlarmSound(u"", 3, 0);
    EXPECT_FALSE(beeper.IsPlayOnce());
    // The tones played. The output opened silent (as at the end, when the
    // sound is silenced) is none, and so is a segment of the same pitch as
    // the one before: the pattern alternates its pitches, so that is the
    // last tone's unflushed end read again as the next tone opens.
    const auto tones = [&] {
        std::vector<OutputSampler::Segment> played;
        for (OutputSampler::Segment& segment : sampler.Segments()) {
            const std::vector<uint8_t> tone = Trimmed(segment.bytes);
            if (tone.empty() || (!played.empty() && std::abs(FrequencyOf(tone, kBeepRate) -
                                                             FrequencyOf(Trimmed(played.back().bytes), kBeepRate)) < 100))
                continue;
            played.push_back(std::move(segment));
        }
        return played;
    };
    // Longer than the pause after a pattern: the clock stands, so no second.
    ASSERT_TRUE(WaitFor([&] { return tones().size() >= 4 && sampler.Quiet(1500); }, kWaitMs));
    EXPECT_EQ(tones().size(), 4u);
    clock.Advance(2000);  // the next pattern is due, 1 s before the ring time ends
    ASSERT_TRUE(WaitFor([&] { return tones().size() >= 8 && sampler.Quiet(500); }, kWaitMs));
    clock.Advance(2000);  // due again, but the ring time is up
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const auto beeps = tones();
    ASSERT_EQ(beeps.size(), 8u);
    for (size_t i = 0; i < beeps.size(); ++i) {
        SCOPED_TRACE("beep " + std::to_string(i));
        const std::vector<uint8_t> tone = Trimmed(beeps[i].bytes);
        // The driver writes through a stdio buffer (8 KiB, 128 ms of a tone)
        // that the next tone's opening may catch unflushed.
        const double seconds = Seconds(tone.size()) * kFileRate / kBeepRate;
        EXPECT_GT(seconds, 0.1);
        EXPECT_LT(seconds, 0.3);
        EXPECT_NEAR(FrequencyOf(tone, kBeepRate), i % 2 == 0 ? 800 : 1000, 25);
    }
}

TEST_F(AlarmSoundTest, AFileLoopsUntilItsTimeAndIsReplacedWhilePlaying)
{
    sound.RequestAlarmSound(u"a.wav", 2, 1);
    ASSERT_TRUE(WaitFor([&] { return sampler.Segments(a) == 1 && sampler.Played(0).size() > 3 * a.size(); }, kWaitMs));
    sound.RequestAlarmSound(u"b.wav", 2, 1);  // a new alarm with another sound
    const auto replaced = Clock::now();
    ASSERT_TRUE(WaitFor([&] { return sampler.Segments(b) == 1; }, kWaitMs));
    ASSERT_TRUE(WaitFor([&] { return sampler.Quiet(500); }, kWaitMs));
    // Each sound played once, the first before the second. (A segment that
    // starts with neither is the driver's reopened output catching a
    // sound's unflushed end.)
    const auto segments = sampler.Segments();
    ASSERT_EQ(sampler.Segments(a), 1u);
    ASSERT_EQ(sampler.Segments(b), 1u);
    const auto find = [&](const std::vector<uint8_t>& start) {
        return std::find_if(segments.begin(), segments.end(),
                            [&](const auto& segment) { return StartsWith(Sound(segment.bytes), start); });
    };
    const auto firstSegment = find(a), secondSegment = find(b);
    ASSERT_LT(firstSegment, secondSegment);
    const std::vector<uint8_t> first = Sound(firstSegment->bytes), second = Sound(secondSegment->bytes);
    EXPECT_EQ(first, Looped(a, first.size()));
    EXPECT_EQ(second, Looped(b, second.size()));
    // The second sound lasts its ring time, counted from its request.
    EXPECT_GT(Seconds(second.size()), 1.5);
    EXPECT_LT(Seconds(second.size()), 4.0);
    EXPECT_LT(secondSegment->start - replaced, std::chrono::milliseconds(1500));
}

TEST_F(AlarmSoundTest, StopSoundSilencesAtTheNextCheckAndGreysUntilARequestWithRingTime)
{
    sound.RequestAlarmSound(u"a.wav", 60, 1);
    ASSERT_TRUE(WaitFor([&] { return sampler.Played(0).size() > 2 * a.size(); }, kWaitMs));
    sound.StopAlarmSound();
    EXPECT_TRUE(sound.IsPlayOnce());
    const AlarmSoundRequest stopped = sound.Request();
    EXPECT_EQ(stopped.soundType, 0);
    EXPECT_TRUE(stopped.fileName.empty());
    ASSERT_TRUE(WaitFor([&] { return sampler.Quiet(300); }, kWaitMs));
    const size_t played = sampler.Played(0).size();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(sampler.Played(0).size(), played);
    EXPECT_EQ(sampler.Segments().size(), 1u);  // stopping plays nothing itself

    sound.RequestAlarmSound(u"a.wav", 0, 1);  // one cycle: still grey
    EXPECT_TRUE(sound.IsPlayOnce());
    sound.RequestAlarmSound(u"a.wav", 5, 1);
    EXPECT_FALSE(sound.IsPlayOnce());
    sound.StopAlarmSound();
}

TEST_F(AlarmSoundTest, OnlyDecodableFilesOfTheSoundFolderPlay)
{
    WriteFile(tarvo::paths::Home() / "x.wav", Wav(a));
    WriteFile(tarvo::paths::SoundDir() / "junk.wav", {'R', 'I', 'F', 'F', 9, 9, 9, 9, 'W', 'A', 'V', 'E', 1, 2});
    WriteFile(tarvo::paths::SoundDir() / "empty.wav", {});
    fs::create_directories(tarvo::paths::SoundDir() / "sub");
    WriteFile(tarvo::paths::SoundDir() / "sub" / "a.wav", Wav(a));
    for (const char16_t* name : {u"../x.wav", u"junk.wav", u"empty.wav", u"sub/a.wav", u"sub\\a.wav", u"missing.wav"}) {
        sound.RequestAlarmSound(name, 0, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ASSERT_TRUE(WaitFor([&] { return LogText().find("missing.wav") != std::string::npos; }, kWaitMs));
    EXPECT_TRUE(sampler.Segments().empty());
    const std::string log = LogText();
    for (const char* line : {"alarm sound \"../x.wav\" is no file of the Sound folder",
                             "alarm sound \"sub/a.wav\" is no file of the Sound folder",
                             "alarm sound \"sub\\a.wav\" is no file of the Sound folder", "junk.wav does not play",
                             "empty.wav does not play", "missing.wav cannot be loaded"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n"
                                                     << log;
}

TEST(AlarmSoundPath, OnePlainNameInsideTheSoundFolder)
{
    const fs::path home = fs::temp_directory_path() / ("tarvo_sound_path_" + std::to_string(::getpid()));
    ::setenv("TARVO_HOME", home.c_str(), 1);
    const fs::path folder = tarvo::paths::SoundDir();
    struct Case {
        std::u16string name;
        bool taken;
    };
    const Case cases[] = {
        {u"alarm.wav", true},
        {u"报警 1.wav", true},
        {u"..wav", true},
        {u"", false},
        {u".", false},
        {u"..", false},
        {u"../x.wav", false},
        {u"..\\x.wav", false},
        {u"a/b.wav", false},
        {u"/etc/passwd", false},
        {u"C:\\Sound\\a.wav", false},
        {std::u16string(u"a\0b.wav", 7), false},
        {std::u16string(1, char16_t(0xD800)), false},
    };
    for (const Case& c : cases) {
        const auto path = AlarmSoundPath(c.name);
        EXPECT_EQ(path.has_value(), c.taken) << c.name.size();
        if (path) {
            EXPECT_EQ(path->parent_path(), folder);
        }
    }
    fs::remove_all(home);
}

TEST_F(AlarmSoundTest, CloseEndsTheThreadWhileASoundPlays)
{
    sound.RequestAlarmSound(u"a.wav", 60, 1);
    ASSERT_TRUE(WaitFor([&] { return !sampler.Segments().empty(); }, kWaitMs));
    sound.RequestStop();
    ASSERT_TRUE(WaitFor([&] { return !sound.IsRunning(); }, kWaitMs));
    sound.Stop();
    ASSERT_TRUE(WaitFor([&] { return sampler.Quiet(300); }, kWaitMs));
}

class SoundFileTest : public testing::ShellTestHome {
protected:
    HeadlessAudio audio{"disk"};
    tarvo::audio::SoundPlayer player;
    CSoundFile file{player};
};

TEST_F(SoundFileTest, LoadingStopsWhatPlaysAndKeepsOnlyWholeSmallFiles)
{
    const fs::path dir = m_root / "sounds";
    fs::create_directories(dir / "folder");
    WriteFile(dir / "a.wav", Wav(MarkedPcm(800, 1)));
    WriteFile(dir / "empty.wav", {});
    MakeFile(dir / "huge.wav", CSoundFile::kMaxBytes + 1);
    MakeFile(dir / "limit.wav", CSoundFile::kMaxBytes);

    ASSERT_EQ(file.Load(dir / "a.wav"), 1);
    ASSERT_TRUE(file.Play(true));
    EXPECT_TRUE(player.IsPlaying());
    ASSERT_EQ(file.Load(dir / "empty.wav"), 1);  // the loop stops before the buffer goes
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_TRUE(file.IsLoaded());
    EXPECT_TRUE(file.Buffer().empty());
    EXPECT_FALSE(file.Play(false));  // nothing to decode

    struct Case {
        const char* name;
        int loaded;
    };
    for (const Case& c : {Case{"limit.wav", 1}, Case{"huge.wav", 0}, Case{"missing.wav", 0}, Case{"folder", 0}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(file.Load(dir / c.name), c.loaded);
        EXPECT_EQ(file.IsLoaded(), c.loaded == 1);
        EXPECT_EQ(file.Buffer().size(), c.loaded ? CSoundFile::kMaxBytes : 0u);
    }
    file.Free();
    EXPECT_FALSE(file.IsLoaded());
}

}  // namespace
}  // namespace client
