/*
 * Keeps a playback program's folders and record server address in an ini file. The download and
 * capture folders are held in members, which Load fills and the setters update along with the
 * file; the clip folder and the server address have no member and go through the file on each
 * call. ReadFolder is the common path that replaces an empty entry by its default.
 */
#include "playback/RewindSettings.h"

#include <system_error>

#include "paths/Paths.h"
#include "profile/Profile.h"

namespace playback {

RewindSettings::RewindSettings() : RewindSettings(tarvo::paths::Home()) {}

// The default folders are computed from m_home, so m_home must stay declared before m_download and
// m_capture: members are initialised in declaration order.
RewindSettings::RewindSettings(const std::filesystem::path& home)
    : m_home(home), m_file(home / "Data" / "Rewind.ini"), m_download(DefaultDownloadFolder()),
      m_capture(DefaultCaptureFolder())
{
}

void RewindSettings::Write(const char* section, const char* key, const std::string& value)
{
    WritePrivateProfileString(section, key, value.c_str(), m_file);  // failure: the value holds for this run
}

std::string RewindSettings::ReadFolder(const char* section, const std::string& fallback)
{
    std::string folder = GetPrivateProfileString(section, "Path", "", m_file);
    if (folder.empty()) {
        folder = fallback;
        Write(section, "Path", folder);
    }
    return folder;
}

void RewindSettings::Load()
{
    std::error_code ec;
    // With the error code, a failed lookup does not throw but counts as a missing file.
    if (!std::filesystem::exists(m_file, ec)) {
        m_download = DefaultDownloadFolder();
        Write("Download", "Path", m_download);
        m_capture = DefaultCaptureFolder();
        Write("Capture", "Path", m_capture);
        return;
    }
    m_download = ReadFolder("Download", DefaultDownloadFolder());
    m_capture = ReadFolder("Capture", DefaultCaptureFolder());
}

void RewindSettings::SetDownloadFolder(const std::string& folder)
{
    if (folder.empty())
        return;
    m_download = folder;
    Write("Download", "Path", folder);
}

void RewindSettings::SetCaptureFolder(const std::string& folder)
{
    if (folder.empty())
        return;
    m_capture = folder;
    Write("Capture", "Path", folder);
}

std::string RewindSettings::ClipFolder() { return ReadFolder("ClipDownload", DefaultClipFolder()); }

void RewindSettings::SetClipFolder(const std::string& folder)
{
    if (!folder.empty())
        Write("ClipDownload", "Path", folder);
}

std::string RewindSettings::RecorderAddress() const
{
    return GetPrivateProfileString("UiConfig", "RecorderAddr", "", m_file);
}

int RewindSettings::RecorderPort() const { return GetPrivateProfileInt("UiConfig", "RecorderPort", 0, m_file); }

// Unlike the folder setters, this also writes an empty address, so a stored one can be cleared.
void RewindSettings::SetRecorder(const std::string& address, int port)
{
    Write("UiConfig", "RecorderAddr", address);
    Write("UiConfig", "RecorderPort", std::to_string(port));
}

}  // namespace playback
