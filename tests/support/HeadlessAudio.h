#pragma once
// Points SDL's audio at a headless driver for one test: "disk" writes what
// plays to out.raw and captures from in.raw in a fresh folder; "dummy"
// plays into nothing and captures silence. Sets the SDL_AUDIODRIVER and
// SDL_DISKAUDIOFILE* variables of the process, so one object at a time,
// made before SDL's audio opens; the folder goes with the object.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tarvo::testsupport {

class HeadlessAudio {
public:
    explicit HeadlessAudio(const char* driver);
    ~HeadlessAudio();
    HeadlessAudio(const HeadlessAudio&) = delete;
    HeadlessAudio& operator=(const HeadlessAudio&) = delete;

    std::string Output() const;
    std::string Input() const;

    // What the disk driver has played so far (empty before it has).
    std::vector<uint8_t> ReadOutput() const;
    // Replaces what the disk driver captures.
    void WriteInput(const std::vector<uint8_t>& bytes) const;

private:
    std::filesystem::path m_dir;
};

}  // namespace tarvo::testsupport
