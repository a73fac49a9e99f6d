#pragma once
// One WAV file held in memory for a sound player: the frame's alarm sound
// and the linkage dialog's sound test each own one. Loading or freeing
// stops what the player plays first, so a file is never replaced under a
// running sound.
//
// Threads: the thread that owns the player (the alarm sound thread, or the
// GUI thread for the dialog).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tarvo::audio {
class SoundPlayer;
}

namespace client {

class CSoundFile {
public:
    // Files above this size are refused: a sound is seconds long.
    static constexpr std::uintmax_t kMaxBytes = 16 * 1024 * 1024;

    explicit CSoundFile(tarvo::audio::SoundPlayer& player) : m_player(player) {}
    ~CSoundFile();
    CSoundFile(const CSoundFile&) = delete;
    CSoundFile& operator=(const CSoundFile&) = delete;

    // Stops the player, frees the file held, and reads the file at `path`
    // whole. 1 when it was read (an empty file too); 0 when it is missing,
    // no regular file, larger than kMaxBytes or unreadable, with the reason
    // in Error().
    int Load(const std::filesystem::path& path);
    // Stops the player and frees the file held.
    void Free();
    // Plays the file held, asynchronously, once or in a loop. False when
    // nothing is held or the player cannot decode or open it (Error()).
    bool Play(bool loop);

    bool IsLoaded() const { return m_loaded != 0; }
    const std::vector<uint8_t>& Buffer() const { return m_buffer; }
    const std::string& Error() const { return m_error; }

private:
    tarvo::audio::SoundPlayer& m_player;
    int32_t m_loaded = 0;
    std::vector<uint8_t> m_buffer;
    std::string m_error;
};

}  // namespace client
