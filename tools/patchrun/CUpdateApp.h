#pragma once
// Patchrun: lets the Client be replaced while it is not running. The
// Client's update check starts it with the marker and then the update's
// program and arguments; Patchrun asks the running Client to close, waits
// for its process to end and starts the update. It has no window.
//
// The update must be a regular file in the home's "download" folder, where
// the update check keeps the file it has verified, and must be startable
// (the check makes only a verified file executable): a command line naming
// anything else starts nothing, and the Client is then left running.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class CUpdateApp {
public:
    static constexpr const char* kMarker = "ajgsc_jzc3153-";
    // Posted to the Client's main window: the Client closes.
    static constexpr unsigned kCloseClientMessage = 6025;
    static constexpr int kClientExitWait_ms = 30000;
    // The longest command (program and arguments joined by blanks) started.
    static constexpr std::size_t kMaxCommandLength = 510;
    static constexpr const char* kDefaultWindowText = "Tarvo_Pro";

    enum ExitCode { kStarted = 0,
                    kNotStarted = 1,
                    kRefused = 2 };

    // The update command in the arguments (program name left out): what
    // follows the marker in the first argument that holds it, then the
    // arguments after that one, each kept as it is. The text after the
    // marker, when not empty, is the program; otherwise the next argument
    // is. Nothing when no argument holds the marker or no program follows.
    static std::optional<std::vector<std::string>> CommandFromArguments(const std::vector<std::string>& args);

    // The update's program as a full path: a relative name is taken in the
    // download folder. Empty, with the reason in `why`, when it is not a
    // regular file inside that folder (links resolved).
    static std::filesystem::path CheckedProgram(const std::string& program, std::string& why);

    // Why the program cannot be started, or empty when it can: this user
    // may execute it (where it lies) and it is a native program or a script
    // whose interpreter this user may execute.
    static std::string WhyNotStartable(const std::filesystem::path& program);

    // [client] "window text" of Data/config.ini: the title of the Client's
    // main window, at most 255 characters; "Tarvo_Pro" when missing or empty.
    static std::string ClientWindowText();

    // Runs the program on its arguments; the result is the exit code.
    int InitInstance(const std::vector<std::string>& args);

    // The end asked from outside (SIGTERM; async-signal-safe): the wait
    // for the Client ends and the update is not started.
    static void Terminate();

private:
    // Asks a running Client to close and waits for its process to end.
    static void CloseClient();
    static bool Start(const std::filesystem::path& program, const std::vector<std::string>& command);
};
