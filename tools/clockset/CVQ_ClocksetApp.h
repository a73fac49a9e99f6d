#pragma once
// The application object of Clockset: one running instance per user (a
// second start brings the first one's window up), the program's language
// and resources, the suite's system database, and the dialog run until
// the tray menu's Exit ends it. GUI thread; a QApplication must exist.

#include <QString>

class CVQ_ClocksetApp {
public:
    // The translation library's number of this program.
    static constexpr int kProgramNumber = 7;
    static constexpr int kDatabaseAttempts = 10;
    // The dialog's caption, by which a second start finds the first.
    static constexpr const char* kWindowText = "Clockset";

    // Runs the program; the exit code (0 also when another instance runs).
    int InitInstance();

    // The language, the title of message boxes, the dialog templates and the menu.
    static void LoadResources();
    // The program file's name: it names the instance lock.
    static QString AppName();
};
