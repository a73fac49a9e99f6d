#pragma once
// A camera's icon on an electronic map: a picture window whose pure white
// pixels are see-through, with a coloured label below it (a sibling in the
// map view). Clicks go to the view as posted messages; an alarm makes the
// icon blink until it is clicked. Owned by its map's record. GUI thread.

#include <QImage>
#include <QString>
#include <cstdint>

#include "devicemodel/IMapIcon.h"
#include "toolkit/CColorStatic.h"
#include "ui/Wnd.h"

namespace client {

class CDragIcon : public ui::Wnd, public devicemodel::IMapIcon {
public:
    // Messages posted to the parent; wParam: the icon window.
    static constexpr ui::MsgId kMsgPressed = 0x40A;        // lParam: half width | half height << 16
    static constexpr ui::MsgId kMsgDoubleClicked = 0x40B;  // lParam: the click point
    static constexpr ui::MsgId kMsgRightClicked = 0x40C;
    static constexpr std::uintptr_t kBlinkTimer = 1;
    static constexpr unsigned kBlinkMs = 500;

    CDragIcon();
    ~CDragIcon() override;

    // A hidden child of the parent (the map view), with its hidden label.
    bool Create(ui::WindowHandle parent, int id);
    // The normal, second and alternate pictures; false when one is missing.
    bool SetBitmaps(const QImage& normal, const QImage& second, const QImage& alternate);
    void SetShowName(bool show);
    void SetTextColor(ui::ColorRef color);
    // The label's text, placed centred under the icon.
    void SetLabelText(const QString& text);
    // The icon to (x, y) of the parent, its label under it.
    void MoveTo(int x, int y);
    // Shows or hides the icon and, when its name shows, the label.
    void ShowIcon(bool show);
    void StartBlinking();
    void StopBlinking();
    bool Blinking() const { return m_blinking; }

    // IMapIcon
    void DestroyIconWindow() override;

    // The row's fields.
    QString m_name;
    int m_x = 0, m_y = 0;  // top-left on the unzoomed plan, as its row stores it
    bool m_showName = true;
    int m_iconType = 1;
    uint32_t m_deviceId = 0;
    ui::ColorRef m_textColor = 0x0000FF;
    uint32_t m_parentMapId = 0;
    CColorStatic m_label;

    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

private:
    void PlaceLabel();

    QImage m_normal, m_second, m_alternate;
    const QImage* m_current = &m_normal;
    ui::Point m_windowAt;  // the window's place in the parent
    bool m_blinking = false;
};

}  // namespace client
