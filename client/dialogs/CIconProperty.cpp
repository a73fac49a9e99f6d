/*
 * Lets the user edit a label, its visibility and a colour, held in members copied from a record.
 * The label and check box pass through doDataExchange, while a picked colour goes straight into
 * m_color. Painting and click testing both ask Swatch() for the rectangle, so they agree on its
 * place.
 */
#include "client/dialogs/CIconProperty.h"

#include "lang/CLanguage2.h"
#include "ui/DataExchange.h"
#include "ui/Dc.h"
#include "ui/Dispatcher.h"
#include "ui/FileDialogs.h"
#include "ui/Messages.h"
#include "ui/WindowRegistry.h"

namespace client {

namespace {

constexpr int kSwatchInset = 3;
constexpr int kSwatchTitle = 12;  // room for the box's title above the swatch

}  // namespace

CIconProperty::CIconProperty(ui::WindowHandle parent, const EMapElementRecord& record, const QString& deviceName)
    : ui::Dialog(kTemplateId, parent),
      m_deviceName(deviceName),
      m_label(record.IocnName),
      m_showName(record.Is_ShowName ? 1 : 0),
      m_color(record.TextRGB)
{
}

// Worked out from the box on each call, and empty without the box. A box at client
// (10,20)-(110,80) shrinks to (13,23)-(107,77), then the title room moves the top to 35.
ui::Rect CIconProperty::Swatch() const
{
    const ui::WindowHandle box = getDlgItem(kColorBox);
    if (box == ui::WindowHandle::None) return ui::Rect{};
    ui::Rect r = screenToClient(ui::windowSnapshot(box).windowRect);
    r.deflate(kSwatchInset, kSwatchInset);
    r.top += kSwatchTitle;
    return r;
}

bool CIconProperty::onInitDialog()
{
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    // The top-left corner at the cursor.
    const ui::Point cursor = ui::getCursorPos();
    const ui::Rect window = getWindowRect();
    moveWindow(ui::Rect{cursor.x, cursor.y, cursor.x + window.width(), cursor.y + window.height()}, false);
    setDlgItemText(kDeviceName, m_deviceName);
    updateData(false);
    return true;
}

void CIconProperty::doDataExchange(ui::DataExchange& dx)
{
    dx.text(kLabel, m_label, kMaxLabelChars);
    dx.check(kShowName, m_showName);
}

void CIconProperty::PaintSwatch()
{
    ui::Dc* dc = beginPaint();
    if (!dc) return;
    dc->fillSolidRect(Swatch(), m_color);
    endPaint();
}

ui::LResult CIconProperty::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_PAINT:
        PaintSwatch();
        return 0;
    case ui::WM_LBUTTONDOWN:
        if (Swatch().contains(ui::pointFromLParam(l))) {
            // Cancelling the colour dialog keeps m_color. A picked colour stays there even if this
            // dialog is cancelled later, so Color() should be used only after OK.
            if (const auto chosen = ui::FileDialogs::chooseColor(handle(), m_color)) m_color = *chosen;
            invalidateRect(Swatch());
        }
        break;
    default:
        break;
    }
    return ui::Dialog::windowProc(message, w, l);
}

}  // namespace client
