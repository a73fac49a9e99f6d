#pragma once
// A tool-tip control: a small top-level box with a text about a "tool", a
// window or a rectangle of one. The windows that hold tools relay their
// mouse messages to the control (relayEvent, usually from
// preTranslateMessage). When the pointer has rested on a tool for the
// initial delay the tip shows below the pointer; it hides when the pointer
// leaves the tool or its window, on a button press, or after the
// automatic-hide delay.
// Moving from one tool to another while a tip shows takes the shorter
// re-show delay. A tracking tool (TTF_TRACK) is shown and moved by its
// owner instead (trackActivate, trackPosition), without delays.
//
// Without TTS_ALWAYSTIP tips show only while the tool's top-level window is
// active. A tool's text may be asked of its window at each showing
// (TTN_GETDISPINFO). The delays run on the window layer's timers. GUI
// thread only.

#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "ui/MessageStructs.h"
#include "ui/Wnd.h"

namespace ui {

// Control styles.
inline constexpr std::uint32_t TTS_ALWAYSTIP = 0x01;
inline constexpr std::uint32_t TTS_NOPREFIX = 0x02;  // keep '&' in texts

// Tool flags.
inline constexpr unsigned TTF_TRACK = 0x0020;

// Delays for setDelayTime().
inline constexpr int TTDT_AUTOMATIC = 0;  // sets the other three from one value
inline constexpr int TTDT_RESHOW = 1;
inline constexpr int TTDT_AUTOPOP = 2;
inline constexpr int TTDT_INITIAL = 3;

// WM_NOTIFY code asking for a tool's text. It goes to the tool's window,
// or for a whole-window tool to that window's parent with idFrom the tool
// window's handle.
inline constexpr int TTN_GETDISPINFO = -530;
struct NmTtDispInfo {
    NotifyHeader hdr;
    QString text;  // the receiver puts the text here
    std::uintptr_t lParam = 0;
};

class ToolTipCtrl : public Wnd {
public:
    struct ToolInfo {
        unsigned flags = 0;                        // TTF_TRACK
        WindowHandle window = WindowHandle::None;  // the window the tool belongs to
        std::uintptr_t id = 0;                     // 0: the whole client area of the window
        Rect rect;                                 // window client coordinates; unused for id 0
        QString text;
        bool textCallback = false;  // ask for the text with TTN_GETDISPINFO at each showing
        std::uintptr_t lParam = 0;  // the caller's value, handed back in TTN_GETDISPINFO
    };

    ToolTipCtrl();
    ~ToolTipCtrl() override;

    // Creates the hidden tip window, owned by `owner` (it goes with it).
    bool create(WindowHandle owner, std::uint32_t style = 0);

    // Adds a tool: the whole client area of `window` when id is 0, else
    // `rect` of it. An existing tool with the same window and ID is
    // replaced. False without a live tip window.
    bool addTool(WindowHandle window, const QString& text, const Rect& rect = {}, std::uintptr_t id = 0);
    bool addTool(const ToolInfo& tool);
    void delTool(WindowHandle window, std::uintptr_t id = 0);
    int getToolCount() const { return static_cast<int>(tools_.size()); }
    std::optional<ToolInfo> getToolInfo(WindowHandle window, std::uintptr_t id = 0) const;
    // A tip that shows for the tool takes the new text at once; an empty
    // text hides it.
    void updateTipText(const QString& text, WindowHandle window, std::uintptr_t id = 0);
    void setToolRect(WindowHandle window, std::uintptr_t id, const Rect& rect);

    // An inactive control shows nothing; deactivating hides the tip.
    void activate(bool active);
    void setDelayTime(int which, int ms);
    int getDelayTime(int which) const;
    // With a width (>= 0) texts wrap to it and '\n' breaks lines; -1 keeps
    // one line. Returns the previous width.
    int setMaxTipWidth(int width);

    // Mouse messages of a window that holds tools: hwnd, the message, the
    // client point in lParam and the screen point in pt.
    void relayEvent(const Msg& msg);
    // Hides the tip.
    void pop();

    // Shows (or hides) the tip of a TTF_TRACK tool at the track position.
    void trackActivate(bool on, WindowHandle window, std::uintptr_t id = 0);
    // The tip's top-left corner in screen coordinates, kept on the screen.
    void trackPosition(int x, int y);

    bool isTipShown() const;
    // The text of the tip that shows (empty when none does).
    QString shownText() const { return shownText_; }

protected:
    LResult windowProc(MsgId message, WParam w, LParam l) override;

private:
    struct Key {
        WindowHandle window = WindowHandle::None;
        std::uintptr_t id = 0;
        friend bool operator==(const Key&, const Key&) = default;
    };
    ToolInfo* find(const Key& key);
    std::optional<Key> hitTest(const Msg& msg) const;
    QString textOf(const ToolInfo& tool);
    bool toolWindowActive(const ToolInfo& tool) const;
    // Sizes the box to the text and shows it with its top-left at `at`
    // (below the pointer when `belowPointer`), inside the screen.
    void showTip(const QString& text, Point at, bool belowPointer);
    void place(Point at, bool belowPointer, Size size);
    void hideTip();
    void onShowTimer();

    std::uint32_t style_ = 0;
    std::vector<ToolInfo> tools_;
    bool active_ = true;
    int initial_ms_ = 500;
    int autopop_ms_ = 5000;
    int reshow_ms_ = 100;
    int maxTipWidth_ = -1;
    std::optional<Key> current_;  // the tool under the pointer
    bool suppressed_ = false;     // no tip for current_ until the pointer leaves it
    Point lastPoint_;             // screen point of the last relayed move
    std::optional<Key> tracking_;
    Point trackPoint_;
    QString shownText_;
    std::optional<Key> shownTool_;
    std::unique_ptr<QObject> leaveFilter_;  // on the tools' windows
};

}  // namespace ui
