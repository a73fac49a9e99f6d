/*
 * Sets up the pane in onInitDialog: translates the dialog, creates the picker in it and records
 * the height that scrolling works from.
 */
#include "rewind2/windows/CTimeSectionDlg.h"

#include "lang/CLanguage2.h"
#include "playback/windows/RewindFrameSupport.h"

namespace rewind2 {

CTimeSectionDlg::CTimeSectionDlg() : ScrollingPaneDlg(kTemplateId) {}

bool CTimeSectionDlg::Create(ui::WindowHandle parent)
{
    return createChild(parent);
}

bool CTimeSectionDlg::onInitDialog()
{
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    if (!m_picker.Create(kPickerRect, handle(), kPickerId))
        return false;
    // Without a hand cursor the picker leaves the cursor to the default handling.
    if (const std::optional<ui::Cursor> hand = playback::HandCursor())
        m_picker.SetPickerCursor(*hand);
    m_scroll.SetDesignedHeight(getWindowRect().height());
    return true;
}


}  // namespace rewind2
