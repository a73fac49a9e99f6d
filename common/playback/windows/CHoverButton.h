#pragma once
// A picture button of the playback programs' control rows: a strip of four
// equal state pictures side by side (normal, hover, pressed, disabled;
// magenta RGB(255, 0, 255) is transparent) of which it shows one, a
// tooltip, and the process-wide hover cursor while the pointer is over it.
// The owner may latch it (`m_bLatched`), and it then shows the pressed
// picture until the owner clears the flag.
//
// It paints only its picture: the parent's drawing shows through the
// transparent pixels (where a snapshot of the parent would be copied).
//
// GUI thread only.

#include <QImage>
#include <QString>
#include <memory>
#include <optional>

#include "ui/Cursor.h"
#include "ui/OwnerDrawButton.h"
#include "ui/ToolTipCtrl.h"
#include "ui/controls/ImageList.h"

class CHoverButton : public ui::OwnerDrawButton {
public:
    static constexpr int kNormal = 0;
    static constexpr int kHover = 1;
    static constexpr int kPressed = 2;
    static constexpr int kDisabled = 3;
    static constexpr int kToolId = 1;
    static constexpr ui::ColorRef kMaskColour = ui::rgb(255, 0, 255);

    // The cursor every hover button shows; none (the default) leaves the
    // cursor to the window's default handling.
    static void SetHoverCursor(std::optional<ui::Cursor> cursor);

    CHoverButton();
    ~CHoverButton() override;

    // A child owner-drawn button with the style's low five button bits
    // replaced by BS_OWNERDRAW.
    bool Create(const QString& text, std::uint32_t style, const ui::Rect& rect, ui::WindowHandle parent, int id);
    // Takes the four-state strip: one state is a quarter of its width and
    // its height, and the window takes that size. False for a null picture,
    // which changes nothing.
    bool LoadBitmap(const QImage& strip);
    // Null does nothing.
    void SetToolTipText(const QString* text);

    bool m_bLatched = false;

    // The picture index drawn for an item state (ODS_*).
    int StateImage(unsigned itemState) const;
    bool IsHover() const { return m_bHover; }
    bool IsTracking() const { return m_bTracking; }
    ui::Size StateSize() const { return ui::Size{m_nWidth, m_nHeight}; }
    ui::ToolTipCtrl* ToolTip() const { return m_toolTip.get(); }

    bool preTranslateMessage(ui::Msg& msg) override;
    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

protected:
    bool drawItem(ui::DrawItemInfo& dis) override;

private:
    void EnsureToolTip();

    bool m_bHover = false;
    bool m_bTracking = false;
    int m_nWidth = 0;
    int m_nHeight = 0;
    ui::ImageList m_images;
    std::unique_ptr<ui::ToolTipCtrl> m_toolTip;
};
