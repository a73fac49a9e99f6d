#pragma once
// The report list's two variants. LXButtonListCtrl turns the cells of
// chosen columns into push buttons, one caption or picture a column, and
// reports a button click to its notify window (else its parent) as
// WM_COMMAND with the button's command ID and the row; rows are not
// highlighted, the row under the pointer is outlined instead, and no
// kLeftClickMessage is sent. LXColorListCtrl gives every cell a background
// colour of its own, outlines the selected row instead of filling it, and
// takes any number of rows. Both share the list's rows, header, paging,
// scrolling and sorting. GUI thread only.

#include <memory>
#include <vector>

#include "panekit/LXListCtrl.h"

// The buttons of one column.
struct PANEKIT_API LXListCtrlButton {
    std::uint32_t m_nCommandID = 0;
    std::shared_ptr<LXPicture> m_pPicture;  // null for a text button
    int m_nColumn = -1;
    ui::ColorRef m_crTextColor = 0x8A5932;
    LXString m_strText;
};

class PANEKIT_API LXButtonListCtrl : public LXListCtrl {
public:
    LXButtonListCtrl();
    ~LXButtonListCtrl() override;

    // Adds buttons to a column that exists: a picture button when the
    // picture file decodes, else a text button. Each column's header data
    // then names its buttons, so the data given to InsertColumn for the
    // other columns must be 0. Buttons added for a column not inserted yet
    // never show.
    void AddItemButton(int column, std::uint32_t commandId, const char16_t* text, const char16_t* picturePath);
    // The column's first buttons take the text (null changes nothing); no
    // repaint.
    void SetItemButtonText(int column, const char16_t* text);
    // The column of the button under the pointer, and of the one pressed;
    // -1 none.
    int GetHotButtonColumn() const { return m_nHotColumn; }
    int GetPressedButtonColumn() const { return m_nPressedColumn; }

    void OnLButtonDown(unsigned flags, LXPoint p) override;
    void OnLButtonUp(unsigned flags, LXPoint p) override;
    void OnMouseMove(unsigned flags, LXPoint p) override;

protected:
    void DrawItem(LXDC& dc, int row, const LXRect& band) override;

private:
    // The buttons column j shows (its header data names them and they
    // belong to j), else null.
    const LXListCtrlButton* buttonsOf(int column) const;
    // The first button column of the row whose cell holds x (client
    // coordinates), else -1.
    int buttonColumnAt(int row, int x) const;

    std::vector<std::unique_ptr<LXListCtrlButton>> m_vecButtons;
    LXFont m_buttonFont;
    int m_nHotColumn = -1;
    int m_nPressedColumn = -1;
};

class PANEKIT_API LXColorListCtrl : public LXListCtrl {
public:
    // As LXListCtrl's, with no limit on the row count; cells start without
    // a colour.
    int InsertItem(int index, const char16_t* text, int image, std::uint32_t data) override;
    using LXListCtrl::InsertItem;
    // A colour of 0xFFFFFFFF (-1) removes the cell's. 1 when the row
    // exists, 0 for no such row or a column at or beyond the column count;
    // no repaint.
    int SetItemBkColor(int row, int column, ui::ColorRef colour);
    // Text (null leaves it), colour and data of the cell; 1, or 0 for a
    // missing row or cell; no repaint.
    int SetItem(int row, int column, const char16_t* text, ui::ColorRef colour, std::uint32_t data);
    // The same on the row inserted last.
    int SetItem(int column, const char16_t* text, ui::ColorRef colour, std::uint32_t data);
    using LXListCtrl::SetItem;

protected:
    void DrawItem(LXDC& dc, int row, const LXRect& band) override;
};
