#pragma once
// A tool bar: a row of picture buttons, each with a command ID, and
// separators. A click on a button sends WM_COMMAND (BN_CLICKED, the bar's
// handle in lParam) to the bar's owner, the frame; a check-box button
// toggles its checked state first. At idle time each button asks the frame
// for its command's state (enable, check), and a button whose command has
// no handler is disabled. Presses outside the buttons drag the bar.
//
// Looks: TBSTYLE_FLAT (window style) draws buttons without edges until the
// pointer is over one (the hot item, drawn raised, from the hot image list
// when there is one); TBSTYLE_TRANSPARENT lets the parent show through
// (a rebar's background picture). A disabled button's image is embossed.
// Notifications (WM_NOTIFY, to the bar itself as a reflection first, then to
// the owner): TBN_HOTITEMCHANGE before the hot item changes (non-zero keeps
// it), TBN_GETINFOTIPW for the tip of a button with CBRS_TOOLTIPS.
//
// Docked horizontally the buttons make one row, vertically one column;
// floating they wrap to the width last committed or asked for. GUI thread
// only.

#include <QString>
#include <memory>
#include <vector>

#include "ui/ControlBar.h"
#include "ui/controls/ImageList.h"

namespace ui {

class ToolTipCtrl;

// Window styles of the tool bar (besides the bar style).
inline constexpr std::uint32_t TBSTYLE_FLAT = 0x0800;
inline constexpr std::uint32_t TBSTYLE_TRANSPARENT = 0x8000;

// Button styles, with the button's state in the high word.
inline constexpr unsigned TBBS_BUTTON = 0x00000000;
inline constexpr unsigned TBBS_SEPARATOR = 0x00000001;
inline constexpr unsigned TBBS_CHECKBOX = 0x00000002;
inline constexpr unsigned TBBS_CHECKED = 0x00010000;
inline constexpr unsigned TBBS_PRESSED = 0x00020000;
inline constexpr unsigned TBBS_DISABLED = 0x00040000;

// Notifications.
inline constexpr int TBN_HOTITEMCHANGE = -713;
inline constexpr int TBN_GETINFOTIPW = -719;

// NmTbHotItem::flags.
inline constexpr unsigned HICF_OTHER = 0x00;
inline constexpr unsigned HICF_MOUSE = 0x01;
inline constexpr unsigned HICF_ENTERING = 0x10;
inline constexpr unsigned HICF_LEAVING = 0x20;

struct NmTbHotItem {
    NotifyHeader hdr;
    unsigned idOld = 0;  // command IDs; 0 for none
    unsigned idNew = 0;
    unsigned flags = 0;
};

// The receiver writes a NUL-terminated text into `text` (textMax units,
// NUL included) or points `text` at a text of its own that outlives the call.
struct NmTbGetInfoTip {
    NotifyHeader hdr;
    char16_t* text = nullptr;
    int textMax = 0;
    unsigned item = 0;  // the button's command ID
    LParam lParam = 0;
};

class ToolBar : public ControlBar {
public:
    // Width of a separator (height in a column).
    static constexpr int kSeparator = 8;
    // A button is this much larger than its image.
    static constexpr Size kButtonPadding{7, 7};
    // Room of a tip text, NUL included.
    static constexpr int kTipMax = 1024;

    ToolBar();
    ~ToolBar() override;

    // ctrlStyle: TBSTYLE_*; style: the window and bar style.
    bool create(WindowHandle parent, std::uint32_t ctrlStyle = 0,
                std::uint32_t style = WS_CHILD | WS_VISIBLE | CBRS_ALIGN_TOP, unsigned id = AFX_IDW_TOOLBAR);
    // Buttons, image size and pictures from the program's tool-bar
    // resource. False when there is none.
    bool loadToolBar(int id);

    // One button per ID (0: a separator); the buttons take the images in
    // order.
    void setButtons(const std::vector<unsigned>& ids);
    void setButtonInfo(int index, unsigned id, unsigned style, int image);
    void getButtonInfo(int index, unsigned& id, unsigned& style, int& image) const;
    unsigned getButtonStyle(int index) const;
    void setButtonStyle(int index, unsigned style);
    unsigned getItemId(int index) const;
    int commandToIndex(unsigned id) const;
    int getCount() const { return static_cast<int>(buttons_.size()); }
    // The button's rectangle in client coordinates (empty for a bad index).
    Rect getItemRect(int index) const;

    // The size of every button and of its image.
    void setSizes(Size button, Size image);
    Size getButtonSize() const { return buttonSize_; }
    Size getImageSize() const { return imageSize_; }
    // Keeps every button's width within these bounds.
    void setButtonWidth(int minWidth, int maxWidth);

    void setImageList(const ImageList& list);
    ImageList getImageList() const { return images_; }
    void setHotImageList(const ImageList& list);
    ImageList getHotImageList() const { return hotImages_; }

    // The button under the pointer in the flat style (-1: none). Setting it
    // asks with TBN_HOTITEMCHANGE (HICF_OTHER).
    int getHotItem() const { return hot_; }
    void setHotItem(int index);

    ToolTipCtrl* toolTips() const { return tips_.get(); }

    // Adding CBRS_TOOLTIPS gives the buttons tips.
    void setBarStyle(std::uint32_t style) override;
    int toolHitTest(Point client) const override;
    Size calcFixedLayout(bool stretch, bool horz) override;
    Size calcDynamicLayout(int length, unsigned mode) override;
    void onUpdateCmdUI(FrameWnd* target, bool disableIfNoHandler) override;
    bool preTranslateMessage(Msg& msg) override;
    LResult windowProc(MsgId message, WParam w, LParam l) override;

private:
    struct Button {
        unsigned id = 0;
        unsigned style = TBBS_SEPARATOR;
        int image = -1;
    };
    bool valid(int index) const { return index >= 0 && index < getCount(); }
    bool isSeparator(int index) const { return (buttons_[static_cast<std::size_t>(index)].style & TBBS_SEPARATOR) != 0; }
    int buttonWidth() const;
    // Lays the buttons out in rows no wider than wrap; the rectangles and
    // the size they take.
    std::vector<Rect> layout(int wrap, Size* total) const;
    Size sizeFor(int wrap) const;
    // The row width the buttons run in now: one row docked horizontally,
    // one column vertically, the committed width floating.
    int currentWrap() const;
    void changeHot(int index, unsigned flags);
    LResult notify(NotifyHeader& hdr, int code);
    QString tipText(unsigned id);
    void updateTools();
    void paint(Dc& dc);

    std::vector<Button> buttons_;
    Size imageSize_{16, 15};
    Size buttonSize_{16 + kButtonPadding.cx, 15 + kButtonPadding.cy};
    int minWidth_ = 0;
    int maxWidth_ = 0;  // 0: no bound
    int mruWrap_;       // the row width of the floating bar, last committed
    ImageList images_;
    ImageList hotImages_;
    int hot_ = -1;
    int pressed_ = -1;
    bool pressedInside_ = false;
    std::unique_ptr<ToolTipCtrl> tips_;
    std::vector<unsigned> toolIds_;  // the tools given to tips_
};

}  // namespace ui
