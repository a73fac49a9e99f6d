// The main frame's private messages: FrameMessages handles them ahead of
// the frame's own handling, and reaches the frame through MessageHost.

#include "client/shell/CMainFrameMessages.h"

#include <ctime>

#include "client/liveview/CVideoPane.h"
#include "client/liveview/CVideoPaneSet.h"
#include "client/shell/AlarmFeed.h"
#include "client/shell/CSearchLoginDlg.h"
#include "client/shell/FrameAlarms.h"
#include "client/shell/RecorderAlarm.h"
#include "devicemodel/OperatorRights.h"
#include "lang/CLanguage2.h"
#include "ui/Codes.h"

// Returns -1 while the frame has no centre view, so a caller must treat the result as possibly no
// tab before using it as an index.
int CMainFrame::MessageHost::ActiveTab() const
{
    return m_frame.m_pView ? m_frame.m_pView->TabWnd().GetActiveIndex() : -1;
}

// The frame holds its pane set only as the IVideoPaneSet interface. The cast gives null both when
// no set is registered and when the registered one is not a CVideoPaneSet, so callers need just
// one null check.
client::CVideoPaneSet* CMainFrame::MessageHost::Panes()
{
    return dynamic_cast<client::CVideoPaneSet*>(m_frame.m_paneSet);
}

void CMainFrame::MessageHost::ShowErrorBox(int stringId) { m_frame.ShowErrorBox(m_frame.TranslateString(stringId)); }

void CMainFrame::MessageHost::RefreshZoomLabel(devicemodel::CIDevice* device) { m_frame.UpdatePtzZoomLabel(device); }

// The tick count comes from the clock in the frame's options, not straight from the system, so a
// clock put in there also times the alarms fed here.
void CMainFrame::MessageHost::FeedAlarm(int32_t type, int32_t stream, const devicemodel::CIDevice& device)
{
    client::AlarmFeed(m_frame.m_workers->Alarms(), type, stream, device, m_frame.m_app.UserName(),
                      m_frame.m_options.clock->TickCount());
}

namespace {

// The frame's recorder alarm list: the dialog is created on the first row
// and shown again whenever it is hidden.
class FrameRecorderAlarmList : public client::IRecorderAlarmList {
public:
    // Holds a reference to the frame's own pointer, not a copy: the dialog made in AddAlarm stays
    // with the frame after this short-lived object is gone.
    explicit FrameRecorderAlarmList(std::unique_ptr<client::CNVRAlarmDlg>& dialog) : m_dialog(dialog) {}

    void AddAlarm(const client::RecorderAlarmRow& row) override
    {
        if (!m_dialog) {
            auto dialog = std::make_unique<client::CNVRAlarmDlg>();
            // The dialog stays in a local until its window exists. If creation fails, this row is
            // dropped and m_dialog remains null, so the next alarm tries again.
            if (!dialog->createModeless()) return;
            m_dialog = std::move(dialog);
        }
        m_dialog->AddAlarm(QString::fromStdU16String(row.device), QString::fromStdU16String(row.channel),
                           QString::fromStdU16String(row.kind), QString::fromStdU16String(row.time));
        if (!m_dialog->isWindowVisible()) m_dialog->showWindow(ui::SW_SHOW);
    }

private:
    std::unique_ptr<client::CNVRAlarmDlg>& m_dialog;
};

// The texts every program shares (the recorder alarm kinds are among them).
class PublicTexts : public devicemodel::ITextSource {
public:
    std::u16string TranslateString(int id) override
    {
        return CLanguage2::instance()->TranslatePublicString(id).toStdU16String();
    }
};

}  // namespace

// Both helpers live on the stack for this one call. What lasts between alarms is the dialog in
// m_nvrAlarmDlg, which the list fills or creates through its reference.
void CMainFrame::MessageHost::RecorderAlarm(int32_t kind, int32_t channel, const devicemodel::CIDevice& device)
{
    FrameRecorderAlarmList list(m_frame.m_nvrAlarmDlg);
    PublicTexts texts;
    client::OnRecorderAlarm(kind, channel, device, list, texts, std::time(nullptr));
}

void CMainFrame::MessageHost::OpenAllVideo() { m_frame.OpenAllVideo(); }

void CMainFrame::MessageHost::PlacePaneInTab(int pane)
{
    // A further monitor's pane shows inside the main window while its tab
    // is active, in the tab's host window.
    client::CVideoPaneSet* panes = Panes();
    client::CVideoPane* window = panes ? panes->Pane(pane) : nullptr;
    // Pane 0 has no host here, and pane b uses entry b - 1: pane 1 takes entry 0, pane 8 takes
    // entry 7, and pane 9 is refused because 8 is not below the array's size.
    if (!window || pane < 1 || size_t(pane - 1) >= m_frame.m_wndPaneHosts.size()) return;
    client::CVideoPaneContainer* host = m_frame.m_wndPaneHosts[size_t(pane - 1)].get();
    if (!host) return;
    // The parent changes before the move because a child's position counts from its parent: 0, 0
    // then means the host's top left corner, and the pane fills the host's client area.
    window->setParent(host->handle());
    const ui::Rect client = host->getClientRect();
    window->moveWindow(0, 0, client.right - client.left, client.bottom - client.top);
    window->showWindow(ui::SW_SHOW);
}

void CMainFrame::MessageHost::ShowTabButtons(bool show)
{
    if (!m_frame.m_pView) return;
    CGuiTabWnd& tabs = m_frame.m_pView->TabWnd();
    tabs.m_bShowButtons = show;
    // Setting the flag alone draws nothing; the tab window has to be repainted for the change to
    // show.
    tabs.invalidate();
}

// Both strings work in two directions: they prefill the dialog and receive what was entered. On
// any result but OK they keep their old values and the return is false.
bool CMainFrame::MessageHost::AskSearchLogin(std::u16string& user, std::u16string& password)
{
    CSearchLoginDlg dlg(m_frame.handle(), QString::fromStdU16String(user), QString::fromStdU16String(password));
    if (dlg.doModal() != ui::IDOK) return false;
    user = dlg.User().toStdU16String();
    password = dlg.Password().toStdU16String();
    return true;
}

// The host is made first because FrameMessages is constructed on a reference to it. The members
// are declared in the same order, so at destruction the messages go before their host.
void CMainFrame::InitFrameMessages()
{
    m_messageHost = std::make_unique<MessageHost>(*this);
    m_messages = std::make_unique<client::FrameMessages>(m_devices, m_rebuild, *m_messageHost);
    // The search adds devices: right 0x8.
    onCommand(client::kCmdSearchDevices, [this] {
        // The right is checked each time the command runs, not when it is registered, so a change
        // of user takes effect without registering again.
        if (CheckRight(devicemodel::kRightDeviceConfig, true)) m_messages->SearchDevices(handle());
    });
}

std::optional<ui::LResult> CMainFrame::OnFrameMessage(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    // The alarm windows see each message first. The test is whether a result is present, not its
    // value, so a handled message that returns 0 still ends here. InitFrameMessages must have run
    // before the first call, as m_messages is used unchecked.
    if (m_alarmWindows)
        if (const std::optional<ui::LResult> handled = m_alarmWindows->Handle(message, w, l)) return handled;
    return m_messages->Handle(message, w, l);
}
