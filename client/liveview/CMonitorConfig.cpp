/*
 * Fills the caller's monitor records from the desktop, sorts them by position and lets the
 * operator pick how many screens to use. When the dialog starts, each screen is sent to windowProc
 * as a message that appends one record. The stored count is then read and passed to the table
 * control, which draws the matching grid. Later clicks and combo changes go through Choose, so the
 * dialog's count and the drawn grid stay equal. The caller must read the count together with the
 * dialog's result code.
 */
#include "client/liveview/CMonitorConfig.h"

#include <memory>

#include "lang/CLanguage2.h"
#include "paths/Paths.h"
#include "profile/CheckedNumber.h"
#include "profile/Profile.h"
#include "ui/Codes.h"
#include "ui/DataExchange.h"
#include "ui/Dc.h"
#include "ui/Messages.h"
#include "ui/Screens.h"
#include "ui/controls/ControlRef.h"

namespace client {

// ---- The table

CMonitorTable::~CMonitorTable()
{
    // The installed procedure captures this object, so the earlier one goes back before the object
    // is gone. It has to come before detach, while handle() still names the control.
    if (m_previous && handle() != ui::WindowHandle::None) ui::subclassWindow(handle(), m_previous);
    detach();
}

bool CMonitorTable::SubclassWindow(ui::WindowHandle control)
{
    auto proc = std::make_shared<const ui::WndProc>(
        [this](ui::WindowHandle, ui::MsgId m, ui::WParam w, ui::LParam l) { return WindowProc(m, w, l); });
    // A control that cannot be attached keeps its own procedure, and m_previous stays null, so the
    // destructor has nothing to put back.
    if (!attach(control)) return false;
    m_previous = ui::subclassWindow(control, proc);
    return m_previous != nullptr;
}

void CMonitorTable::SetChoice(const MonitorRecord* list, int count)
{
    // Only the pointer is kept, so the records must outlive the table or be replaced by another
    // call.
    m_list = list;
    m_count = count;
    invalidate();
}

// Counts outside the listed ones, such as 3, give 0 rows, which Paint takes as background only.
std::pair<int, int> CMonitorTable::Grid(int count)
{
    switch (count) {
    case 1: return {1, 1};
    case 2: return {1, 2};
    case 4: return {2, 2};
    case 9: return {3, 3};
    case 12: return {3, 4};
    case 16: return {4, 4};
    default: return {0, 0};
    }
}

void CMonitorTable::Paint()
{
    ui::Dc* dc = beginPaint();
    if (!dc) return;
    const ui::Rect client = getClientRect();
    // The whole client area is filled here because WindowProc answers WM_ERASEBKGND without
    // erasing anything.
    dc->fillSolidRect(client, ui::sysColor(ui::COLOR_BTNFACE));
    const auto [rows, columns] = Grid(m_count);
    if (rows == 0) return;
    dc->selectPen(ui::PenDesc{kGridColour, 2, false});
    dc->selectBrush(ui::BrushDesc{0, true});
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    // Multiplying before dividing spreads the leftover pixels and makes neighbours share an edge:
    // a width of 100 in 3 columns gives edges at 0, 33, 66 and 100, with no gap at the right.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            dc->rectangle(ui::Rect{width * c / columns, height * r / rows, width * (c + 1) / columns,
                                   height * (r + 1) / rows});
}

ui::LResult CMonitorTable::WindowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    if (message == ui::WM_PAINT) {
        Paint();
        return 0;
    }
    if (message == ui::WM_ERASEBKGND) return 1;
    return ui::callWindowProc(m_previous, handle(), message, w, l);
}

// ---- The dialog

CMonitorConfig::CMonitorConfig(ui::WindowHandle parent, MonitorRecord* list, bool interactive)
    : Dialog(kTemplateId, parent), m_list(list), m_interactive(interactive)
{
}

void CMonitorConfig::doDataExchange(ui::DataExchange& dx) { dx.comboIndex(kCombo, m_comboIndex); }

