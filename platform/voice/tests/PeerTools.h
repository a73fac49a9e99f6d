#pragma once
// Helpers of the codec tests: test tones, SNR, files, and running the outside
// encoders and decoders (ffmpeg, sox) on fixed argument lists.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace tarvo::voice::testing {

// Two tones (440 and 1000 Hz; plus 5000 Hz at 16000 Hz and above), well
// inside every codec's range.
inline std::vector<int16_t> Tone(int rate, int samples)
{
    std::vector<int16_t> pcm(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i) {
        const double t = static_cast<double>(i) / rate;
        double v = 7000 * std::sin(2 * M_PI * 440 * t) + 5000 * std::sin(2 * M_PI * 1000 * t);
        if (rate >= 16000) v += 2000 * std::sin(2 * M_PI * 5000 * t);
        pcm[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(v));
    }
    return pcm;
}

// Best SNR in dB of `decoded` against `source` over delays 0..maxDelay of the
// decoded signal; the first `skip` source samples (codec start-up) are left
// out of the sums.
inline double SnrDb(const std::vector<int16_t>& source, const std::vector<int16_t>& decoded, int maxDelay,
                    size_t skip = 0)
{
    double best = -1000;
    for (int d = 0; d <= maxDelay; ++d) {
        double sig = 0, err = 0;
        for (size_t i = skip; i < source.size() && i + static_cast<size_t>(d) < decoded.size(); ++i) {
            const double s = source[i];
            const double e = s - decoded[i + static_cast<size_t>(d)];
            sig += s * s;
            err += e * e;
        }
        if (sig > 0) best = std::max(best, err == 0 ? 200.0 : 10 * std::log10(sig / err));
    }
    return best;
}

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::filesystem::path& p, const void* data, size_t bytes)
{
    std::ofstream out(p, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
}

inline std::vector<int16_t> ReadPcm(const std::filesystem::path& p)
{
    const auto bytes = ReadBytes(p);
    std::vector<int16_t> pcm(bytes.size() / 2);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return pcm;
}

// Runs a program with the arguments, its output silenced; true on exit 0.
inline bool RunTool(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A fresh directory below the system's temporary folder, removed at the end.
class TempDir {
public:
    TempDir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tarvo-voice-XXXXXX").string();
        if (mkdtemp(tmpl.data())) m_path = tmpl;
    }
    ~TempDir()
    {
        std::error_code ec;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
    }
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const char* name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

}  // namespace tarvo::voice::testing
