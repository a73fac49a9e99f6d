#include "CSettingDlg.h"

#include "FwpushSettings.h"
#include "ServerPathConfigDlg.h"
#include "Translate.h"

#include "lang/CLanguage2.h"
#include "ui/Codes.h"
#include "ui/Post.h"
#include "ui/Wnd.h"

namespace fwpush {

CSettingDlg::CSettingDlg() : ui::Dialog(kTemplateId), m_toolBar(std::make_unique<LXToolBar>()) {
    onCommand(ui::BN_CLICKED, kClearLog, [this] { PostToMain(32786); });
    onCommand(ui::BN_CLICKED, kModify, [this] { OnModify(); });
}

CSettingDlg::~CSettingDlg() = default;

QString CSettingDlg::ServerPath(const QString& address, int port) {
    return port == 80 ? QStringLiteral("http://%1/").arg(address) : QStringLiteral("http://%1:%2/").arg(address).arg(port);
}

bool CSettingDlg::onInitDialog() {
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    if (!m_toolBar->Create(0, nullptr, nullptr, ui::WS_CHILD | ui::WS_VISIBLE, LXRect{}, handle())) return false;
    m_toolBar->SetItemSize(LXSize{150, 0});
    m_toolBar->SetBkColor(0xDEDEDE);
    m_toolBar->UseToolTip(0);
    const QByteArray module = CLanguage2::instance()->programFolderPath().toUtf8();
    const int pictures[4] = {162, 163, 161, 165};
    const int texts[4] = {151, 152, 146, 155};
    for (int i = 0; i < 4; ++i) {
        m_toolBar->AddImage(i, pictures[i], module.constData());
        m_toolBar->InsertItem(i, tr(texts[i]).toStdU16String().c_str(), i, u"", LXToolBarItem::ImageText, 0);
    }
    ShowServerPath();
    const Settings settings = LoadSettings();
    setDlgItemText(kRootEdit, QString::fromStdString(UsableRoot(settings.root)));
    return true;
}

void CSettingDlg::ShowServerPath() {
    const Settings settings = LoadSettings();
    setDlgItemText(kServerPath, ServerPath(QString::fromStdString(settings.serverAddr), settings.port));
}

void CSettingDlg::PostToMain(unsigned command) const {
    const ui::WindowHandle main = ui::getMainWnd();
    if (main != ui::WindowHandle::None) ui::post(main, ui::WM_COMMAND, command, 0);
}

void CSettingDlg::OnModify() {
    const Settings settings = LoadSettings();
    ServerPathConfigDlg dlg(handle());
    dlg.m_port = QString::number(settings.port);
    dlg.m_address = QString::fromStdString(settings.serverAddr);
    if (dlg.doModal() != ui::IDOK) return;
    const int port = dlg.m_port.toInt();
    if (port == settings.port && dlg.m_address.toStdString() == settings.serverAddr) return;
    SaveServerAddress(port, dlg.m_address.toStdString());
    ShowServerPath();
    if (onServerAddressChanged) onServerAddressChanged();
}

ui::LResult CSettingDlg::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) {
    if (message == LXToolBar::kItemClicked) {
        if (w < 4) PostToMain(kItemCommands[w]);
        return 1;
    }
    if (message == ui::WM_SIZE && m_toolBar->GetHwnd() != ui::WindowHandle::None) {
        const ui::Rect client = getClientRect();
        m_toolBar->MoveWindow(5, 5, client.width() - 10, 40);
    }
    return ui::Dialog::windowProc(message, w, l);
}

}  // namespace fwpush
