#pragma once
// Helpers for tests that check our media code against outside programs
// (ffmpeg, djpeg, cjpeg): running them, raw files and picture metrics.

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "support/RunProgram.h"
#include "support/TestFiles.h"

namespace devlink::testing {

using Bytes = std::vector<uint8_t>;
using tarvo::testsupport::ReadFile;
using tarvo::testsupport::WriteFile;

// Runs a program found on PATH with the arguments, standard output to
// `stdoutPath` when given. Returns its exit status, -1 when it did not run.
inline int Run(std::vector<std::string> args, const std::filesystem::path& stdoutPath = {})
{
    tarvo::testsupport::Redirect redirect;
    redirect.out = stdoutPath;
    return tarvo::testsupport::RunProgram(std::move(args), redirect);
}

inline int Ffmpeg(std::vector<std::string> args)
{
    args.insert(args.begin(), {"ffmpeg", "-nostdin", "-v", "error", "-y"});
    return Run(std::move(args));
}

// A scratch folder removed at the end of the test.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& name)
        : m_path(std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid())))
    {
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ~ScratchDir() { std::filesystem::remove_all(m_path); }
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& leaf) const { return m_path / leaf; }

private:
    std::filesystem::path m_path;
};

// Peak signal-to-noise ratio in dB of two 8-bit sample sets of equal size.
inline double Psnr(const uint8_t* a, const uint8_t* b, size_t count)
{
    double sum = 0;
    for (size_t i = 0; i < count; ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    if (sum == 0)
        return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 * double(count) / sum);
}

}  // namespace devlink::testing
