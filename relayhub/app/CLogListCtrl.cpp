/*
 * Copies the operation log's rows into a five-column report list and offers a right-click menu
 * that empties the log. Create must run first, because it stores the pointer to the rows that
 * Refresh and Clear use without a check. The rows stay with their owner and must outlive this
 * control; a change is shown by filling the whole list again.
 */
#include "relayhub/app/CLogListCtrl.h"

#include <QCursor>
#include <memory>

#include "toolkit/Translate.h"
#include "ui/Menu.h"
#include "ui/MessageStructs.h"
#include "ui/Messages.h"
#include "ui/Resources.h"

namespace relayhub {

bool CLogListCtrl::Create(ui::WindowHandle parent, RelayLogList& rows)
{
    m_rows = &rows;
    if (!create(ui::WS_CHILD | ui::WS_VISIBLE | ui::LVS_REPORT | ui::LVS_SHOWSELALWAYS, ui::Rect{}, parent, kControlId))
        return false;
    setExtendedStyle(ui::LVS_EX_FULLROWSELECT | ui::LVS_EX_GRIDLINES);
    const struct {
        int text;
        int width;
    } columns[] = {{170, 150}, {171, 150}, {169, 100}, {178, 200}, {176, 300}};
    // The column order must match the fields of a row, as Refresh copies field n into column n.
    for (int i = 0; i < 5; ++i)
        insertColumn(i, tr(columns[i].text), ui::LVCFMT_CENTER, columns[i].width);
    return true;
}

void CLogListCtrl::Refresh()
{
    deleteAllItems();
    for (const RelayLogList::Row& row : m_rows->Rows()) {
        const int i = insertItem(getItemCount(), QString::fromStdString(row[0]));
        for (int sub = 1; sub < 5; ++sub)
            setItemText(i, sub, QString::fromStdString(row[static_cast<size_t>(sub)]));
    }
    // An empty log would otherwise ask for row -1.
    if (getItemCount() > 0)
        ensureVisible(getItemCount() - 1);
}

void CLogListCtrl::Clear()
{
    // An unset mayClear lets the clearing through; a set one has to return true.
    if (mayClear && !mayClear())
        return;
    m_rows->Clear();
    Refresh();
}

ui::LResult CLogListCtrl::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    // l points to a NotifyHeader only for the reflected WM_NOTIFY, so the message is compared
    // before the code is read.
    if (message == ui::WM_REFLECT_BASE + ui::WM_NOTIFY && reinterpret_cast<ui::NotifyHeader*>(l)->code == ui::NM_RCLICK) {
        std::unique_ptr<ui::Menu> menu = ui::loadMenu(kMenuLogList);
        if (!menu)
            return 1;
        CLanguage2::instance()->TranslateMenu(*menu, kMenuLogList);
        if (ui::Menu* popup = menu->getSubMenu(0)) {
            const QPoint at = QCursor::pos();
            const int chosen = ui::trackPopupMenu(*popup, ui::TPM_RIGHTBUTTON | ui::TPM_RETURNCMD, at.x(), at.y(),
                                                  handle());
            if (chosen == static_cast<int>(kCmdLogClear))
                Clear();
        }
        return 1;
    }
    return ui::ListCtrlWnd::windowProc(message, w, l);
}

}  // namespace relayhub
