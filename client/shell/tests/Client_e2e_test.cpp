// The real tarvo-client on an X server managed by openbox, on a home with
// three simulated cameras: the operator logs in with the keyboard
// (xdotool), the Client is locked, unlocked with his password and closed
// with his confirmation; it ends with status 0. Screen shots of each step
// are kept in <build>/artifacts/client-*.png. A second start of the Client
// brings the first one's minimised frame back to the front and ends. An
// operator without the exit right, whose frame stays on top, is refused
// the exit by a box he sees above the frame and answers with his keys.

#include "client/shell/tests/ClientProcess.h"
#include "client/shell/tests/DesktopTools.h"

#include <iterator>
#include "support/RunProgram.h"
#include "support/WaitFor.h"

namespace {

using namespace client::testing;
using tarvo::testsupport::kPeerWaitMs;
using tarvo::testsupport::RunProgram;
using tarvo::testsupport::WaitFor;

// Below the items of the device tree in the maximised frame on the
// 1280 x 1024 screen.
constexpr QPoint kDeviceTreeSpace(150, 700);

class ClientDesktopTest : public ClientProcessTest {
protected:
    // The window's height on the screen (its frame included).
    int Height(const std::string& window)
    {
        for (const std::string& line : XdotoolLines({"getwindowgeometry", window}))
            if (const auto at = line.find("Geometry: "); at != std::string::npos)
                return std::stoi(line.substr(line.find('x', at) + 1));
        return 0;
    }
    // Left alone for five seconds the lock shrinks to a strip: a double
    // click on its caption brings it back.
    void ExpandLock(const std::string& lock)
    {
        if (Height(lock) >= 60) return;
        Xdotool({"mousemove", "--sync", "--window", lock, "40", "8", "click", "--repeat", "2", "1"});
        WaitFor([&] { return Height(lock) >= 60; }, kPeerWaitMs);
    }
    // Clicks at a point of the window's client area, then types.
    void ClickAndType(const std::string& window, int x, int y, const std::string& text)
    {
        // A triple click selects what the field holds, typing replaces it.
        Xdotool({"mousemove", "--sync", "--window", window, std::to_string(x), std::to_string(y), "click", "--repeat",
                 "3", "1"});
        Xdotool({"type", "--delay", "20", text});
    }
    void Shot(const std::string& name) { SaveScreenShot("client-" + name); }
    // The frame painted: the device tree's white beneath its items.
    bool FramePainted()
    {
        const QImage screen = Screen();
        return !screen.isNull() && screen.pixel(kDeviceTreeSpace) == qRgb(255, 255, 255);
    }
};

TEST_F(ClientDesktopTest, TheOperatorLogsInLocksUnlocksAndCloses)
{
    tarvo::testsupport::ClientHomeSetup setup;
    StartCameras(setup);
    MakeHome(setup);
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
    EXPECT_TRUE(WaitFor([&] { return FramePainted(); }, kPeerWaitMs));
    Shot("frame");

    // Locked from the menu: System > Lock.
    ASSERT_TRUE(OpenFromMenu(frame, "alt+s", "o", "System locked...")) << client.Output();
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
    ASSERT_TRUE(WaitFor([&] { return WindowCount("Tarvo_Pro") == 2; }, kPeerWaitMs));
    Shot("refused");
    Xdotool({"key", "Return"});
    ASSERT_TRUE(WaitFor([&] { return WindowCount("Tarvo_Pro") == 1; }, kPeerWaitMs));
    ExpandLock(lock);
    Xdotool({"type", "--delay", "20", "operator"});
    Xdotool({"key", "Return"});
    EXPECT_TRUE(Gone("System locked...")) << client.Output();
    Shot("unlocked");

    // Closing asks for the operator's login again (auto logout is ticked).
    tarvo::testsupport::ActivateWindow(frame);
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

TEST_F(ClientDesktopTest, ASecondStartBringsBackTheFirstClientsWindowAndEnds)
{
    tarvo::testsupport::ClientHomeSetup setup;
    setup.autoLogin = true;
    MakeHome(setup);
    PeerProcess& first = StartClient({"QT_QPA_PLATFORM=xcb", "TARVO_LANG=1033"});
    ASSERT_TRUE(first.Started());
    const std::string frame = Window("Tarvo_Pro");
    ASSERT_FALSE(frame.empty()) << first.Output();

    // The operator minimises the frame, then starts the Client again.
    Xdotool({"windowminimize", "--sync", frame});
    ASSERT_TRUE(Gone("Tarvo_Pro"));
    PeerProcess& second = StartClient({"QT_QPA_PLATFORM=xcb", "TARVO_LANG=1033"});
    EXPECT_EQ(second.Wait(), 0) << second.Output();
    EXPECT_EQ(Window("Tarvo_Pro"), frame) << first.Output();
    EXPECT_TRUE(WaitFor([&] { return Xdotool({"getactivewindow"}) == frame; }, kPeerWaitMs));
    // Mapped and active comes before painted: on a loaded machine the
    // window manager may still be playing its restore (a black screen).
    EXPECT_TRUE(WaitFor([&] { return FramePainted(); }, kPeerWaitMs));
    Shot("raised");
    EXPECT_EQ(ClientProcessTest::Count(LogText(), "System Login"), 1) << "the second start logged nobody in";
    EXPECT_EQ(first.Stop(), 0) << "the first still ran until SIGTERM ended it";
}

// Without the minimise right the frame is kept on top of other windows;
// without the exit right Ctrl+D and System > Exit are refused. The refusal
// must come above the frame (else it waits unseen, every window of the
// Client shut off from input), answer Return and leave the Client running.
TEST_F(ClientDesktopTest, TheExitRefusalShowsAboveTheTopMostFrameAndAnswersItsKeys)
{
    tarvo::testsupport::ClientHomeSetup setup;
    setup.autoLogin = true;
    setup.operatorRights = 0x800 | 0x3400;  // the snapshot and the rights every user has
    MakeHome(setup);
    PeerProcess& client = StartClient({"QT_QPA_PLATFORM=xcb", "TARVO_LANG=1033"});
    ASSERT_TRUE(client.Started());
    const std::string frame = Window("Tarvo_Pro");
    ASSERT_FALSE(frame.empty()) << client.Output();
    ASSERT_TRUE(WaitFor([&] { return KeptOnTop(frame); }, kPeerWaitMs)) << XpropText(frame, "_NET_WM_STATE");

    const struct {
        const char* name;
        std::vector<const char*> keys;
    } routes[] = {{"ctrl-d", {"ctrl+d"}}, {"menu", {"alt+s", "x"}}};
    for (const auto& route : routes) {
        SCOPED_TRACE(route.name);
        std::string box;
        ASSERT_TRUE(WaitFor([&] {
            tarvo::testsupport::ActivateWindow(frame);
            for (const char* key : route.keys) Xdotool({"key", "--clearmodifiers", key});
            return WaitFor([&] {
                for (const std::string& id : SearchWindows("Tarvo_Pro"))
                    if (id != frame) box = id;
                return !box.empty();
            },
                           5000);
        },
                            kPeerWaitMs))
            << client.Output();
        EXPECT_TRUE(WaitFor([&] { return StackedAbove(box, frame); }, kPeerWaitMs))
            << XpropText("root", "_NET_CLIENT_LIST_STACKING");
        Shot(std::string("exit-refused-") + route.name);
        Xdotool({"key", "Return"});
        EXPECT_TRUE(WaitFor([&] { return WindowCount("Tarvo_Pro") == 1; }, kPeerWaitMs));
        EXPECT_FALSE(client.Ended()) << "the refused exit ended the Client";
    }
    EXPECT_EQ(ClientProcessTest::Count(LogText(), "System Exit"), 0);
    EXPECT_EQ(client.Stop(), 0) << client.Output();
}

}  // namespace
