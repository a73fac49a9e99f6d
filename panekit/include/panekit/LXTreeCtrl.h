#pragma once
// LXTreeCtrl: an owner-drawn tree of nodes with a caption, an optional
// picture of the tree's image list (the LXImageList base), an optional
// check box and plus/minus buttons for nodes with children. It scrolls by
// rows and by pixels with its own scroll controls, made when needed; the
// wheel runs on timer 1 (20 ms, at most ten rows' positions a notch), a
// thumb drag on timer 2. Nodes are named by 32-bit handles from a counter
// (0 is no node and, as a parent, the top level). The parent hears
// kDoubleClicked, kLeftReleased and kRightReleased (wParam the tree's
// handle, lParam the selected node). GUI thread only.

#include <QFontMetrics>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "panekit/LXPicture.h"
#include "panekit/LXWindow.h"

class LXScrollCtrl;

struct PANEKIT_API LXTreeCtrlItem {
    std::uint32_t m_hItem = 0;
    LXTreeCtrlItem* m_pParent = nullptr;
    LXString m_strText;
    int m_nTextWidth = -1;  // the caption's width; -1 until a layout needs it
    int m_nTextBound = 0;   // never below the caption's width
    std::uint32_t m_dwData = 0;
    int m_nImage = -1;
    std::uint8_t m_bChecked = 0;
    std::uint8_t m_bExpanded = 0;
    std::vector<std::unique_ptr<LXTreeCtrlItem>> m_children;
};

class PANEKIT_API LXTreeCtrl : public LXWindow, public LXImageList {
public:
    static constexpr ui::MsgId kDoubleClicked = 21031;
    static constexpr ui::MsgId kLeftReleased = 21032;
    static constexpr ui::MsgId kRightReleased = 21035;
    static constexpr ui::MsgId kCheckAll = 21030;

    LXTreeCtrl();
    ~LXTreeCtrl() override;

    int Create(std::uint32_t exStyle, const char16_t* className, const char16_t* windowName, std::uint32_t style,
               LXRect rect, ui::WindowHandle parent);
    using LXWindow::Create;

    // A node under the parent (0: the top level); its handle, or 0 when
    // the parent names no node.
    std::uint32_t InsertItem(std::uint32_t parent, const char16_t* text, int image, std::uint32_t data);
    int DeleteItem(std::uint32_t item);
    int DeleteAllItems();
    int Expand(std::uint32_t item);
    int Collapse(std::uint32_t item);
    std::uint32_t GetSelectItem() const { return selection_; }
    LXString GetItemText(std::uint32_t item) const;
    std::uint32_t GetItemData(std::uint32_t item) const;
    int SetItemData(std::uint32_t item, std::uint32_t data);
    int SetItem(std::uint32_t item, const char16_t* text, std::uint32_t data);
    std::uint32_t GetParentItem(std::uint32_t item) const;
    int GetItemLevel(std::uint32_t item) const;
    int GetChildItemCount(std::uint32_t item) const;
    // Visible rows below the node (the whole tree for null).
    int GetVisibleItemCount(const LXTreeCtrlItem* node) const;
    // The node's row among the visible rows, -1 when it is not visible.
    int GetVisibleIndex(std::uint32_t item) const;
    std::uint32_t GetItemFromPoint(LXPoint p) const;
    int GetItemRect(std::uint32_t item, LXRect& r) const;
    LXTreeCtrlItem* FindItem(std::uint32_t item) const;
    int SetCheckFlag(int flag);  // the previous flag
    int SetCheckAll(int flag);
    int SetHasButton(int flag);     // the previous flag
    int SetItemHeight(int height);  // odd heights go up by one; the previous height
    int SetRedraw(int redraw);      // the previous flag; lays out
    LXScrollCtrl* GetHScrollCtrl() const { return hScroll_.get(); }
    LXScrollCtrl* GetVScrollCtrl() const { return vScroll_.get(); }
    int GetFirstRow() const { return firstRow_; }
    int GetRowHeight() const { return rowHeight_; }

