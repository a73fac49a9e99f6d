#pragma once
// The playback position bar: a channel picture whose part left of the
// thumb shows the played picture, and a thumb picture that changes while
// the mouse button is down. A click moves the thumb there and tells the
// parent (wParam the slider's control id): kClickMessage with the clicked
// position, then kMoveMessage with the position taken. Keys move the
// thumb in steps and post kKeyMessage with the new position; Space posts
// the parent's play command. The parent sets the range, margins and
// position; the thumb never follows the mouse on its own. Horizontal.
// GUI thread only.

#include <QImage>

#include "ui/Wnd.h"

namespace rewind2 {

class CVQMediaSlider : public ui::Wnd {
public:
    static constexpr ui::MsgId kMoveMessage = 10449;
    static constexpr ui::MsgId kKeyMessage = 10450;
    static constexpr ui::MsgId kClickMessage = 10451;
    static constexpr int kPlayCommand = 1021;
    // Skin pictures.
    static constexpr int kBitmapActiveThumb = 167;
    static constexpr int kBitmapChannel = 168;
    static constexpr int kBitmapPlayed = 169;
    static constexpr int kBitmapThumb = 170;

    virtual const char* GetRuntimeClassName() const { return "CVQMediaSlider"; }

    // Loads the channel and played-channel pictures; false when one is missing.
    bool SetBitmapChannel();
    // Loads the thumb pictures, whose top-left colour is transparent;
    // false when one is missing.
    bool SetBitmapThumb();

    void SetRange(int minimum, int maximum);
    void SetMargins(int left, int top, int right);
    // Clamps the position to the range and moves the thumb there.
    void SetPos(int position);
    int GetPos() const { return m_position; }
    int GetRangeMin() const { return m_minimum; }
    int GetRangeMax() const { return m_maximum; }
    void SetPageSize(int size) { m_pageSize = size; }
    // A disabled slider ignores the mouse and keys and hides its thumb.
    void EnableSlider(bool enabled);

    int PosToPixel(int position) const;
    int PixelToPos(int pixel) const;
    int ThumbPixel() const { return m_thumbPixel; }
    bool IsDragging() const { return m_dragging; }

    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

private:
    void Paint();
    void OnButtonDown(int x);
    bool OnKey(int key);
    void Notify(ui::MsgId message, int position) const;
    // The distance from the left edge the thumb centre moves over.
    int Travel() const { return m_width - m_marginRight - m_thumbWidth - m_marginLeft; }

    int m_maximum = 100;
    int m_minimum = 0;
    int m_position = 0;
    int m_pageSize = 20;
    int m_width = 0;
    int m_thumbWidth = 0;
    int m_marginLeft = 0;
    int m_marginRight = 0;
    int m_marginTop = 0;
    bool m_thumbSet = false;
    bool m_dragging = false;
    bool m_enabled = true;
    int m_thumbPixel = 0;
    QImage m_channel;
    QImage m_played;
    QImage m_thumb;        // transparent where the picture had its top-left colour
    QImage m_activeThumb;  // likewise
};

}  // namespace rewind2
