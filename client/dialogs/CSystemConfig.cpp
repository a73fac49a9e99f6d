/*
 * Runs a tabbed dialog whose three pages are handed the same settings record, m_cfg. Opening
 * creates the pages as child windows, fits them under the tab row and shows the first one. Tab
 * changes go through ShowPage, which keeps the selected tab and the visible page in step. OK saves
 * page by page and closes only if no page refuses, and both OK and Cancel put themselves off while
 * a test mail runs.
 */
#include "client/dialogs/CSystemConfig.h"

#include <QWidget>

#include "lang/CLanguage2.h"
#include "ui/Codes.h"
#include "ui/controls/TabCtrl.h"

namespace client {

namespace {

constexpr int kStrOk = 289;         // "确定"
constexpr int kStrCancel = 290;     // "取消"
constexpr int kStrLocalTab = 182;   // "软件配置"
constexpr int kStrRecordTab = 284;  // "录像配置"
constexpr int kStrSmtpTab = 336;    // "SMTP配置"
constexpr int kMargin = 5;
constexpr int kButtonRow = 40;

QString Tr(int id) { return CLanguage2::instance()->TranslateString(id); }

}  // namespace

// The pages are handed m_cfg itself, so it must stay declared before them in the class and thus be
// constructed first.
CSystemConfig::CSystemConfig(ui::WindowHandle parent, const LocalCfgRecord& cfg)
    : ui::Dialog(kTemplateId, parent), m_cfg(cfg), m_localPage(m_cfg), m_recordPage(m_cfg), m_smtpPage(m_cfg)
{
    onNotify(ui::TCN_SELCHANGE, kTab, [this](const ui::NotifyHeader&) -> ui::LResult {
        ShowPage(ui::TabCtrl(getDlgItem(kTab)).getCurSel());
        return 0;
    });
    onNotify(ui::TCN_SELCHANGING, kTab, [](const ui::NotifyHeader&) -> ui::LResult { return 0; });
}

bool CSystemConfig::onInitDialog()
{
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    setDlgItemText(ui::IDOK, Tr(kStrOk));
    setDlgItemText(ui::IDCANCEL, Tr(kStrCancel));
    const ui::TabCtrl tab(getDlgItem(kTab));
    tab.insertItem(0, Tr(kStrLocalTab));
    tab.insertItem(1, Tr(kStrRecordTab));
    tab.insertItem(2, Tr(kStrSmtpTab));

    // The tab row across the top, the pages below it down to the buttons; the
    // place is taken once the pages exist, as a page whose texts needed more
    // room has widened this dialog.
    const std::initializer_list<ui::Dialog*> pages = {&m_localPage, &m_recordPage, &m_smtpPage};
    for (ui::Dialog* p : pages) p->createChild(handle());
    const ui::Rect client = getClientRect();
    const QWidget* bar = control(kTab);
    const int top = kMargin + (bar ? bar->height() : 0) + 2;
    // With a client area of 600 by 400 and a tab bar 24 high, top is 5 + 24 + 2 = 31 and the
    // values are 5, 31, 595, 360, which leaves 40 at the bottom for the buttons.
    const ui::Rect page{kMargin, top, client.width() - kMargin, client.height() - kButtonRow};
    for (ui::Dialog* p : pages)
        if (*p) p->moveWindow(page, false);
    ShowPage(0);
    return true;
}

void CSystemConfig::ShowPage(int index)
{
    const int shown = index == 0 ? 0 : index == 1 ? 1
                                                  : 2;
    const ui::TabCtrl tab(getDlgItem(kTab));
    if (tab.getCurSel() != shown) tab.setCurSel(shown);
    if (m_localPage) m_localPage.showWindow(shown == 0 ? ui::SW_SHOW : ui::SW_HIDE);
    if (m_recordPage) m_recordPage.showWindow(shown == 1 ? ui::SW_SHOW : ui::SW_HIDE);
    if (m_smtpPage) m_smtpPage.showWindow(shown == 2 ? ui::SW_SHOW : ui::SW_HIDE);
}

void CSystemConfig::onOK()
{
    if (m_smtpPage.TestRunning()) {
        // The callback enters onOK again, so the pages are saved when the test has ended, not at
        // the click. A Cancel pressed meanwhile replaces this callback, so the last button pressed
        // decides.
        m_smtpPage.EndTestMail([this] { onOK(); });
        return;
    }
    if (m_localPage) m_localPage.SaveLocalPage();
    // A refusing page keeps the dialog open. What earlier pages stored stays in m_cfg and is
    // stored again by the next OK.
    if (m_recordPage && !m_recordPage.SaveRecordPage()) return;
    if (m_smtpPage && !m_smtpPage.SaveSmtpPage()) return;
    ui::Dialog::onOK();
}

void CSystemConfig::onCancel()
{
    if (m_smtpPage.TestRunning()) {
        m_smtpPage.EndTestMail([this] { onCancel(); });
        return;
    }
    ui::Dialog::onCancel();
}

}  // namespace client
