#pragma once
// The frame's client area: the upgrade page over the top 480 pixels and the
// read-only log box below it. GUI thread only.

#include "fwpush/app/CSettingDlg.h"

#include <QString>

#include "ui/Wnd.h"

namespace fwpush {

class CChildView : public ui::Wnd {
public:
    static constexpr int kLogBoxId = 10001;
    static constexpr int kPageHeight = 480;

    bool Create(ui::WindowHandle frame);
    // Appends text at the end and scrolls to it; when the box would hold
    // `limit` characters or more, its first `dropLines` lines go first.
    void AppendLog(const QString& text, int limit, int dropLines);
    void ClearLog();
    QString LogText() const;
    CSettingDlg& Page() { return m_page; }

    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

private:
    void Layout();

    ui::WindowHandle m_logBox = ui::WindowHandle::None;
    CSettingDlg m_page;
    int m_logLength = 0;
};

}  // namespace fwpush
