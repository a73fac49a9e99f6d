#pragma once
// The note a settings dialog shows in its caption once a save is done
// ("修改配置成功"): for a few seconds, or until the operator changes or
// chooses something again; then the dialog's own caption comes back.
// GUI thread only.

#include <QString>
#include <cstdint>

#include "ui/Messages.h"
#include "ui/Wnd.h"

namespace client {

class SavedNote {
public:
    static constexpr std::uintptr_t kTimer = 0x5A7E;
    static constexpr unsigned kShown_ms = 3000;

    void Show(ui::Wnd& dialog, const QString& note)
    {
        if (!m_shown) m_caption = dialog.getWindowText();
        m_shown = true;
        dialog.setWindowText(note);
        dialog.setTimer(kTimer, kShown_ms);
    }
    void Hide(ui::Wnd& dialog)
    {
        if (!m_shown) return;
        m_shown = false;
        dialog.killTimer(kTimer);
        dialog.setWindowText(m_caption);
    }
    // The note's timer: the caption comes back; true when it was the note's.
    bool OnTimer(ui::Wnd& dialog, ui::MsgId message, ui::WParam w)
    {
        if (message != ui::WM_TIMER || w != kTimer) return false;
        Hide(dialog);
        return true;
    }

private:
    QString m_caption;
    bool m_shown = false;
};

}  // namespace client
