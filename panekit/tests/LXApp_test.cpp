/*
 * Checks the application object's start and end, its shared fonts and brushes, the text metric
 * behind them, the message loop and the program path. The fonts, brushes and metric are static
 * members of LXApp, so state could leak between tests; AppScope ends the framework on leaving each
 * test that starts it.
 */
#include "panekit/LXApp.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

#include "ui/MessageLoop.h"

namespace {

// Each test starts and ends the framework itself.
struct AppScope {
    LXApp app;
    ~AppScope() { app.ExitInstance(); }
};

// ExitInstance runs twice here, once in the body and once from AppScope, so it has to stand a
// repeated call.
TEST(LXApp, FontsAndBrushes)
{
    AppScope s;
    EXPECT_EQ(LXApp::m_pMsDefultFont, nullptr);
    ASSERT_EQ(s.app.InitInstance(nullptr, nullptr, u"", 1), 1);
    ASSERT_NE(LXApp::m_pMsDefultFont, nullptr);
    EXPECT_EQ(LXApp::m_pMsDefultFont->Desc().face, QStringLiteral("微软雅黑"));
    EXPECT_EQ(LXApp::m_pMsDefultFont->Desc().height, 17);
    EXPECT_EQ(LXApp::m_pMsDefultFont->Desc().weight, 400);
    EXPECT_EQ(LXApp::m_pCaptionFont->Desc(), LXApp::m_pMsDefultFont->Desc());
    // Equal descriptions but separate objects: the caption font is not an alias of the default
    // one.
    EXPECT_NE(LXApp::m_pCaptionFont, LXApp::m_pMsDefultFont);
    EXPECT_EQ(LXApp::m_pDlgFont->Desc().face, QStringLiteral("MS Shell Dlg 2"));
    EXPECT_EQ(LXApp::m_pDlgFont->Desc().height, 16);
    EXPECT_EQ(LXApp::m_dlg_static_brush.Desc().color, 0xF0F0F0u);
    EXPECT_EQ(LXApp::m_dlg_edit_brush.Desc().color, 0xFFFFFFu);
    EXPECT_EQ(LXApp::m_dlg_edit_readonly_brush.Desc().color, 0xF0F0F0u);
    EXPECT_EQ(s.app.ExitInstance(), 1);
    EXPECT_EQ(LXApp::m_pMsDefultFont, nullptr);
    EXPECT_EQ(LXApp::m_pDlgFont, nullptr);
    EXPECT_TRUE(LXApp::m_dlg_edit_brush.IsNull());
}

TEST(LXApp, TextMetricSizesTheFontsMadeAfterIt)
{
    AppScope s;
    // A copy, so edits to tm count only once SetGlobalTextMetric is called.
    LXTextMetric tm = *LXApp::GetGlobleTextMetric();
    EXPECT_EQ(tm.tmHeight, 17);
    EXPECT_EQ(tm.tmDescent, 4);
    tm.tmHeight = 20;
    EXPECT_EQ(LXApp::SetGlobalTextMetric(&tm), 1);
    s.app.InitInstance(nullptr, nullptr, nullptr, 1);
    EXPECT_EQ(LXApp::m_pMsDefultFont->Desc().height, 20);
    EXPECT_EQ(LXApp::m_pCaptionFont->Desc().height, 20);
    // Fonts read the metric when InitInstance makes them: the stored height becomes 30, but the
    // existing font stays at 20.
    tm.tmHeight = 30;
    LXApp::SetGlobalTextMetric(&tm);
    EXPECT_EQ(LXApp::m_pMsDefultFont->Desc().height, 20);
    EXPECT_EQ(LXApp::GetGlobleTextMetric()->tmHeight, 30);
}

TEST(LXApp, ExecReturnsTheQuitCode)
{
    AppScope s;
    s.app.InitInstance(nullptr, nullptr, nullptr, 1);
    // The timer fires only once Exec runs the loop, so this quit arrives from inside it.
    QTimer::singleShot(0, [] { ui::postQuitMessage(7); });
    EXPECT_EQ(s.app.Exec(), 7);
    // Posted before the loop starts: the request must wait for Exec and end it with 0, not with
    // the earlier 7.
    ui::postQuitMessage(0);
    EXPECT_EQ(s.app.Exec(), 0);
}

TEST(LXApp, AppPathIsTheProgramsFolder)
{
    const QString path = LXApp::GetAppPath().ToQString();
    // The trailing slash lets callers append a file name directly.
    EXPECT_TRUE(path.endsWith(QLatin1Char('/')));
    EXPECT_EQ(path, QFileInfo(QCoreApplication::applicationFilePath()).absolutePath() + QLatin1Char('/'));
}

}  // namespace