bool CMonitorConfig::onInitDialog()
{
    Dialog::onInitDialog();
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    m_table.SubclassWindow(getDlgItem(kTable));

    // Every monitor of the desktop, as the system lists them.
    m_found = 0;
    int number = 0;
    for (const ui::ScreenInfo& screen : ui::screens()) {
        ui::Rect rect = screen.geometry;
        // The message is sent, not posted, so windowProc has copied the rectangle and raised
        // m_found before the local variable goes out of scope.
        sendMessage(kMsgMonitorFound, static_cast<ui::WParam>(++number), reinterpret_cast<ui::LParam>(&rect));
    }
    // By top, then left; the numbers stay where they are.
    for (int i = 0; i < m_found; ++i)
        for (int j = i + 1; j < m_found; ++j) {
            MonitorRecord& a = m_list[i];
            MonitorRecord& b = m_list[j];
            // Only the coordinates are swapped, so record i keeps number i + 1. With two screens
            // at top 0, found at left 1920 and then left 0, record 0 ends as number 1 at left 0.
            if (b.top < a.top || (b.top == a.top && b.left < a.left)) {
                std::swap(a.left, b.left);
                std::swap(a.top, b.top);
                std::swap(a.right, b.right);
                std::swap(a.bottom, b.bottom);
            }
        }
    // The count found; a choice of more screens than that is off.
    setDlgItemText(kCountText,
                   QStringLiteral("%1   %2").arg(CLanguage2::instance()->TranslateString(kStrMonitorCount)).arg(m_found));
    // With 3 monitors the buttons for 1 and 2 stay enabled and the rest are greyed.
    for (const auto& [id, count] : kChoices) ui::ControlRef(getDlgItem(id)).enableWindow(m_found >= count);
    // The stored choice.
    const int stored = tarvo::profile::GetProfileNumber("MONITOR", "ShowMonitors", 0, {0, CVideoPaneSet::kMaxPanes},
                                                        tarvo::paths::DataDir() / "config.ini");
    // A missing or zero entry, or one larger than the desktop now offers, falls back to one
    // screen: a stored 4 with 2 monitors gives 1.
    m_nScreenCount = stored == 0 || stored > m_found ? 1 : stored;
    // Starting from the first button makes sure that one is checked even when no entry equals the
    // count.
    int checked = kChoices[0].first;
    for (const auto& [id, count] : kChoices)
        if (count == m_nScreenCount) checked = id;
    for (const auto& [id, count] : kChoices) checkDlgButton(id, id == checked);
    // The table draws the chosen number of screens.
    m_table.SetChoice(m_list, m_nScreenCount);
    // Without the operator the dialog ends at once when there is nothing to
    // choose: one monitor, or the stored choice uses them all.
    if (!m_interactive && (m_found == 1 || m_nScreenCount == m_found)) endDialog(ui::IDOK);
    return true;
}

// Changes the count in memory and redraws; the configuration file is not written here.
void CMonitorConfig::Choose(int count)
{
    m_nScreenCount = count;
    m_table.SetChoice(m_list, count);
}

// Interactively, the count keeps the last value clicked, so after IDCANCEL the caller must not use
// it. In the silent run a cancel counts as an accepted choice of one screen, so the caller still
// gets a usable result.
void CMonitorConfig::onCancel()
{
    if (m_interactive) {
        endDialog(ui::IDCANCEL);
        return;
    }
    m_nScreenCount = 1;
    endDialog(ui::IDOK);
}

ui::LResult CMonitorConfig::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    if (message == kMsgMonitorFound) {
        const auto* rect = reinterpret_cast<const ui::Rect*>(l);
        // The caller's array has room for kMaxMonitors records, so further monitors are dropped.
        // The record number comes from m_found, not from wParam.
        if (rect && m_found < kMaxMonitors) {
            m_list[m_found] = {m_found + 1, rect->left, rect->top, rect->right, rect->bottom};
            ++m_found;
        }
        return 0;
    }
    // A command from a control carries its window handle in lParam; menu and accelerator commands
    // have 0 there and go to the base class.
    if (message == ui::WM_COMMAND && l != 0) {
        const int id = ui::loWord(w);
        const int code = ui::hiWord(w);
        for (const auto& [button, count] : kChoices)
            if (id == button && code == ui::BN_CLICKED) {
                Choose(count);
                return 0;
            }
        if (id == kCombo && code == ui::CBN_SELCHANGE) {
            // Brings the new selection into m_comboIndex before it is used; index 0 stands for one
            // screen.
            updateData(true);
            Choose(m_comboIndex + 1);
            return 0;
        }
    }
    return Dialog::windowProc(message, w, l);
}

}  // namespace client
