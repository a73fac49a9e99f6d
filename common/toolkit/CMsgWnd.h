#pragma once
// The pop-up message window: a small black window with white text that
// appears at the bottom right corner of the desktop's work area, on top of
// the other windows, and hides itself 5 seconds after it was last shown.
// Its owner creates it and sets its text. GUI thread only.

#include <QString>

#include "ui/Wnd.h"

class CMsgWnd : public ui::Wnd {
public:
    static constexpr const char* kClassName = "TarvoMsgWnd";
    static constexpr unsigned kHideTimer = 12;
    static constexpr unsigned kHideAfter_ms = 5000;
    static constexpr int kWidth = 240;
    static constexpr int kHeight = 160;

    // A hidden pop-up without owner, text or size.
    bool Create();
    void SetText(const QString& text) { m_text = text; }
    const QString& Text() const { return m_text; }
    // Places the window at the work area's bottom right corner, topmost,
    // shows it and (re)starts the hide timer.
    void Show();

    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

private:
    QString m_text;
};
