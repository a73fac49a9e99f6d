#include "CTimeSectionDlg.h"

#include "RewindFrameSupport.h"
#include "lang/CLanguage2.h"

namespace rewind2 {

CTimeSectionDlg::CTimeSectionDlg() : ui::Dialog(kTemplateId) {}

bool CTimeSectionDlg::Create(ui::WindowHandle parent)
{
    return createChild(parent);
}

bool CTimeSectionDlg::onInitDialog()
{
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    if (!m_picker.Create(kPickerRect, handle(), kPickerId))
        return false;
    if (const std::optional<ui::Cursor> hand = rewind3::HandCursor())
        m_picker.SetPickerCursor(*hand);
    m_scroll.SetDesignedHeight(getWindowRect().height());
    return true;
}

ui::LResult CTimeSectionDlg::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_SIZE: {
        const ui::LResult r = Dialog::windowProc(message, w, l);
        m_scroll.OnSize(ui::hiWord(static_cast<ui::WParam>(l)));
        return r;
    }
    case ui::WM_VSCROLL:
    case ui::WM_MOUSEWHEEL:
        if (m_scroll.OnMessage(message, w))
            return 0;
        break;
    default:
        break;
    }
    return Dialog::windowProc(message, w, l);
}

}  // namespace rewind2
