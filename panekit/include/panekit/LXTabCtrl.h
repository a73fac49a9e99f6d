#pragma once
// LXTabCtrl: an owner-drawn row of tabs along the top of its window. A
// tab may own a page window, which the control takes as its child, sizes
// below the tab row and shows only while the tab is selected. A press on
// another tab selects it and tells the parent kSelChanged (wParam the
// control's handle, lParam the new index). GUI thread only.

#include <memory>
#include <vector>

#include "panekit/LXWindow.h"

struct PANEKIT_API LXTabCtrlItem {
    enum Align : std::uint8_t { Left = 0,
                                Center = 1,
                                Right = 2 };
    LXTabCtrlItem(LXWindow* page, const char16_t* text, std::uint32_t data);

    std::uint8_t m_nAlign = Center;
    LXString m_strText;
    std::uint32_t m_dwData;
    LXWindow* m_pPage;  // not owned
    LXRect m_rcItem;    // zero until the first layout
};

class PANEKIT_API LXTabCtrl : public LXWindow {
public:
    static constexpr ui::MsgId kSelChanged = 21036;

    LXTabCtrl();
    ~LXTabCtrl() override;

    int Create(std::uint32_t exStyle, const char16_t* className, const char16_t* windowName, std::uint32_t style,
               LXRect rect, ui::WindowHandle parent);
    using LXWindow::Create;

    // Inserts before index (appends at or past the end; -1 inserts
    // nothing); an alignment of 255 or more is centred; the tab count.
    int InsertItem(int index, LXWindow* page, const char16_t* text, int unused, int align, std::uint32_t data);
    int DeleteItem(int index);
    int DeleteAllItems();
    int SetItemText(int index, const char16_t* text);
    int SetItemText(LXWindow* page, const char16_t* text);
    std::uint32_t GetItemData(int index) const;
    LXTabCtrlItem* GetItem(int index) const;
    int GetItemCount() const { return static_cast<int>(tabs_.size()); }
    int GetSelectItem() const { return selected_; }
    int SetItemHeight(int height);  // the previous height
    int GetLastItemRect(LXRect& r) const;

    int WindowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;
    virtual int OnPaint();
    virtual int OnSize(unsigned type, int cx, int cy);
    void OnLButtonDown(unsigned flags, LXPoint p);
    void OnLButtonUp(unsigned flags, LXPoint p);
    void OnMouseMove(unsigned flags, LXPoint p);
    void OnMouseLeave();

protected:
    void Clear() { tabs_.clear(); }

private:
    int tabAt(LXPoint p) const;

    std::vector<std::unique_ptr<LXTabCtrlItem>> tabs_;
    bool buttonDown_ = false;
    int hot_ = -1;
    int selected_ = 0;
    int tabHeight_ = 28;
    int pageGap_ = 2;
};
