// The real tarvo-client steering a simulated camera of this test process
// from its PTZ bar on an X server managed by openbox: the operator holds the
// bar's up button with the mouse and lets it go; the camera gets "up" at
// the press and "stop" at the release. Screen shot in
// <build>/artifacts/client-ptz-*.png.

#include "ClientProcess.h"
#include "DesktopTools.h"

#include <QImage>

#include <array>
#include <fstream>

#include "H264TestFile.h"
#include "SimCamera.h"
#include "SimServer.h"
#include "support/RunProgram.h"
#include "support/WaitFor.h"

namespace {

using namespace client::testing;
using tarvo::testsupport::kPeerWaitMs;
using tarvo::testsupport::RunProgram;
using tarvo::testsupport::WaitFor;

// The fill of a player without a picture (0xF0DDDD as a COLORREF).
constexpr QRgb kEmptyColour = qRgb(0xDD, 0xDD, 0xF0);
// Inside the one player of the centre view of the maximised frame on the
// 1280 x 1024 screen of xvfb-openbox.
constexpr QRect kPlayerArea(400, 250, 600, 400);
// The PTZ bar's up button in its page at the top of the left docking bar.
constexpr QPoint kUpButton(99, 137);

class ClientPtzTest : public ClientProcessTest {
protected:
    void SetUp() override {
        ClientProcessTest::SetUp();
        m_file = fs::temp_directory_path() / ("client_ptz_" + std::to_string(getpid()) + ".h264");
        rtsptest::H264TestFile file;
        file.width = 352;
        file.height = 288;
        file.seconds = 4;
        ASSERT_TRUE(file.Write(m_file));
        auto stream = devsim::SimRtspStream::Load(m_file.string(), {});
        ASSERT_TRUE(stream);
        m_camera.SetRtspStream(stream);
        ASSERT_TRUE(m_server.Start());
    }
    void TearDown() override {
        ClientProcessTest::TearDown();
        m_server.Stop();
        fs::remove(m_file);
    }

    void Shot(const std::string& name) { SaveScreenShot("client-ptz-" + name); }
    // The player shows moving pictures: it is not empty, and two screens
    // apart differ there.
    bool Moving() {
        const QImage a = Screen();
        if (a.isNull()) return false;
        return WaitFor([&] {
            const QImage b = Screen();
            if (b.isNull()) return false;
            int changed = 0, empty = 0, total = 0;
            for (int y = kPlayerArea.top(); y <= kPlayerArea.bottom(); y += 4)
                for (int x = kPlayerArea.left(); x <= kPlayerArea.right(); x += 4, ++total) {
                    changed += a.pixel(x, y) != b.pixel(x, y);
                    empty += b.pixel(x, y) == kEmptyColour;
                }
            return changed > 20 && empty < total / 2;
        }, 3000);
    }
    // The camera's PTZ commands other than the zoom queries its stream
    // source sends by itself.
    std::vector<std::array<int, 3>> Commands() const {
        std::vector<std::array<int, 3>> out;
        for (const auto& c : m_camera.State().ptzCommands)
            if (c[1] != 22) out.push_back(c);
        return out;
    }

    fs::path m_file;
    devsim::SimCamera m_camera;
    devsim::SimServer m_server{m_camera};
};

TEST_F(ClientPtzTest, HoldingTheUpButtonMovesTheCameraUpUntilItIsLetGo) {
    tarvo::testsupport::ClientHomeSpec spec;
    spec.autoLogin = true;
    spec.liveLayout = true;
    spec.layout = 1;
    tarvo::testsupport::ClientHomeCamera camera;
    camera.host = "127.0.0.1";
    camera.rtspPort = camera.httpPort = m_server.Port();
    spec.cameras.push_back(camera);
    MakeHome(spec);
    PeerProcess& client = StartClient({"QT_QPA_PLATFORM=xcb", "TARVO_LANG=2052"});
    ASSERT_TRUE(client.Started());
    ASSERT_FALSE(Window("Tarvo_Pro").empty()) << client.Output();
    ASSERT_TRUE(WaitFor([&] { return Moving(); }, kPeerWaitMs)) << client.Output();
    // The player is selected by a click; the PTZ page shows at the top
    // left.
    Xdotool({"mousemove", "--sync", std::to_string(kPlayerArea.center().x()), std::to_string(kPlayerArea.center().y()),
             "click", "1"});
    const size_t before = Commands().size();
    Xdotool({"mousemove", "--sync", std::to_string(kUpButton.x()), std::to_string(kUpButton.y()), "mousedown", "1"});
    using Command = std::array<int, 3>;
    EXPECT_TRUE(WaitFor([&] { return Commands().size() > before; }, kPeerWaitMs)) << client.Output();
    Shot("up-held");
    Xdotool({"mouseup", "1"});
    EXPECT_TRUE(WaitFor([&] { return Commands().size() > before + 1; }, kPeerWaitMs)) << client.Output();
    const auto commands = Commands();
    // Up at speed 31 (entry "16"), then stop: channel code 0 is the main
    // stream's.
    EXPECT_EQ(std::vector<Command>(commands.begin() + std::ptrdiff_t(before), commands.end()),
              (std::vector<Command>{{0, 1, 31}, {0, 0, 31}}));
}

}  // namespace
