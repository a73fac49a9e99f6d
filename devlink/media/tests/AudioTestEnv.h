#pragma once
// SDL's disk audio driver for the player tests: what plays goes to out.raw,
// capture reads in.raw, both in a fresh folder.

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

namespace devlink::test {

class DiskAudio {
public:
    DiskAudio()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tarvo-players-XXXXXX").string();
        if (mkdtemp(tmpl.data())) m_dir = tmpl;
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", (m_dir / "out.raw").c_str(), 1);
        setenv("SDL_DISKAUDIOFILEIN", (m_dir / "in.raw").c_str(), 1);
    }
    ~DiskAudio()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    DiskAudio(const DiskAudio&) = delete;
    DiskAudio& operator=(const DiskAudio&) = delete;

    std::vector<uint8_t> Output() const
    {
        std::ifstream in(m_dir / "out.raw", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void Input(const std::vector<uint8_t>& bytes) const
    {
        std::ofstream(m_dir / "in.raw", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

private:
    std::filesystem::path m_dir;
};

inline bool WaitFor(const std::function<bool()>& cond, int timeout_ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The 16-bit samples of bytes that are not silence (0): silence before,
// between (should the device run dry) and after the sound goes.
inline std::vector<int16_t> Sound(const std::vector<uint8_t>& bytes)
{
    std::vector<int16_t> s;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto v = static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8);
        if (v != 0) s.push_back(v);
    }
    return s;
}

}  // namespace devlink::test
