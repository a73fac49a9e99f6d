#pragma once
// The application object of Broadcast: one running instance per user (a
// second start brings the first one's window up and ends), the program's
// language and resources, the inter-program messages and the dialog, run
// until it is closed. GUI thread; a QApplication must exist.

#include <QString>

class CVQTriggerApp {
public:
    // The translation library's number of this program.
    static constexpr int kProgramNumber = 5;
    // The dialog's caption unless [STRING] "broadcast" of Data/config.ini
    // names another; a second start finds the first by it.
    static constexpr const char* kWindowText = "Broadcast";

    // Runs the program; the exit code (0 also when another instance runs).
    int InitInstance();

    // The language, the title of message boxes and the dialog templates.
    static void LoadResources();
    // The caption the dialog shows.
    static QString WindowTitle();
};