    int WindowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;
    virtual int OnPaint();
    virtual void OnLButtonDown(unsigned flags, LXPoint p);
    virtual void OnRButtonDown(unsigned flags, LXPoint p);
    virtual void OnRButtonUp(unsigned flags, LXPoint p);
    virtual int OnSize(unsigned type, int cx, int cy);
    virtual void OnMouseMove(unsigned flags, LXPoint p);
    virtual void OnMouseLeave();
    virtual void OnLButtonUp(unsigned flags, LXPoint p);
    void OnLButtonDBClick(unsigned flags, LXPoint p);
    void OnMouseWheel(unsigned keys, short delta);
    void OnVScroll(unsigned code, unsigned position);
    void OnHScroll(unsigned code, unsigned position);
    void OnTimer(unsigned id);

protected:
    // 1, or 0 when a scroll control's window cannot be made.
    int UpdateLayout();

private:
    struct Row {
        LXTreeCtrlItem* node;
        int level;
    };
    // The visible rows in order from the top, rebuilt after a change of
    // nodes or of an expanded flag.
    const std::vector<Row>& visibleRows() const;
    void rowsChanged() { rowsDirty_ = true; }
    LXTreeCtrlItem* itemAtRow(int row) const;
    bool isVisible(const LXTreeCtrlItem* node) const;
    void forget(LXTreeCtrlItem& node);
    // Gives a new or changed caption its bound in the window's font; its
    // width is measured only when a layout cannot do without it (shaping
    // every caption cost more than the rest of an insertion). The metrics
    // stay while the font does; when it changes, captions still unmeasured
    // are measured in the font they were inserted in.
    void captionChanged(LXTreeCtrlItem& node);
    // An upper bound of a caption's width from its characters' advances;
    // INT_MAX for text whose shaping may widen it (joining, marks).
    int captionBound(const LXString& text);
    void release(bool fromTheLeft);
    int rowLeft(int level) const;
    LXRect buttonRect(int level, int top) const;
    LXRect checkRect(int level, int top) const;
    int lastFirstRow() const;

    std::vector<std::unique_ptr<LXTreeCtrlItem>> roots_;
    std::unordered_map<std::uint32_t, LXTreeCtrlItem*> nodes_;
    std::uint32_t nextHandle_ = 1;
    mutable std::vector<Row> rows_;
    mutable bool rowsDirty_ = true;
    std::optional<QFontMetrics> captionMetrics_;
    std::optional<QFontMetricsF> advanceMetrics_;
    std::vector<double> latinAdvances_;                  // by code below 0x300; -1 until asked
    std::unordered_map<char16_t, double> wideAdvances_;  // CJK ideographs and Hangul
    ui::LogFont captionFont_;
    std::unique_ptr<LXScrollCtrl> vScroll_, hScroll_;
    int rowHeight_ = 20;
    bool vBar_ = false, hBar_ = false;
    int vBarWidth_ = 0, hBarHeight_ = 0;
    int firstRow_ = 0;
    int rowsPerPos_ = 1;
    int hOffset_ = 0;
    int pixelsPerPos_ = 1;
    bool buttonDown_ = false;
    std::uint32_t selection_ = 0;
    int hot_ = -1;
    bool focused_ = false;
    LXRect items_;
    int dragTarget_ = 0;
    bool dragTimer_ = false;
    int wheelTicks_ = 0;
    int wheelDelta_ = 0;
    int checkFlag_ = 0;
    std::unique_ptr<LXPicture> uncheckedPicture_, checkedPicture_;
    LXPicture expandPicture_, collapsePicture_;
    int hasButton_ = 1;
    int buttonWidth_ = 12, buttonHeight_ = 12;
    int imageWidth_ = 0, imageHeight_ = 0;
    int checkWidth_ = 0, checkHeight_ = 0;
};
