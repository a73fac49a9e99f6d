#pragma once
// LXTimeTable: which times of day are selected, for a list of labelled
// rows (the days of a week), to the minute, drawn as bars under an hour
// ruler. The table offers no editing: a press that began on its top-left
// corner cell (where an edit picture may show) is told to the parent as
// kEditClicked when the button comes up. GUI thread only.

#include <array>
#include <memory>
#include <vector>

#include "panekit/LXPicture.h"
#include "panekit/LXWindow.h"

struct PANEKIT_API LXTimeTableItem {
    LXTimeTableItem(const char16_t* text, std::uint32_t data);

    std::array<std::uint8_t, 1440> m_minutes{};  // 1 where the minute is selected
    // The selected periods in order: start minute in the low half, the end
    // (exclusive) in the high half.
    std::vector<std::uint32_t> m_frames;
    LXString m_strText;
    std::uint32_t m_dwData;
};

class PANEKIT_API LXTimeTable : public LXWindow {
public:
    static constexpr ui::MsgId kEditClicked = 21044;

    LXTimeTable();
    ~LXTimeTable() override;

    int Create(std::uint32_t exStyle, const char16_t* className, const char16_t* windowName, std::uint32_t style,
               LXRect rect, ui::WindowHandle parent);
    using LXWindow::Create;

    // Inserts before index (appends at or past the end; -1 inserts
    // nothing); the row count.
    int InsertItem(int index, const char16_t* text, std::uint32_t data);
    // Selects the minutes from start to end (HHMM, 2400 the day's end;
    // times are held within the day) in the row, adding to what it has.
    void PutInTimeframe(int row, unsigned start, unsigned end);
    // Unselects every minute of every row; no repaint.
    void ClearTime();
    LXTimeTableItem* GetItem(int index) const;
    std::uint32_t GetItemData(int index) const;
    int GetItemCount() const { return static_cast<int>(rows_.size()); }
    int SetItemHeight(int height);  // the previous height
    int GetRowHeight() const { return rowHeight_; }
    int GetRulerHeight() const { return rulerHeight_; }
    int GetHourWidth() const { return hourWidth_; }
    int GetLabelWidth() const { return labelWidth_; }
    // The corner cell's picture: a skin of the framework, or a picture
    // file (outside input: what does not load leaves no picture).
    void SetEditImage(int resourceId);
    void SetEditImage(const char16_t* path);

    int WindowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;
    virtual int OnPaint();
    virtual int OnSize(unsigned type, int cx, int cy);
    void OnLButtonDown(unsigned flags, LXPoint p);
    void OnLButtonUp(unsigned flags, LXPoint p);
    void OnMouseMove(unsigned flags, LXPoint p);
    void OnMouseLeave();

protected:
    void Clear() { rows_.clear(); }

private:
    std::vector<std::unique_ptr<LXTimeTableItem>> rows_;
    bool pressed_ = false;
    bool editPressed_ = false;
    int rowHeight_ = 28;
    int rulerHeight_ = 30;
    int minRulerHeight_ = 30;
    int labelWidth_ = 0;
    int labelColumn_ = 0;
    int labelTextHeight_ = 0;
    int hourWidth_ = 0;
    int rightMargin_ = 5;
    ui::ColorRef frameColour_ = 0x7BBD76;
    std::unique_ptr<LXPicture> editImage_;
};
