/*
 * Shows sources as rows of a child dialog's list, with device, stream and viewer count as columns.
 * onInitDialog binds m_list and inserts the columns, which has to happen before AddSource can
 * place text in them. The source id kept as item data ties later removals and counts to their
 * rows, and windowProc stretches the list over the pane.
 */
#include "RelaySourcesPane.h"

#include "Translate.h"

namespace relayhub {

RelaySourcesPane::RelaySourcesPane() : ui::Dialog(kTemplateId) {}

bool RelaySourcesPane::Create(ui::WindowHandle parent) { return createChild(parent); }

bool RelaySourcesPane::onInitDialog()
{
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    m_list = ui::ListCtrl(getDlgItem(kList));
    m_list.setExtendedStyle(ui::LVS_EX_FULLROWSELECT | ui::LVS_EX_GRIDLINES);
    m_list.insertColumn(0, tr(284), ui::LVCFMT_LEFT, 300);
    m_list.insertColumn(1, tr(285), ui::LVCFMT_LEFT, 120);
    m_list.insertColumn(2, tr(286), ui::LVCFMT_LEFT, 100);
    return true;
}

void RelaySourcesPane::AddSource(int sourceId, const QString& device, const QString& stream)
{
    const int row = m_list.insertItem(m_list.getItemCount(), device);
    m_list.setItemText(row, 1, stream);
    m_list.setItemData(row, static_cast<std::uintptr_t>(sourceId));
}

void RelaySourcesPane::RemoveSource(int sourceId)
{
    // Goes backwards so that deleting a row does not move an unvisited one into a position already
    // passed.
    for (int row = m_list.getItemCount() - 1; row >= 0; --row)
        if (static_cast<int>(m_list.getItemData(row)) == sourceId)
            m_list.deleteItem(row);
}

void RelaySourcesPane::SetViewerCount(int sourceId, int count)
{
    // An id without a row changes nothing; the viewer column stays empty until the first count
    // arrives.
    for (int row = 0; row < m_list.getItemCount(); ++row)
        if (static_cast<int>(m_list.getItemData(row)) == sourceId)
            m_list.setItemText(row, 2, QString::number(count));
}

void RelaySourcesPane::Clear() { m_list.deleteAllItems(); }

std::vector<int> RelaySourcesPane::SourceIds() const
{
    std::vector<int> ids;
    for (int row = 0; row < m_list.getItemCount(); ++row)
        ids.push_back(static_cast<int>(m_list.getItemData(row)));
    return ids;
}

ui::LResult RelaySourcesPane::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    // Until onInitDialog has bound the list there is no handle to move, so early size messages go
    // straight to the base class.
    if (message == ui::WM_SIZE && m_list.handle() != ui::WindowHandle::None) {
        const ui::Rect r = getClientRect();
        ui::setWindowPos(m_list.handle(), ui::WindowHandle::None, r.left, r.top, r.width(), r.height(),
                         ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
    }
    return ui::Dialog::windowProc(message, w, l);
}

}  // namespace relayhub
