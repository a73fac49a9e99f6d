#pragma once
// LXPagePane: the strip a paging report list shows along its bottom. Four
// picture buttons (previous, next, first and last page) sit around a box
// with the current page and a "/ N" label with the page count, centred as
// one group. The bar changes no page itself: a released button goes to the
// parent as its message (kPreviousPageMessage... of LXListCtrl) with the
// current page, and the parent answers with SetPage(). The mouse is
// captured while a button is held; a release over the bar sends, a release
// outside it only ends the press. GUI thread only.

#include <array>
#include <cstdint>

#include "panekit/LXEdit.h"
#include "panekit/LXPicture.h"
#include "panekit/LXWindow.h"

class PANEKIT_API LXPagePane : public LXWindow {
public:
    // Button indices.
    enum { PreviousButton = 0,
           NextButton = 1,
           FirstButton = 2,
           LastButton = 3,
           ButtonCount = 4 };

    LXPagePane();
    ~LXPagePane() override;

    // A window of the class "LXPagePane" (the rectangle's fields are x, y,
    // width and height) with its pictures and page box; 1, or 0 when the
    // window or a picture could not be made.
    int Create(std::uint32_t exStyle, const char16_t* className, const char16_t* windowName, std::uint32_t style,
               LXRect rect, ui::WindowHandle parent);
    using LXWindow::Create;

    // Shows the page (any value; keeping it in range is the parent's task);
    // returns the previous one.
    int SetPage(int page);
    int GetPage() const { return m_nPage; }
    // Repaints only when the count changes (a count whose "/ N" is wider
    // than the label widens it); returns the previous count.
    unsigned SetPageRange(unsigned count);
    unsigned GetPageRange() const { return m_nPageCount; }
    // Only the "First" and "End" buttons (2 and 3) keep a text (not drawn):
    // 1, else 0.
    int SetButtonText(int button, const char16_t* text);
    // Where a button lies in the bar's client area.
    LXRect GetButtonRect(int button) const;
    LXEdit* GetPageBox() { return &m_edit; }

    int WindowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;
    virtual int OnPaint();
    virtual int OnSize(unsigned type, int cx, int cy);
    int OnLButtonDown(unsigned flags, LXPoint p);
    int OnLButtonUp(unsigned flags, LXPoint p);
    int OnMouseMove(unsigned flags, LXPoint p);
    // Ends the hover: tracking cleared, no hover button, repainted.
    void OnMouseLeave();

private:
    // The first button whose rectangle holds the point (edges included),
    // else -1.
    int hitButton(LXPoint p) const;
    // "/ N" with the page count.
    LXString pageLabel() const;

    int m_nPressed = -1;
    int m_nHover = -1;
    std::array<LXRect, ButtonCount> m_rcButtons{};
    std::array<LXString, ButtonCount> m_strTexts;
    std::array<ui::MsgId, ButtonCount> m_nMessages{};
    std::array<LXPicture, ButtonCount> m_pictures;
    LXRect m_rcLabel{0, 0, 0, 0};
    LXEdit m_edit;
    int m_nButtonHeight = 20;
    int m_nButtonWidth = 60;
    int m_nEditWidth = 30;
    int m_nLabelWidth = 30;
    unsigned m_nPageCount = 1;
    int m_nPage = 1;
};
