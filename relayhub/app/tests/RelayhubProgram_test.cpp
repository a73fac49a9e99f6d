// The real relayhub program offscreen, as it runs without a display: it
// logs in by the remembered automatic login, serves the database's camera
// to ffprobe, and a second start only raises the first and ends.

#include <gtest/gtest.h>

#include "RelayhubHome.h"
#include "RelayhubPeers.h"
#include "support/ConnectLoopback.h"
#include "support/WaitFor.h"

namespace {

using namespace relayhubtest;
using tarvo::testsupport::WaitFor;

constexpr int kWait_ms = 60000;

TEST(RelayhubProgram, StartsLoggedInOffscreenServesTheCameraAndRunsOnce)
{
    RelayhubHome home("program");
    ASSERT_TRUE(home.Created());
    CameraPeer camera(home.Home());
    ASSERT_NE(camera.port(), 0);
    ASSERT_TRUE(home.AddCamera(1010, "cam", "127.0.0.1", camera.port()));
    const uint16_t port = FreePort();
    ASSERT_TRUE(home.SetListen("127.0.0.1", port));
    ASSERT_TRUE(home.RememberLogin("admin", kAdminPassword));
    home.Release();

    auto program = StartRelayhub(home.Home() / "relayhub.log", {"QT_QPA_PLATFORM=offscreen"});
    ASSERT_TRUE(program->WaitForPort(port, kWait_ms)) << program->Output();
    EXPECT_EQ(ProbeRelay(home.Home(), port, 1010), "h264");

    // A second start finds the first and ends at once.
    auto second = StartRelayhub(home.Home() / "second.log", {"QT_QPA_PLATFORM=offscreen"});
    EXPECT_EQ(second->Wait(kWait_ms), 0) << second->Output();
    EXPECT_EQ(ProbeRelay(home.Home(), port, 1010), "h264");

    // The login went to LOG.
    program->Stop();
    ASSERT_EQ(tarvo::store::OpenServerDatabase(), 1);
    tarvo::store::Recordset rs;
    ASSERT_TRUE(tarvo::store::OpenRecordset(home.Db(), rs, "SELECT [USER], [DETAIL] FROM [LOG]"));
    rs.MoveFirst();
    ASSERT_FALSE(rs.IsEOF());
    EXPECT_EQ(rs.GetField("USER").ToText(), "admin");
    EXPECT_EQ(rs.GetField("DETAIL").ToText(), "admin 登录");
}

}  // namespace
