#pragma once
// Points SDL's audio at a headless driver for one test: "disk" writes what
// plays to out.raw and captures from in.raw in a fresh folder; "dummy"
// plays into nothing and captures silence.

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace tarvo::audio::test {

class HeadlessAudio {
public:
    explicit HeadlessAudio(const char* driver)
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tarvo-audio-XXXXXX").string();
        if (mkdtemp(tmpl.data())) m_dir = tmpl;
        setenv("SDL_AUDIODRIVER", driver, 1);
        setenv("SDL_DISKAUDIOFILE", Output().c_str(), 1);
        setenv("SDL_DISKAUDIOFILEIN", Input().c_str(), 1);
    }
    ~HeadlessAudio()
    {
        std::error_code ec;
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ec);
    }
    HeadlessAudio(const HeadlessAudio&) = delete;
    HeadlessAudio& operator=(const HeadlessAudio&) = delete;

    std::string Output() const { return (m_dir / "out.raw").string(); }
    std::string Input() const { return (m_dir / "in.raw").string(); }

    std::vector<uint8_t> ReadOutput() const
    {
        std::ifstream in(Output(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void WriteInput(const std::vector<uint8_t>& bytes) const
    {
        std::ofstream(Input(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

private:
    std::filesystem::path m_dir;
};

// Polls cond every 5 ms for up to timeout_ms.
inline bool WaitFor(const std::function<bool()>& cond, int timeout_ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Samples that are never 0, so that they stand out of the silence around them.
inline std::vector<uint8_t> MarkedPcm(size_t samples, int seed)
{
    std::vector<uint8_t> bytes(samples * 2);
    for (size_t i = 0; i < samples; ++i) {
        const auto v = static_cast<int16_t>(1 + (seed * 1000 + static_cast<int>(i) * 37) % 20000);
        bytes[2 * i] = static_cast<uint8_t>(v & 0xFF);
        bytes[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
    }
    return bytes;
}

// The 16-bit samples of `all` that are not silence (0), cut to n bytes:
// silence before, between (should the device run dry) and after them goes.
inline std::vector<uint8_t> Sound(const std::vector<uint8_t>& all, size_t n)
{
    std::vector<uint8_t> sound;
    for (size_t at = 0; at + 1 < all.size() && sound.size() < n; at += 2) {
        if (all[at] == 0 && all[at + 1] == 0) continue;
        sound.push_back(all[at]);
        sound.push_back(all[at + 1]);
    }
    return sound;
}

}  // namespace tarvo::audio::test
