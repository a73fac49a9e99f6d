#pragma once
// Rewind2, the playback and download program: the application object.
// Start-up in this order: the command line is kept, the translation
// library starts with program number 11 and Rewind2's texts, the suite's
// system database opens (up to 10 tries; string 56 and the end when it does
// not), Devlink starts, the main frame with its view and panes is made, the
// window text comes from data/Config.ini [REWIND_V2] "Window Text"
// ("Rewind2" when empty) and the frame shows maximised; the view then plays
// the record files of the command line. Other programs of this user reach
// the frame by copy-data 34357/34358 and message 1325. Devlink is cleaned
// up at the end, also after a failed start.

#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "playback/RewindSettings.h"

namespace rewind2 {

class CMainFrame;

class CVQPlayerApp {
public:
    static constexpr int kProgramNumber = 11;
    static constexpr int kDatabaseAttempts = 10;
    static constexpr int kStringDatabaseFailed = 56;

    CVQPlayerApp();
    ~CVQPlayerApp();
    CVQPlayerApp(const CVQPlayerApp&) = delete;
    CVQPlayerApp& operator=(const CVQPlayerApp&) = delete;

    // The start-up; false ends the program (ExitInstance still runs).
    bool InitInstance(int argc, const char* const* argv);
    // Runs the message loop until the frame is closed; the exit code.
    int Run();
    // The shutdown: the frame goes, Devlink is cleaned up.
    void ExitInstance();

    // Opens the database with `open` (1: success) at most 10 times in a row.
    static bool OpenDatabase(const std::function<int()>& open);
    // [REWIND_V2] "Window Text" of the file, "Rewind2" when missing or empty.
    static QString ReadWindowText(const std::filesystem::path& configFile);

    const std::string& CommandLine() const { return m_commandLine; }
    CMainFrame* MainFrame() { return m_frame.get(); }

private:
    std::string m_commandLine;
    playback::RewindSettings m_settings;
    std::unique_ptr<CMainFrame> m_frame;
    bool m_ipcStarted = false;
    bool m_exited = false;
};

}  // namespace rewind2
