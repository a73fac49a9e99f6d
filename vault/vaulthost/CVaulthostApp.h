#pragma once
// The application object of Vaulthost: one running instance per user, the
// program's language and resources, and the main dialog run until the
// tray menu's exit ends it. GUI thread; a QApplication must exist.

#include <QString>
#include <filesystem>

class CVaulthostApp {
public:
    // The translation library's number of this program.
    static constexpr int kProgramNumber = 8;

    // Runs the program. False when it ended at once because another
    // instance of this user runs; true after the dialog has run. SIGTERM
    // and SIGHUP end the dialog as the tray menu's exit does, without its
    // question.
    bool InitInstance();
    // The program's exit status: 1 when the start could not serve and
    // nobody could be told in a box, else 0.
    int ExitCode() const { return m_exitCode; }

    // What the dialogs need: the language, the title of message boxes, the
    // dialog templates and the menus.
    static void LoadResources();

    // The application's name: the program file's name, which names the
    // instance lock and is the caption of the program's message boxes.
    static QString AppName();
    // The program's log folder, Log/Vaulthost under the suite's home; the
    // engine's lines go there too.
    static std::filesystem::path LogFolder();

private:
    int m_exitCode = 0;
};
