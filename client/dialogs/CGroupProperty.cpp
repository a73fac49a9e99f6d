/*
 * Lets the operator edit one group's settings on copies made by the constructor. onInitDialog
 * places the window and fills the controls; onOK reads the layout box itself and leaves the other
 * fields to doDataExchange, which runs in both directions through updateData. The slot changes
 * when the caller runs CopyTo.
 */
#include "client/dialogs/CGroupProperty.h"

#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <algorithm>

#include "lang/CLanguage2.h"
#include "ui/Codes.h"
#include "ui/DataExchange.h"
#include "ui/Dispatcher.h"
#include "ui/Screens.h"
#include "ui/controls/ControlRef.h"
#include "ui/controls/ComboBox.h"

namespace client {

namespace {

// The window counts offered; a stored count outside them shows no item.
constexpr const char* kLayouts[] = {"1", "4", "6", "8", "9", "16", "25", "36"};

}  // namespace

CGroupProperty::CGroupProperty(ui::WindowHandle parent, const devicemodel::GroupSlot& slot)
    : ui::Dialog(kTemplateId, parent),
      m_delay(slot.PatrolDelay),
      m_name(QString::fromStdU16String(slot.GroupName)),
      m_patrolBetween(slot.Is_Patrol != 0),
      m_patrolWithin(slot.Field6 != 0),
      m_layout(slot.Layout),
      m_hasMembers(!slot.members.empty())
{
    // Each patrol kind clears the other.
    onCommand(ui::BN_CLICKED, kPatrolBetween, [this] {
        // Acts on ticking alone, so both boxes may be off.
        if (isDlgButtonChecked(kPatrolBetween)) checkDlgButton(kPatrolWithin, false);
    });
    onCommand(ui::BN_CLICKED, kPatrolWithin, [this] {
        if (isDlgButtonChecked(kPatrolWithin)) checkDlgButton(kPatrolBetween, false);
    });
}

void CGroupProperty::CopyTo(devicemodel::GroupSlot& slot) const
{
    slot.GroupName = m_name.toStdU16String();
    slot.PatrolDelay = m_delay;
    slot.Is_Patrol = m_patrolBetween;
    slot.Field6 = m_patrolWithin;
    slot.Layout = m_layout;
}

bool CGroupProperty::onInitDialog()
{
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    // A group without members can't be ticked for patrol between groups.
    ui::ControlRef(getDlgItem(kPatrolBetween)).enableWindow(m_hasMembers);
    // Keeps out anything but digits, though an empty field passes; the range is tested in
    // doDataExchange. The edit field owns the validator as its parent.
    if (auto* delay = control<QLineEdit>(kDelay))
        delay->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), delay));

    // At the cursor, moved back inside the primary screen.
    const ui::Point cursor = ui::getCursorPos();
    const ui::Rect screen = ui::primaryScreen().geometry;
    const ui::Rect client = getClientRect();
    const ui::Rect window = getWindowRect();
    // With a screen 1920 wide and a client area 400 wide, a cursor at 1800 gives x = 1520.
    const int x = std::min(cursor.x, screen.width() - client.width());
    const int y = std::min(cursor.y, screen.height() - client.height() - 50);
    moveWindow(ui::Rect{x, y, x + window.width(), y + window.height()}, false);

    const ui::ComboBox layouts(getDlgItem(kLayout));
    for (const char* text : kLayouts) layouts.addString(QString::fromLatin1(text));
    // A stored layout of 10 matches no item, which leaves the box without a selection.
    layouts.setCurSel(layouts.findStringExact(-1, QString::number(m_layout)));
    updateData(false);
    return true;
}

void CGroupProperty::doDataExchange(ui::DataExchange& dx)
{
    dx.integer(kDelay, m_delay, kMinDelay, kMaxDelay);
    dx.text(kName, m_name, kMaxNameChars);
    dx.check(kPatrolBetween, m_patrolBetween);
    dx.check(kPatrolWithin, m_patrolWithin);
}

void CGroupProperty::onOK()
{
    const ui::ComboBox layouts(getDlgItem(kLayout));
    const int selected = layouts.getCurSel();
    // Without a selection the stored layout is kept, so OK does not alter a count the box can't
    // show.
    if (selected >= 0) m_layout = layouts.getLBText(selected).toInt();
    // A refused field keeps the dialog open; the layout is read again at the next OK.
    if (!updateData(true)) return;
    endDialog(ui::IDOK);
}

}  // namespace client
