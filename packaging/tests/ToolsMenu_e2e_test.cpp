// The Client's Tools menu on a fresh home, with no program section written
// in Data/config.ini, under Xvfb with openbox: each item starts the
// suite's program beside the running Client, once in the build tree and
// once in the unpacked package (run without the source tree's resources).
// The items are chosen by their access keys in the Client's English texts
// as the Client reads them; the About box comes up with its English title,
// so the Client found those texts. Screen shots in
// <build>/artifacts/tools-menu-<tree>-<program>.png.

#include "client/shell/tests/ClientProcess.h"
#include "client/shell/tests/DesktopTools.h"

#include <signal.h>

#include <fstream>
#include <map>

#include "packaging/tests/InstalledPrograms.h"
#include "support/ConnectLoopback.h"
#include "support/WaitFor.h"

namespace {

using namespace client::testing;
using tarvo::testsupport::kPeerWaitMs;
using tarvo::testsupport::WaitFor;

// The programs the items start, by their command, as the Client's texts
// name the commands.
struct Item {
    const char* command;
    const char* program;
};
constexpr Item kItems[] = {
    {"32815", "rewind3"},
    {"33053", "rewind2"},
    {"32962", "relayhub"},
    {"32961", "vaulthost"},
    {"32836", "broadcast"},
    {"32989", "clockset"},
    {"33000", "convbox"},
    {"33034", "fwpush"},
};
constexpr const char* kAboutCommand = "32951";

// The access keys of the menu of a menu bar that holds `command`, as a
// language file gives them: the menu's own (its entry "p<n>") and each of
// its items' by command. Empty when no menu holds it.
struct AccessKeys {
    std::string menu;
    std::map<std::string, std::string> items;
};

AccessKeys ReadAccessKeys(const fs::path& langFile, const std::string& command)
{
    const auto key = [](const std::string& text) {
        const auto amp = text.find('&');
        return amp == std::string::npos || amp + 1 >= text.size()
                   ? std::string()
                   : std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(text[amp + 1]))));
    };
    AccessKeys menu;
    std::ifstream in(langFile);
    for (std::string line; std::getline(in, line);) {
        const auto tab = line.find('\t');
        const std::string id = line.substr(0, tab);
        const bool menuEntry = tab != std::string::npos && id.size() > 1 && id[0] == 'p' && id.find('.') == std::string::npos;
        if (line.rfind("[", 0) == 0 || menuEntry) {
            if (!menu.menu.empty() && menu.items.count(command)) return menu;
            menu = {};
        }
        if (menuEntry)
            menu.menu = key(line.substr(tab + 1));
        else if (tab != std::string::npos)
            menu.items[id] = key(line.substr(tab + 1));
    }
    return !menu.menu.empty() && menu.items.count(command) ? menu : AccessKeys{};
}

// The processes that run the program file now on the suite home `home`
// (other tests run the same programs on theirs).
std::vector<pid_t> Running(const fs::path& program, const fs::path& home)
{
    std::vector<pid_t> pids;
    std::error_code ec;
    const fs::path wanted = fs::canonical(program, ec);
    const std::string homeEntry = "TARVO_HOME=" + home.string();
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code readEc;
        if (fs::read_symlink(entry.path() / "exe", readEc) != wanted) continue;
        std::ifstream environ(entry.path() / "environ", std::ios::binary);
        for (std::string variable; std::getline(environ, variable, '\0');)
            if (variable == homeEntry) {
                pids.push_back(std::stoi(name));
                break;
            }
    }
    return pids;
}

