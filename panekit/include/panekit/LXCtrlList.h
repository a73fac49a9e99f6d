#pragma once
// LXCtrlList: a simple form, a stack of entries each a row of its own
// height with a label on the left and an input control (an LXEdit or an
// LXComboBox) in a fixed-width column on the right. Entries are only
// added; the list makes each entry's control and hands it to the caller,
// who fills and reads it. Adding neither lays out nor repaints: the caller
// resizes or repaints the list afterwards. GUI thread only.

#include <memory>
#include <vector>

#include "panekit/LXWindow.h"

enum LX_CONTROL_TYPE {
    LX_CONTROL_EDIT = 2,
    LX_CONTROL_LABEL = 3,  // 3, 4 and 5: a label alone
    LX_CONTROL_LABEL2 = 4,
    LX_CONTROL_LABEL3 = 5,
    LX_CONTROL_COMBOBOX = 6,
};

struct PANEKIT_API LXCtrlListItem {
    LXCtrlListItem(int id, LX_CONTROL_TYPE type, const char16_t* label, int height)
        : m_nID(id), m_nType(type), m_strLabel(label), m_nHeight(height) {}
    ~LXCtrlListItem();
    LXCtrlListItem(const LXCtrlListItem&) = delete;
    LXCtrlListItem& operator=(const LXCtrlListItem&) = delete;

    int m_nID;
    LX_CONTROL_TYPE m_nType;
    std::unique_ptr<LXWindow> m_pCtrl;  // null for a label alone
    LXString m_strLabel;
    int m_nHeight;
};

class PANEKIT_API LXCtrlList : public LXWindow {
public:
    LXCtrlList();
    ~LXCtrlList() override;

    // A window of the class "LXCtrlList" (the rectangle's fields are x, y,
    // width and height), clipping its children; 1 or 0.
    virtual int Create(std::uint32_t exStyle, const char16_t* className, const char16_t* windowName,
                       std::uint32_t style, LXRect rect, ui::WindowHandle parent);
    using LXWindow::Create;

    // Adds an entry with the next id (a refused type uses one up too): an
    // edit for type 2, a combo box for 6, a label alone for 3 to 5. The
    // entry's control; null for a label alone, a refused type or a control
    // whose window could not be made (then nothing is added).
    LXWindow* AddCtrl(LX_CONTROL_TYPE type, const char16_t* label, int height);
    int GetItemCount() const { return static_cast<int>(m_vecItems.size()); }
    const LXCtrlListItem* GetItem(int index) const;

    int WindowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;
    virtual int OnPaint();
    virtual int OnSize(unsigned type, int cx, int cy);

private:
    // Moves each entry's control into its band.
    void placeControls(const LXRect& client);

    std::vector<std::unique_ptr<LXCtrlListItem>> m_vecItems;
    int m_nNextID = 0;
    int m_nCtrlWidth = 100;
};
