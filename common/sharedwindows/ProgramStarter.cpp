/*
 * Finds or starts the suite's programs, and starts and ends the watchdog. Start and Replay both
 * lead to Run, which reads caption and file from the settings, with kSections as fallback, maps
 * the file to a listed executable, raises a window of that executable if there is one and
 * otherwise starts a detached process. Outcomes other than raised or started go through Report.
 * The watchdog uses the same window lookup, but its path is given by the caller.
 */
#include "sharedwindows/ProgramStarter.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cctype>

#include "sharedwindows/WatchdogHeartbeat.h"
#include "ipc/IpcClient.h"
#include "ipc/IpcServer.h"
#include "log/Log.h"
#include "paths/Paths.h"
#include "profile/Profile.h"

namespace sharedwindows {

namespace fs = std::filesystem;

namespace {

// A program's section: the caption's default, the file's default and the
// argument. The firmware tool's caption is also its file. Each program the
// suite ships starts without a section of its own: its file's default is
// its executable, which lies beside the starting program (installed or in
// the build tree); "app name" written by the operator still wins. Cardpull
// is an outside program: it starts only where its section names it.
struct ProgramSection {
    const char* section;
    const char* windowText;
    const char* appName;   // null: none
    const char* argument;  // null: none
    bool captionIsFile = false;
};

constexpr std::array<ProgramSection, 10> kSections{{
    {"Replay", " DO_Zuzive", "rewind3", nullptr},
    {"REWIND_V3", "Rewind3", "rewind3", "-Soft"},
    {"REWIND_V2", "Rewind2", "Rewind2.exe", "-Soft"},
    {"Relayhub", "Relayhub", "relayhub", "-Soft"},
    {"Vaulthost", "Vaulthost", "vaulthost", "-Soft"},
    {"BRAODCAST", " Broadcast", "broadcast", "-Soft"},
    {"Clockset", "Clockset", "clockset", nullptr},
    {"Convbox", "Convbox", "convbox", nullptr},
    {"Cardpull", "Cardpull", nullptr, nullptr},
    {"HTTPServer", "Fwpush", nullptr, nullptr, true},
}};

bool EqualNoCase(std::string_view a, std::string_view b)
{
    // The size test comes first because std::equal reads b for the whole length of a. The casts
    // keep tolower defined for bytes above 127.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

const ProgramSection* FindSection(const std::string& name)
{
    for (const ProgramSection& s : kSections)
        if (EqualNoCase(s.section, name)) return &s;
    return nullptr;
}

// A value of the section; the default when missing or empty. At most 255
// characters are taken.
std::string Setting(const fs::path& ini, const std::string& section, const char* key, const char* fallback)
{
    // An empty default makes a missing key and an empty value look the same, so both take the
    // fallback.
    std::string value = GetPrivateProfileString(section, key, "", ini);
    // A null fallback becomes an empty string, since a std::string must not be built from null.
    if (value.empty()) value = fallback ? fallback : "";
    if (value.size() > 255) value.resize(255);
    return value;
}

// Resolves links and dot segments, also where the end of the path does not exist. On an error the
// path is used as given.
fs::path Canonical(const fs::path& path)
{
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(path, ec);
    return ec ? path : canonical;
}

ipc::RemoteWindow FindProgramWindow(const std::string& caption, const fs::path& program)
{
    const std::string wanted = Canonical(program).string();
    // Several windows may show the same caption, so the search goes on past those of other
    // executables. With no match the returned window tests false.
    for (const ipc::RemoteWindow& window : ipc::IpcClient::findWindows("", caption)) {
        const std::string exe = ipc::IpcServer::exePath(window.pid);
        if (exe == wanted) return window;
        Log("The window \"%s\" belongs to %s, not to %s", caption.c_str(), exe.c_str(), wanted.c_str());
    }
    return {};
}

}  // namespace

const std::vector<std::string>& SuiteExecutables()
{
    static const std::vector<std::string> names{"rewind3", "rewind2", "relayhub", "vaulthost", "broadcast",
                                                "clockset", "convbox", "fwpush", "cardpull"};
    return names;
}

std::string SuiteExecutable(const std::string& appName, const std::vector<std::string>& executables)
{
    std::string name = appName;
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    // Blanks go first so that the suffix test sees the real end: " Rewind2.EXE " becomes
    // "Rewind2", which matches "rewind2".
    name.erase(name.begin(), std::find_if_not(name.begin(), name.end(), blank));
    name.erase(std::find_if_not(name.rbegin(), name.rend(), blank).base(), name.end());
    if (name.size() > 4 && EqualNoCase(std::string_view(name).substr(name.size() - 4), ".exe"))
        name.resize(name.size() - 4);
    // Returns the list's spelling, not the caller's, because the file name may be case-sensitive
    // on disk. The whole text must match, so a name with a folder in it finds nothing.
    for (const std::string& executable : executables)
        if (EqualNoCase(executable, name)) return executable;
    return {};
}

bool RaiseProgramWindow(const std::string& caption, const fs::path& program)
{
    const ipc::RemoteWindow window = FindProgramWindow(caption, program);
    if (!window) return false;
    ipc::IpcClient::activate(window);
    return true;
}

ProgramStarter::ProgramStarter(Options options) : m_options(std::move(options))
{
    if (m_options.programDir.empty()) m_options.programDir = tarvo::paths::ProgramDir();
    if (m_options.configIni.empty()) m_options.configIni = tarvo::paths::DataDir() / "config.ini";
}

ProgramStarter::Outcome ProgramStarter::Start(const std::string& section)
{
    // A section missing from the table is still tried, without an argument; its file must then
    // come from the settings.
    const ProgramSection* known = FindSection(section);
    std::vector<std::string> arguments;
    if (known && known->argument) arguments.emplace_back(known->argument);
    return Run(section, section, arguments);
}

void ProgramStarter::StartReplay(const std::string& appSection, const std::u16string& argument)
{
    Replay(appSection, QString::fromStdU16String(argument).toStdString());
}

ProgramStarter::Outcome ProgramStarter::Replay(const std::string& appSection, const std::string& argument)
{
    std::vector<std::string> arguments;
    if (!argument.empty()) arguments.push_back(argument);
    // Caption and file come from different sections: with appSection "REWIND_V2" and no settings,
    // a window captioned " DO_Zuzive" is raised only if rewind2 owns it; otherwise rewind2 is
    // started. A raised program does not receive the argument.
    return Run("Replay", appSection, arguments);
}

ProgramStarter::Outcome ProgramStarter::Run(const std::string& captionSection, const std::string& appSection,
                                            const std::vector<std::string>& arguments)
{
    const ProgramSection* captionDefaults = FindSection(captionSection);
    const ProgramSection* appDefaults = FindSection(appSection);
    const std::string caption =
        Setting(m_options.configIni, captionSection, "window text", captionDefaults ? captionDefaults->windowText : "");
    // With captionIsFile the "app name" key is not read: [HTTPServer] without settings has the
    // caption "Fwpush", which leads to the file fwpush.
    const std::string appName = appDefaults && appDefaults->captionIsFile
                                    ? caption
                                    : Setting(m_options.configIni, appSection, "app name",
                                              appDefaults ? appDefaults->appName : nullptr);
    // Reached by [Cardpull] without an "app name", as its table entry has no file.
    if (appName.empty()) return Report(Outcome::NotConfigured, appSection, appName);
    const std::string executable = SuiteExecutable(appName, m_options.executables);
    if (executable.empty()) {
        Log("[%s] \"app name\" %s is none of the suite's programs: not started", appSection.c_str(), appName.c_str());
        return Report(Outcome::Refused, appSection, appName);
    }
    // Joins the matched list entry, not the configured text, so the settings cannot lead out of
    // the program folder.
    const fs::path program = m_options.programDir / executable;
    // Without a caption there is nothing to look for, and a new copy is started.
    if (!caption.empty() && RaiseProgramWindow(caption, program)) return Outcome::Raised;

    QStringList args;
    for (const std::string& argument : arguments) args << QString::fromStdString(argument);
    // The arguments go as a list, so blanks or quotes in one cannot split it. The process outlives
    // this program, and success means only that it was launched.
    if (!QProcess::startDetached(QString::fromStdString(program.string()), args,
                                 QString::fromStdString(m_options.programDir.string()))) {
        Log("%s could not be started", program.c_str());
        return Report(Outcome::Failed, appSection, program.string());
    }
    Log("Started %s", program.c_str());
    return Outcome::Started;
}

ProgramStarter::Outcome ProgramStarter::Report(Outcome outcome, const std::string& section,
                                               const std::string& file) const
{
    // The callback is optional; the outcome is handed back so that Run can report and return in
    // one step.
    if (m_options.report) m_options.report(outcome, section, file);
    return outcome;
}

// ---- The watchdog

WatchdogStarter::WatchdogStarter(fs::path program, std::string clientPath, std::string clientCaption)
    : m_program(std::move(program)), m_clientPath(std::move(clientPath)), m_clientCaption(std::move(clientCaption))
{
}

bool WatchdogStarter::Start()
{
    // Only looks the window up, without raising it, so a repeated Start does not bring the
    // watchdog to the front.
    if (FindProgramWindow(kCaption, m_program)) return true;
    std::error_code ec;
    if (!fs::is_regular_file(m_program, ec)) {
        // The flag is never reset, so repeated calls log the missing file once per object.
        if (!m_missingReported) Log("The watchdog %s is not installed: not started", m_program.c_str());
        m_missingReported = true;
        return false;
    }
    // One single argument holds all three fields, each closed by "@":
    // "appname=/x/client@windowname=Client@guardianwindowname=TarvoGuardian@".
    const std::string word = "appname=" + m_clientPath + "@windowname=" + m_clientCaption +
                             "@guardianwindowname=" + kCaption + "@";
    if (!QProcess::startDetached(QString::fromStdString(m_program.string()), {QString::fromStdString(word)},
                                 QString::fromStdString(m_program.parent_path().string()))) {
        Log("The watchdog %s could not be started", m_program.c_str());
        return false;
    }
    return true;
}

void WatchdogStarter::Stop()
{
    // Up to 100 tries while the watchdog's window is there; the first
    // message it takes ends it.
    WatchdogHeartbeat watchdog(m_program);
    for (int i = 0; i < 100; ++i)
        if (watchdog.Send(2) != WatchdogHeartbeat::Delivery::Failed) return;
}

}  // namespace sharedwindows