class ToolsMenuTest : public ClientProcessTest {
protected:
    // Opens every item of the Tools menu of the Client at `client`, whose
    // programs lie in `programs` and whose texts are in `resources`.
    void OpenEveryTool(const std::string& tree, const fs::path& client, const fs::path& programs,
                       const fs::path& resources)
    {
        tarvo::testsupport::ClientHomeSetup setup;
        setup.autoLogin = true;
        MakeHome(setup);
        {
            std::ifstream in(Home() / "Data" / "config.ini");
            const std::string ini((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            ASSERT_EQ(ini.find("app name"), std::string::npos) << "a fresh home names no program";
        }
        ASSERT_TRUE(packaging::testing::SetVaulthostListen(Home(), tarvo::testsupport::FreePort()));
        const fs::path lang = resources / "client" / "lang" / "1033.lang";
        const AccessKeys keys = ReadAccessKeys(lang, kItems[0].command);
        const AccessKeys help = ReadAccessKeys(lang, kAboutCommand);
        ASSERT_FALSE(keys.menu.empty() || help.menu.empty()) << "no Tools or Help menu in " << lang;

        const fs::path data = Home().parent_path() / "desktop-data";  // Rewind3's file type goes here
        PeerProcess& process = StartClient({"QT_QPA_PLATFORM=xcb", "TARVO_LANG=1033", "XDG_DATA_HOME=" + data.string()}, client);
        ASSERT_TRUE(process.Started());
        const std::string frame = Window("Tarvo_Pro");
        ASSERT_FALSE(frame.empty()) << process.Output();
        const std::string alt = "alt+" + keys.menu;

        // The About box: its title is the English text of the Client's
        // language file (its template's is Chinese).
        const std::string helpKey = "alt+" + help.menu;
        EXPECT_TRUE(OpenFromMenu(frame, helpKey.c_str(), help.items.at(kAboutCommand).c_str(), "About"))
            << process.Output();
        Xdotool({"key", "Escape"});
        EXPECT_TRUE(Gone("About"));

        for (const Item& item : kItems) {
            SCOPED_TRACE(item.program);
            ASSERT_TRUE(keys.items.count(item.command));
            const fs::path program = fs::canonical(programs / item.program);
            const std::string started = "Started " + program.string();
            // Pressed again while the frame does not yet take its keys.
            ASSERT_TRUE(WaitFor(
                [&] {
                    Xdotool({"key", "Escape", "Escape"});
                    MenuKeys(frame, alt.c_str(), keys.items.at(item.command).c_str());
                    return WaitFor([&] { return LogText().find(started) != std::string::npos; }, 30000);
                },
                kPeerWaitMs))
                << process.Output() << LogText();
            ASSERT_TRUE(WaitFor([&] { return !Running(program, Home()).empty(); }, kPeerWaitMs)) << LogText();
            // Its first window (a tray program's too: its dialog or login).
            const std::string first = std::to_string(Running(program, Home()).front());
            EXPECT_TRUE(WaitFor(
                [&] { return !tarvo::testsupport::SearchWindows({"--onlyvisible", "--pid", first}).empty(); },
                kPeerWaitMs));
            SaveScreenShot("tools-menu-" + tree + "-" + item.program);
            // Ended before the next, so that its window takes no keys.
            for (const pid_t pid : Running(program, Home())) ::kill(pid, SIGTERM);
            EXPECT_TRUE(WaitFor([&] { return Running(program, Home()).empty(); }, kPeerWaitMs));
            EXPECT_EQ(Count(LogText(), started), 1) << LogText();
        }
        EXPECT_EQ(process.Stop(), 0) << process.Output();
    }
};

TEST_F(ToolsMenuTest, InTheBuildTreeEveryToolStartsBesideTheClient)
{
    const fs::path client = CLIENT_EXE;
    OpenEveryTool("build", client, client.parent_path(), TARVO_TREE_RESOURCES);
}

TEST_F(ToolsMenuTest, InTheUnpackedPackageEveryToolStartsBesideTheClient)
{
    const fs::path client = packaging::testing::InstalledProgram("tarvo-client");
    ASSERT_TRUE(fs::exists(client)) << "scripts/package has not unpacked the package";
    const fs::path script = Home().parent_path() / "tarvo-client-without-the-tree";
    packaging::testing::WriteWithoutTheTreeScript(script, client);
    OpenEveryTool("package", script, client.parent_path(), fs::path(TARVO_PACKAGE_ROOT) / "usr/share/tarvo");
}

}  // namespace
