#pragma once
// Starting the suite's programs from the Client and Relayhub. Each program
// has a section of Data/config.ini: "window text" is the caption of its main
// window and "app name" the file to start from the program folder (the
// folder of the running program; without the key, the suite's own program
// of that section). A running copy is raised instead of started, but only a window of that very executable: a
// foreign program showing the caption is left alone. "app name" is matched,
// without ".exe" and without regard to case, against the suite's own
// executables only, so the settings file can name no other command; the
// program is started directly with its arguments, never through a shell.
// GUI thread only.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "sharedwindows/ReplayStarter.h"

namespace sharedwindows {

// The suite's executables that the Client may start.
const std::vector<std::string>& SuiteExecutables();

// The suite's executable "app name" stands for: blanks around and a final
// ".exe" (any case) dropped, compared without regard to case. Empty when it
// names none of `executables` (a path, another program).
std::string SuiteExecutable(const std::string& appName, const std::vector<std::string>& executables);

class ProgramStarter : public IReplayStarter {
public:
    enum class Outcome { Raised,
                         Started,
                         NotConfigured,
                         Refused,
                         Failed };

    struct Options {
        std::filesystem::path programDir;  // empty: the folder of this executable
        std::filesystem::path configIni;   // empty: the home's Data/config.ini
        std::vector<std::string> executables = SuiteExecutables();
        // Told of every start that did not raise or start a program, with
        // the section and the file it would have run.
        std::function<void(Outcome, const std::string& section, const std::string& file)> report;
    };

    explicit ProgramStarter(Options options);

    // The program of the section ("REWIND_V3", "Relayhub", ...) with its
    // usual argument.
    Outcome Start(const std::string& section);
    // The playback program: raised by [Replay] "window text", else the file
    // that "app name" of `appSection` names, started with `argument`.
    void StartReplay(const std::string& appSection, const std::u16string& argument) override;
    Outcome Replay(const std::string& appSection, const std::string& argument);

    const std::filesystem::path& ProgramDir() const { return m_options.programDir; }

private:
    Outcome Run(const std::string& captionSection, const std::string& appSection,
                const std::vector<std::string>& arguments);
    Outcome Report(Outcome outcome, const std::string& section, const std::string& file) const;

    Options m_options;
};

// True when a window with this caption belongs to a process running the
// program file; that window is raised.
bool RaiseProgramWindow(const std::string& caption, const std::filesystem::path& program);

// The watchdog program (an outside program, none is shipped): started from
// the program folder when it is there and does not run yet, and told to end
// when the Client closes. Messages reach only the watchdog's own window.
class WatchdogStarter {
public:
    static constexpr const char* kCaption = "TarvoGuardian";

    // `program`: the watchdog's file; `clientPath` and `clientCaption`: what
    // it is told of the Client.
    WatchdogStarter(std::filesystem::path program, std::string clientPath, std::string clientCaption);

    // Starts it unless it runs; a missing program is logged once.
    // True when it runs or was started.
    bool Start();
    // Posts the end (wParam 2) until its window is gone, at most 100 times.
    void Stop();
    // Whether the missing program was reported (tests).
    bool MissingReported() const { return m_missingReported; }

private:
    std::filesystem::path m_program;
    std::string m_clientPath;
    std::string m_clientCaption;
    bool m_missingReported = false;
};

}  // namespace sharedwindows
