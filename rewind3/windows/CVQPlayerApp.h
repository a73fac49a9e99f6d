#pragma once
// Rewind3, the playback program: the application object. Start-up in this
// order: the record file type is registered for the desktop, the command
// line is kept, the translation library starts with program number 11, the
// suite's system database opens (up to 10 tries), Devlink starts with the
// two callbacks that turn its events into window messages, the main frame
// and its view are made, the window text comes from data/Config.ini
// [REWIND_V3] "Window Text" ("Rewind3" when empty), the frame initialises
// and shows maximised. Other programs of this user reach the frame by
// copy-data 34357/34358 and message 1325.

#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "playback/RewindSettings.h"
#include "toolkit/CMsgWnd.h"

class CMainFrame;

class CVQPlayerApp {
public:
    static constexpr int kProgramNumber = 11;
    static constexpr int kDatabaseAttempts = 10;
    static constexpr int kStringDatabaseFailed = 56;
    static constexpr unsigned WM_CLIENT_EVENT = 1130;
    static constexpr unsigned WM_CLIP_PROGRESS = 1129;

    CVQPlayerApp();
    ~CVQPlayerApp();

    // The start-up; false ends the program.
    bool InitInstance(int argc, const char* const* argv);
    // Runs the message loop until the frame is closed; the exit code.
    int Run();

    // Opens the database with `open` (1: success) at most 10 times in a row.
    static bool OpenDatabase(const std::function<int()>& open);
    // [REWIND_V3] "Window Text" of the file, "Rewind3" when missing or empty.
    static QString ReadWindowText(const std::filesystem::path& configFile);

    // Devlink's callbacks: post 1130 (wParam the handle, lParam the low
    // words of code and value) and 1129 (code, value) to the window in
    // `user`; nothing without one.
    static void ClientMsgCallback(std::intptr_t handle, int code, int value, std::intptr_t user);
    static void ClipProgressCallback(std::intptr_t clip, int code, int value, std::intptr_t user);

    // The running application (null before its construction).
    static CVQPlayerApp* Instance() { return s_instance; }
    // Shows the message window with the text for 5 s (the channel video
    // form's notice that another client plays a channel).
    void ShowMessageTip(const QString& text);
    CMsgWnd& MessageWindow() { return m_msgWnd; }

    const std::string& CommandLine() const { return m_commandLine; }
    std::string& CaptureFolder() { return m_captureFolder; }
    CMainFrame* MainFrame() { return m_frame.get(); }

private:
    std::string m_commandLine;
    std::string m_captureFolder;
    playback::RewindSettings m_settings;
    std::unique_ptr<CMainFrame> m_frame;
    bool m_ipcStarted = false;
    CMsgWnd m_msgWnd;
    static CVQPlayerApp* s_instance;
};
