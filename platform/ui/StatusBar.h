#pragma once
// The status bar along the bottom of a frame (control ID 0xE801): panes of
// text side by side, each with a command ID (its indicator) and a style
// (SBPS_*). A pane is as wide as its text when the indicators are set and
// may be given another width; a longer text widens it (a pane never cuts
// its text); the pane with SBPS_STRETCH takes what the others leave. Panes are sunken boxes (SBPS_POPOUT: raised; SBPS_NOBORDERS:
// none); a disabled pane (SBPS_DISABLED) shows no text.
//
// At idle time each indicator pane (ID not ID_SEPARATOR) asks the frame for
// its state through an update handler of its ID: enable() disables or
// enables the pane, setCheck() pops it out, setText() sets its text. A pane
// whose ID nothing handles stays as it is. GUI thread only.

#include <QString>
#include <functional>
#include <vector>

#include "ui/ControlBar.h"
#include "ui/Dc.h"

namespace ui {

class StatusBar : public ControlBar {
public:
    // Room around a pane's text (its edge and an indent) and between panes.
    static constexpr int kPaneMargin = 3;
    static constexpr int kGap = 2;

    StatusBar();
    ~StatusBar() override;

    bool create(WindowHandle parent, std::uint32_t style = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM,
                unsigned id = AFX_IDW_STATUS_BAR);

    // One pane per ID. textOf gives a pane's first text (a program passes its
    // string table); the pane is as wide as that text. ID_SEPARATOR panes
    // start empty and 0 wide.
    bool setIndicators(const std::vector<unsigned>& ids, const std::function<QString(unsigned)>& textOf = {});
    int getCount() const { return static_cast<int>(panes_.size()); }
    // The index of the pane with the ID, or -1.
    int commandToIndex(unsigned id) const;
    unsigned getItemId(int index) const;
    // The pane's rectangle in client coordinates (empty for a bad index).
    Rect getItemRect(int index) const;

    void setPaneInfo(int index, unsigned id, unsigned style, int width);
    void getPaneInfo(int index, unsigned& id, unsigned& style, int& width) const;
    unsigned getPaneStyle(int index) const;
    void setPaneStyle(int index, unsigned style);
    // False for a bad index; with update the pane is repainted. A text wider
    // than the pane widens it (not the stretching pane).
    bool setPaneText(int index, const QString& text, bool update = true);
    QString getPaneText(int index) const;

    Size calcFixedLayout(bool stretch, bool horz) override;
    void onUpdateCmdUI(FrameWnd* target, bool disableIfNoHandler) override;
    LResult windowProc(MsgId message, WParam w, LParam l) override;

private:
    struct Pane {
        unsigned id = 0;
        unsigned style = 0;
        int width = 0;  // of the text
        QString text;
    };
    bool valid(int index) const { return index >= 0 && index < getCount(); }
    int textWidth(const QString& text) const;
    void paint(Dc& dc);

    std::vector<Pane> panes_;
    LogFont font_;
};

}  // namespace ui
