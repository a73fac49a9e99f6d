// The real tarvo-client on an X server managed by openbox, on a home with
// three simulated cameras: the operator logs in with the keyboard
// (xdotool), the Client is locked, unlocked with his password and closed
// with his confirmation; it ends with status 0. Screen shots of each step
// are kept in <build>/artifacts/client-*.png.

#include "ClientProcess.h"

#include <iterator>
#include "ipc/IpcClient.h"
#include "support/RunProgram.h"
#include "support/WaitFor.h"

namespace {

using namespace client::testing;
using tarvo::testsupport::kPeerWaitMs;
using tarvo::testsupport::RunProgram;
using tarvo::testsupport::WaitFor;

constexpr std::uint32_t kWmCommand = 0x0111;
constexpr std::uint64_t kCmdLockSystem = 32996;

class ClientDesktopTest : public ClientProcessTest {
protected:
    // The first line xdotool prints; empty when it failed.
    std::string Xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        const fs::path out = fs::temp_directory_path() / ("client_e2e_" + std::to_string(getpid()) + ".out");
        const int status = RunProgram(args, {.in = {}, .out = out, .err = {}, .errToOut = false});
        std::ifstream in(out);
        std::string line;
        std::getline(in, line);
        fs::remove(out);
        return status == 0 ? line : std::string();
    }
    // The window's height on the screen (its frame included).
    int Height(const std::string& window) {
        const fs::path out = fs::temp_directory_path() / ("client_e2e_" + std::to_string(getpid()) + ".geometry");
        RunProgram({"xdotool", "getwindowgeometry", window}, {.in = {}, .out = out, .err = {}, .errToOut = false});
        std::ifstream in(out);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        fs::remove(out);
        const auto at = text.find("Geometry: ");
        return at == std::string::npos ? 0 : std::stoi(text.substr(text.find('x', at) + 1));
    }
    // Left alone for five seconds the lock shrinks to a strip: a double
    // click on its caption brings it back.
    void ExpandLock(const std::string& lock) {
        if (Height(lock) >= 60) return;
        Xdotool({"mousemove", "--sync", "--window", lock, "40", "8", "click", "--repeat", "2", "1"});
        WaitFor([&] { return Height(lock) >= 60; }, kPeerWaitMs);
    }
    // How many visible windows have exactly this name.
    int Count(const std::string& name) {
        const fs::path out = fs::temp_directory_path() / ("client_e2e_" + std::to_string(getpid()) + ".list");
        RunProgram({"xdotool", "search", "--onlyvisible", "--name", "^" + name + "$"},
                   {.in = {}, .out = out, .err = {}, .errToOut = false});
        std::ifstream in(out);
        int n = 0;
        for (std::string line; std::getline(in, line);) ++n;
        fs::remove(out);
        return n;
    }
    // The visible window whose name is exactly `name`, waited for.
    std::string Window(const std::string& name) {
        std::string id;
        WaitFor([&] { return !(id = Xdotool({"search", "--onlyvisible", "--name", "^" + name + "$"})).empty(); },
                kPeerWaitMs);
        return id;
    }
    bool Gone(const std::string& name) {
        return WaitFor([&] { return Xdotool({"search", "--onlyvisible", "--name", "^" + name + "$"}).empty(); },
                       kPeerWaitMs);
    }
    // Clicks at a point of the window's client area, then types.
    void ClickAndType(const std::string& window, int x, int y, const std::string& text) {
        // A triple click selects what the field holds, typing replaces it.
        Xdotool({"mousemove", "--sync", "--window", window, std::to_string(x), std::to_string(y), "click", "--repeat",
                 "3", "1"});
        Xdotool({"type", "--delay", "20", text});
    }
    void Shot(const std::string& name) {
        const fs::path shot = fs::path(TARVO_ARTIFACT_DIR) / ("client-" + name + ".png");
        fs::create_directories(shot.parent_path());
        fs::remove(shot);
        EXPECT_EQ(RunProgram({"import", "-window", "root", shot.string()}), 0);
        EXPECT_GT(fs::file_size(shot), 2000u);
    }
};

TEST_F(ClientDesktopTest, TheOperatorLogsInLocksUnlocksAndCloses) {
    tarvo::testsupport::ClientHomeSpec spec;
    StartCameras(spec);
    MakeHome(spec);
    PeerProcess& client = StartClient({"QT_QPA_PLATFORM=xcb", "TARVO_LANG=1033"});
    ASSERT_TRUE(client.Started());

    // The login (dialog 219): user and password fields, then Enter.
    const std::string login = Window("Login");
    ASSERT_FALSE(login.empty()) << client.Output();
    ClickAndType(login, 280, 182, "operator");
    ClickAndType(login, 280, 218, "operator");
    Shot("login");
    Xdotool({"key", "--window", login, "Return"});

    const std::string frame = Window("Tarvo_Pro");
    ASSERT_FALSE(frame.empty()) << client.Output();
    Shot("frame");

    // Locked by the frame's command, as the menu gives it.
    ipc::RemoteWindow remote;
    ASSERT_TRUE(WaitFor([&] { return bool(remote = ipc::IpcClient::findWindow("", "Tarvo_Pro")); }, kPeerWaitMs));
    ASSERT_TRUE(ipc::IpcClient::postMessage(remote, kWmCommand, kCmdLockSystem, 0));
    const std::string lock = Window("System locked...");
    ASSERT_FALSE(lock.empty()) << client.Output();
    Shot("locked");
    // The user field has the focus; after a refusal the password field.
    ExpandLock(lock);
    Xdotool({"type", "--delay", "20", "operator"});
    Xdotool({"key", "Tab"});
    Xdotool({"type", "--delay", "20", "wrong"});
    Xdotool({"key", "Return"});
    // A wrong password: the lock stays and says so in a box (captioned
    // with the application's name, beside the frame).
    ASSERT_TRUE(WaitFor([&] { return Count("Tarvo_Pro") == 2; }, kPeerWaitMs));
    Shot("refused");
    Xdotool({"key", "Return"});
    ASSERT_TRUE(WaitFor([&] { return Count("Tarvo_Pro") == 1; }, kPeerWaitMs));
    ExpandLock(lock);
    Xdotool({"type", "--delay", "20", "operator"});
    Xdotool({"key", "Return"});
    EXPECT_TRUE(Gone("System locked...")) << client.Output();
    Shot("unlocked");

    // Closing asks for the operator's login again (auto logout is ticked).
    Xdotool({"windowactivate", "--sync", frame});
    Xdotool({"key", "--clearmodifiers", "alt+F4"});
    const std::string confirm = Window("Exit");
    ASSERT_FALSE(confirm.empty()) << client.Output();
    ClickAndType(confirm, 280, 218, "operator");
    Shot("exit");
    Xdotool({"key", "--window", confirm, "Return"});
    EXPECT_EQ(client.Wait(), 0) << client.Output();
    const std::string log = LogText();
    EXPECT_NE(log.find("System Login"), std::string::npos) << log;
    EXPECT_NE(log.find("System Exit"), std::string::npos) << log;
    EXPECT_NE(log.find("Login failed (Unlock, 1 in a row)"), std::string::npos) << log;
}

}  // namespace
