#pragma once
// A button drawn from four pictures (normal, pressed, hover, disabled) and
// shaped by the white parts of its normal picture. It follows the pointer
// by holding the capture while the pointer is over its shape (and, where it
// cannot hold it, by the window system's leave), and can
// report presses and releases to its parent (messages 1114 and 1115, sent,
// with its control ID). GUI thread only.

#include <QImage>
#include <QRegion>

#include "ui/OwnerDrawButton.h"

class CUniButton : public ui::OwnerDrawButton {
public:
    static constexpr ui::MsgId kPressMessage = 1114;    // 0x45A
    static constexpr ui::MsgId kReleaseMessage = 1115;  // 0x45B

    // Takes the pictures (dropping those held), records the normal size and
    // shapes the window: mode 1 removes the white runs from the top and the
    // bottom edge of every column towards the middle, mode 2 those from the
    // left and right edge of every row, mode 3 every white pixel, other
    // modes nothing.
    void SetImages(const QImage& normal, const QImage& pressed, const QImage& hover, const QImage& disabled,
                   int unused, int regionMode);

    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

    // The region in client coordinates; empty: the whole window.
    const QRegion& region() const { return m_region; }
    static QRegion regionFor(const QImage& normal, int mode);

    int imageWidth = 0;
    int imageHeight = 0;
    QImage normalImage, pressedImage, hoverImage, disabledImage;
    int pressed = 0;
    int hovered = 0;
    int captured = 0;
    int sendPressRelease = 0;

protected:
    bool drawItem(ui::DrawItemInfo& dis) override;

private:
    bool insideRegion(ui::Point p) const;
    // Inside the region: hovered, and the capture taken (when asked) to
    // see the pointer leave. Outside: not hovered, the capture released.
    void hoverTest(ui::Point p, bool takeCapture = true);
    // Hovered without the capture (after a release, or when another window
    // took the mouse): no move tells the button that the pointer left, so
    // it is told by the window system, or ends the hover now when the
    // pointer has left already (for a dialog the click opened).
    void followHoverWithoutCapture();
    void endHover();

    QRegion m_region;
};
