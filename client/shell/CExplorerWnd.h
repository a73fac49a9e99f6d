#pragma once
// The remote configuration page (dialog 245, no caption, no controls): one
// tab of the centre view. It embeds no browser; it tells the operator that
// remote configuration opens in the browser, and while it is visible a
// click on a device in the device tree opens the device's web page in the
// desktop's default browser (see sharedwindows/DeviceWebPage.h). GUI thread only.

#include <QString>

#include "ui/Dialog.h"

class CExplorerWnd : public ui::Dialog {
public:
    static constexpr int kTemplateId = 245;
    static constexpr int kNoticeTextId = 373;

    CExplorerWnd();
    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

    // String 373, read when the page opens.
    QString m_notice;

private:
    void Paint();
};
