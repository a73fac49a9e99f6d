/*
 * Reads a sound file whole into memory and has the shared player play it from there. Load begins
 * with Free, so a failed load leaves nothing held.
 */
#include "client/shell/CSoundFile.h"

#include <fstream>
#include <system_error>

#include "audio/SoundPlayer.h"

namespace client {

namespace fs = std::filesystem;

CSoundFile::~CSoundFile() { Free(); }

int CSoundFile::Load(const fs::path& path)
{
    Free();
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        m_error = "no file";
        return 0;
    }
    const std::uintmax_t size = fs::file_size(path, ec);
    // Exactly kMaxBytes, 16777216 bytes, is still accepted.
    if (ec || size > kMaxBytes) {
        m_error = ec ? ec.message() : "larger than " + std::to_string(kMaxBytes) + " bytes";
        return 0;
    }
    std::ifstream in(path, std::ios::binary);
    m_buffer.resize(static_cast<size_t>(size));
    if (!in || !in.read(reinterpret_cast<char*>(m_buffer.data()), static_cast<std::streamsize>(size))) {
        m_buffer.clear();
        m_error = "cannot be read";
        return 0;
    }
    m_loaded = 1;
    return 1;
}

void CSoundFile::Free()
{
    // The player stops before the buffer it was given is released.
    m_player.Stop();
    m_loaded = 0;
    m_buffer.clear();
    // clear() alone would keep the memory allocated.
    m_buffer.shrink_to_fit();
}

bool CSoundFile::Play(bool loop)
{
    if (!m_loaded) {
        m_error = "nothing loaded";
        return false;
    }
    if (m_player.PlayWav(m_buffer, loop))
        return true;
    m_error = m_player.Error();
    return false;
}

}  // namespace client
