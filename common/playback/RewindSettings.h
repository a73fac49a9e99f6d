#pragma once
// The playback programs' settings file Data/Rewind.ini below the suite's
// home, shared by Rewind3 and Rewind2:
//   [Download]     "Path"          download folder, default <home>/DownLoad
//   [Capture]      "Path"          capture folder, default <home>/Capture
//   [ClipDownload] "Path"          clip folder, default <home>/ClipDownload
//   [UiConfig]     "RecorderAddr"  record file server address, default empty
//                  "RecorderPort"  its port, default 0
// A missing or empty folder is repaired: the default is used and written
// back. A file that cannot be written leaves the defaults in use for the run.
// Not thread-safe: the user-interface thread owns it.

#include <filesystem>
#include <string>

namespace playback {

class RewindSettings {
public:
    // The settings of the suite's home (tarvo::paths::Home()).
    RewindSettings();
    explicit RewindSettings(const std::filesystem::path& home);

    const std::filesystem::path& File() const { return m_file; }

    // Reads the download and capture folders (the frame's start): a missing
    // file gets both defaults written; an empty value is replaced by its
    // default, which is written back.
    void Load();
    const std::string& DownloadFolder() const { return m_download; }
    const std::string& CaptureFolder() const { return m_capture; }
    // An empty folder changes nothing; another is kept and written.
    void SetDownloadFolder(const std::string& folder);
    void SetCaptureFolder(const std::string& folder);

    // The clip folder, read afresh; empty is repaired as above.
    std::string ClipFolder();
    void SetClipFolder(const std::string& folder);

    std::string RecorderAddress() const;
    int RecorderPort() const;
    void SetRecorder(const std::string& address, int port);

    std::string DefaultDownloadFolder() const { return (m_home / "DownLoad").string(); }
    std::string DefaultCaptureFolder() const { return (m_home / "Capture").string(); }
    std::string DefaultClipFolder() const { return (m_home / "ClipDownload").string(); }

private:
    // The folder of [section] "Path", repaired with `fallback`.
    std::string ReadFolder(const char* section, const std::string& fallback);
    void Write(const char* section, const char* key, const std::string& value);

    std::filesystem::path m_home;
    std::filesystem::path m_file;
    std::string m_download;
    std::string m_capture;
};

}  // namespace playback
