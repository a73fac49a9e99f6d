#pragma once
// LXToolBar: a horizontal strip of buttons of one width, each with an
// optional picture from the bar's own image list (the LXImageList base:
// AddImage(key, PNG id, module)), a caption and a tooltip. Checked items
// are drawn pressed; the bar never changes a check itself. Items that do
// not fit are reached through the overflow button at the right end, which
// opens a drop list of them. A click on an item (press on it, release
// anywhere) or a pick from the overflow list is sent to the parent window
// as kItemClicked with the item's index. GUI thread only.

#include <memory>
#include <vector>

#include "panekit/LXPicture.h"
#include "panekit/LXWindow.h"

class LXDropList;

struct PANEKIT_API LXToolBarItem {
    // Caption layouts: picture then caption, caption at the bottom,
    // caption centred; other values put the caption at the top left.
    enum Style : std::uint8_t { ImageText = 1,
                                TextBottom = 3,
                                TextCenter = 4 };

    LXToolBarItem(const char16_t* text, int image, std::uint8_t style, const char16_t* tooltip, std::uint32_t data);

    std::uint8_t m_nStyle;  // TextCenter whenever image is -1
    std::uint8_t m_bChecked = 0;
    LXString m_strText;
    LXString m_strToolTip;  // empty: the caption is the tooltip
    int m_nImage;           // key in the bar's image list, -1 for none
    std::uint32_t m_dwData;
};

class PANEKIT_API LXToolBar : public LXWindow, public LXImageList {
public:
    static constexpr ui::MsgId kItemClicked = 21042;
    // The hot or pressed index of the overflow button.
    static constexpr int kOverflowButton = 0xFFFF;

    LXToolBar();
    ~LXToolBar() override;

    // A window of the class "LXToolBar" (the rectangle's fields are x, y,
    // width and height) with the overflow picture; 1, or 0 without a window.
    int Create(std::uint32_t exStyle, const char16_t* className, const char16_t* windowName, std::uint32_t style,
               LXRect rect, ui::WindowHandle parent);
    using LXWindow::Create;

    // Inserts before index (appends at or past the end; -1 inserts
    // nothing); the item count.
    int InsertItem(int index, const char16_t* text, int image, const char16_t* tooltip, std::uint8_t style,
                   std::uint32_t data);
    int DeleteItem(int index);
    int DeleteAllItems();
    int SetItemText(int index, const char16_t* text);
    std::uint32_t GetItemData(int index) const;
    LXToolBarItem* GetItem(int index) const;
    int GetItemCount() const { return static_cast<int>(items_.size()); }
    int GetCheck(int index) const;
    // Checks (non-zero) or unchecks the item and redraws; 1 when it was checked.
    int SetCheck(int index, int state);
    // The width of every item slot (the height is not used); 0.
    int SetItemSize(LXSize size);
    int UseToolTip(int on);
    void ShowText(int on) { showText_ = on; }
    void SetBkColor(ui::ColorRef colour);

    // Slots that fit before the overflow button, and whether it shows.
    int GetVisibleCount() const { return visibleCount_; }
    bool HasOverflow() const { return overflow_; }
    LXDropList* GetOverflowList() const { return overflowList_.get(); }

    int WindowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;
    virtual int OnPaint();
    virtual int OnSize(unsigned type, int cx, int cy);
    void OnLButtonDown(unsigned flags, LXPoint p);
    void OnLButtonUp(unsigned flags, LXPoint p);
    int OnLButtonDBClick(unsigned flags, LXPoint p);
    void OnMouseMove(unsigned flags, LXPoint p);
    void OnMouseLeave();
    void OnTimer(unsigned id);

protected:
    void Clear();

private:
    // The slot or the overflow button under the point; -1 where no item
    // lies (also the whole bar while the item width is 0).
    int hitTest(LXPoint p) const;
    bool isItem(int index) const { return index >= 0 && index < GetItemCount(); }
    LXRect overflowRect(const LXRect& client) const;
    void drawItem(LXDC* dc, int index, const LXRect& r) const;
    void openOverflow();
    void changed();

    std::vector<std::unique_ptr<LXToolBarItem>> items_;
    bool pressed_ = false;
    int hot_ = -1;
    int pressedIndex_ = -1;
    int itemWidth_ = 0;
    int itemHeight_ = 0;
    int showText_ = 1;
    ui::ColorRef background_ = 0xFFFFFF;
    bool overflow_ = false;
    int visibleCount_ = 0;
    int overflowWidth_ = 24;
    int overflowHeight_ = 24;
    LXPicture overflowPicture_;
    std::unique_ptr<LXDropList> overflowList_;
    std::vector<LXToolBarItem*> hidden_;
    int toolTips_ = 1;
};
