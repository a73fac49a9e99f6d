/*
 * Sets up and frees what an application's windows share, held as static members of LXApp: the
 * fonts, dialog brushes, module handle and text metric. It also runs the message loop. The
 * constructor puts default metrics in place, SetGlobalTextMetric() may replace them, and
 * InitInstance() then builds two of the three fonts from them, so a metric set later leaves those
 * fonts as they are. Exec() belongs between InitInstance() and ExitInstance(), which deletes the
 * fonts and brushes.
 */
#include "panekit/LXApp.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "panekit/LXToolTip.h"
#include "panekit/src/LXConsoleLog.h"
#include "ui/MessageLoop.h"
#include "ui/Messages.h"

LXModule LXApp::m_hInstance = nullptr;
LXFont* LXApp::m_pDlgFont = nullptr;
LXFont* LXApp::m_pMsDefultFont = nullptr;
LXFont* LXApp::m_pCaptionFont = nullptr;
LXBrush LXApp::m_dlg_static_brush;
LXBrush LXApp::m_dlg_edit_brush;
LXBrush LXApp::m_dlg_edit_readonly_brush;
LXTextMetric LXApp::m_textMetric;

namespace {

LXFont* newFont(const char16_t* face, int height, int weight)
{
    auto* font = new LXFont;
    // Variable pitch, Swiss family (0x22), TrueType precision (4).
    font->CreateFontW(height, 0, weight, face, false, 0, 0, false, false, 0, 4, 0, 0, 0x22);
    return font;
}

// Clears the caller's pointer through the reference, so a repeated InitInstance() or
// ExitInstance() deletes null, which does nothing.
void deleteFont(LXFont*& font)
{
    delete font;
    font = nullptr;
}

}  // namespace

// The metric is static: constructing another LXApp puts these defaults back over whatever
// SetGlobalTextMetric() stored.
LXApp::LXApp()
{
    m_textMetric = LXTextMetric{};
    m_textMetric.tmHeight = 17;
    m_textMetric.tmDescent = 4;
    m_textMetric.tmWeight = 400;
}

int LXApp::InitInstance(LXModule module, LXModule previous, const char16_t* /*commandLine*/, int showCommand)
{
    m_hInstance = module;
    previous_ = previous;
    showCommand_ = showCommand;
    // A second start replaces the fonts of the first.
    deleteFont(m_pDlgFont);
    deleteFont(m_pMsDefultFont);
    deleteFont(m_pCaptionFont);
    m_pDlgFont = newFont(u"MS Shell Dlg 2", 16, 400);
    m_pMsDefultFont = newFont(u"微软雅黑", m_textMetric.tmHeight, m_textMetric.tmWeight);
    m_pCaptionFont = newFont(u"微软雅黑", m_textMetric.tmHeight, m_textMetric.tmWeight);
    m_dlg_static_brush.CreateSolidBrush(0xF0F0F0);
    m_dlg_edit_brush.CreateSolidBrush(0xFFFFFF);
    m_dlg_edit_readonly_brush.CreateSolidBrush(0xF0F0F0);
    return 1;
}

int LXApp::ExitInstance()
{
    LXToolTip::DestroyInstance();
    m_dlg_edit_readonly_brush.DeleteObject();
    m_dlg_edit_brush.DeleteObject();
    m_dlg_static_brush.DeleteObject();
    deleteFont(m_pDlgFont);
    deleteFont(m_pCaptionFont);
    deleteFont(m_pMsDefultFont);
    return 1;
}

int LXApp::Exec()
{
    return ui::runMessageLoop([](const ui::Msg& msg) {
        if (msg.message == ui::WM_NCACTIVATE) LXConsoleLog::instance().Trace("lparam:%d\n", static_cast<int>(msg.lParam));
    });
}

// Keeps the final slash: /opt/demo/app gives /opt/demo/. Before a Qt application object exists the
// path is read from the /proc/self/exe link; a path without a slash gives an empty string.
LXString LXApp::GetAppPath()
{
    QString path = QCoreApplication::instance() ? QCoreApplication::applicationFilePath()
                                                : QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return LXString::FromQString(slash < 0 ? QString() : path.left(slash + 1));
}

int LXApp::SetGlobalTextMetric(const LXTextMetric* metric)
{
    if (metric) m_textMetric = *metric;
    return 1;
}
