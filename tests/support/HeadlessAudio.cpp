/*
 * Makes a temporary folder and hands the paths of two raw audio files in it to SDL through the
 * environment; the test then reads one and writes the other, without calling SDL itself.
 */
#include "support/HeadlessAudio.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace tarvo::testsupport {

HeadlessAudio::HeadlessAudio(const char* driver)
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "tarvo-audio-XXXXXX").string();
    // mkdtemp replaces the X's in tmpl in place, so tmpl names a real folder only after it
    // succeeds; on failure m_dir stays empty, and the destructor then removes nothing.
    if (mkdtemp(tmpl.data()))
        m_dir = tmpl;
    setenv("SDL_AUDIODRIVER", driver, 1);
    setenv("SDL_DISKAUDIOFILE", Output().c_str(), 1);
    setenv("SDL_DISKAUDIOFILEIN", Input().c_str(), 1);
}

HeadlessAudio::~HeadlessAudio()
{
    std::error_code ec;
    if (!m_dir.empty())
        std::filesystem::remove_all(m_dir, ec);
}

std::string HeadlessAudio::Output() const
{
    return (m_dir / "out.raw").string();
}

std::string HeadlessAudio::Input() const
{
    return (m_dir / "in.raw").string();
}

std::vector<uint8_t> HeadlessAudio::ReadOutput() const
{
    std::ifstream in(Output(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void HeadlessAudio::WriteInput(const std::vector<uint8_t>& bytes) const
{
    std::ofstream(Input(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace tarvo::testsupport
