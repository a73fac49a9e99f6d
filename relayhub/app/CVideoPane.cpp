/*
 * Fills a child dialog with one list of sources and keeps that list as large as the pane.
 * onInitDialog binds m_list and builds its columns, so rows can be added only once the dialog
 * exists. AddSource stores the source id as the row's item data; RemoveSource, SetViewerCount and
 * SourceIds work from that id and not from row positions, which shift as rows go.
 */
#include "relayhub/app/CVideoPane.h"

#include "lang/CLanguage2.h"
#include "relayhub/app/DeviceFields.h"
#include "toolkit/Translate.h"
#include "ui/controls/ImageList.h"

namespace relayhub {

CVideoPane::CVideoPane() : ui::Dialog(kTemplateId) {}

bool CVideoPane::Create(ui::WindowHandle parent) { return createChild(parent); }

bool CVideoPane::onInitDialog()
{
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    m_list = ui::ListCtrl(getDlgItem(kList));
    InitList();
    return true;
}

void CVideoPane::InitList()
{
    // Icons 226, 192 and 320 as images one pixel wide and 20 high make
    // every row 20 pixels high; no row shows one.
    ui::ImageList rows;
    // The list takes its row height from the image height, so 20 here sets the rows' size.
    rows.create(1, 20, ui::ILC_COLOR32 | ui::ILC_MASK, 3, 1);
    for (const int icon : kRowIcons)
        rows.add(RelayIcon(icon, QSize(1, 20)));
    m_list.setImageList(rows, ui::LVSIL_STATE);
    m_list.setExtendedStyle(ui::LVS_EX_GRIDLINES | ui::LVS_EX_FULLROWSELECT | ui::LVS_EX_ONECLICKACTIVATE);
    const int widths[] = {400, 100, 120};
    for (int column = 0; column < 3; ++column)
        m_list.insertColumn(column, tr(kColumnTexts[column]), ui::LVCFMT_LEFT, widths[column]);
}

void CVideoPane::RetranslateTexts()
{
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    for (int column = 0; column < 3; ++column)
        m_list.setColumnText(column, tr(kColumnTexts[column]));
}

void CVideoPane::AddSource(int sourceId, const QString& device, const QString& stream)
{
    const int row = m_list.insertItem(m_list.getItemCount(), device);
    m_list.setItemText(row, 1, stream);
    m_list.setItemData(row, static_cast<std::uintptr_t>(sourceId));
}

void CVideoPane::RemoveSource(int sourceId)
{
    // Runs from the last row up because a deletion moves the later rows up by one: with the id in
    // rows 1 and 2, a forward walk would delete row 1 and step over the other.
    for (int row = m_list.getItemCount() - 1; row >= 0; --row)
        if (static_cast<int>(m_list.getItemData(row)) == sourceId)
            m_list.deleteItem(row);
}

void CVideoPane::SetViewerCount(int sourceId, int count)
{
    for (int row = 0; row < m_list.getItemCount(); ++row)
        if (static_cast<int>(m_list.getItemData(row)) == sourceId)
            m_list.setItemText(row, 2, QString::number(count));
}

void CVideoPane::Clear() { m_list.deleteAllItems(); }

std::vector<int> CVideoPane::SourceIds() const
{
    std::vector<int> ids;
    for (int row = 0; row < m_list.getItemCount(); ++row)
        ids.push_back(static_cast<int>(m_list.getItemData(row)));
    return ids;
}

ui::LResult CVideoPane::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    // A size message can arrive before onInitDialog has bound m_list; the handle check skips the
    // layout until then, and the base class still gets the message.
    if (message == ui::WM_SIZE && m_list.handle() != ui::WindowHandle::None) {
        const ui::Rect r = getClientRect();
        ui::setWindowPos(m_list.handle(), ui::WindowHandle::None, r.left, r.top, r.width(), r.height(),
                         ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
    }
    return ui::Dialog::windowProc(message, w, l);
}

}  // namespace relayhub
