#pragma once
// LXComboBox: a flat combo box, a framed field with an arrow button at its
// right whose list is an LXDropList. A press opens the list under the
// field (a press while it is open closes it, as the list's grab takes
// it); a pick shows the row's text (or, in an editable combo, writes it
// into the combo's LXEdit) and is passed on to the parent as
// CB_SELECTSTRING with the row's index. GUI thread only.

#include <memory>

#include "panekit/LXDropList.h"
#include "panekit/LXEdit.h"

class PANEKIT_API LXComboBox : public LXWindow {
public:
    LXComboBox();
    ~LXComboBox() override;

    // A window of the class "LXComboBox" (the rectangle's fields are x, y,
    // width and height); the button is then given by SetButtonRect().
    int Create(std::uint32_t exStyle, const char16_t* className, const char16_t* windowName, std::uint32_t style,
               LXRect rect, ui::WindowHandle parent);
    using LXWindow::Create;
    virtual int OnSize(unsigned type, int cx, int cy);

    void SetButtonRect(const LXRect& r) { m_rcButton = r; }
    void SetDropList(LXDropList* list);
    LXDropList* GetLBPtr() const { return m_pDropList.get(); }
    // 1: the combo shows the picked text itself; 0: an editable field
    // (an LXEdit over the text area) takes it.
    void SetReadOnly(int readOnly);
    LXEdit* GetEdit() const { return edit_.get(); }

    // Appends a row (the list is made when missing); the new count.
    int AddString(const char16_t* text, std::uint32_t data);
    // 1, or 0 without a list; the shown text stays.
    int DeleteAll();
    int GetCount() const;
    std::uint32_t GetLBData(int index) const;
    int GetCurSel() const;
    // The shown text becomes the row's (empty for no such row); 1 when
    // the row exists, else 0.
    int SetCurSel(int index);
    LXString GetString() const { return m_strText; }
    void SetString(const char16_t* text);
    void SetItemHeight(int height);

    int WindowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;
    int OnLButtonDown(unsigned flags, LXPoint p);
    int OnPaint();

private:
    void DrawArrow(LXDC* dc, const LXRect& area) const;
    void ensureList();

    int m_bFocus = 0;
    int m_bHover = 0;
    int m_bReadOnly = 1;
    std::unique_ptr<LXDropList> m_pDropList;
    std::unique_ptr<LXEdit> edit_;
    LXString m_strText;
    LXRect m_rcButton;
};
