/*
 * Derives the shared colours afresh from the system colours at each call, so a changed colour
 * scheme shows at the next drawing. The tints are built by lifting a base colour towards white by
 * one equal step for all channels, which keeps the differences between them. Constructing a layer
 * switches the process-wide style, and destroying it does not switch back.
 */
#include "toolkit/GuiDrawLayer.h"

#include <algorithm>

#include <QString>

int GuiDrawLayer::s_nStyle = GuiDrawLayer::kStyleClassic;

namespace {

int channel(int value) { return value & 0xFF; }

// Each channel c becomes c + d + trunc(d * factor), with d the room above
// the largest channel.
ui::ColorRef towardsWhite(int r, int g, int b, double factor)
{
    const int d = 255 - std::max({r, g, b});
    // The factors used are negative, so the step is a part of the room. A face light of 205 in all
    // channels leaves d = 50; -0.51 gives -25 after truncation, and each channel becomes 230.
    const int step = d + static_cast<int>(d * factor);
    return ui::rgb(channel(r + step), channel(g + step), channel(b + step));
}

}  // namespace

GuiDrawLayer::GuiDrawLayer() { s_nStyle = kStyleFlat; }

GuiDrawLayer::~GuiDrawLayer() = default;

ui::ColorRef GuiDrawLayer::GetFaceLight()
{
    const ui::ColorRef face = ui::sysColor(ui::COLOR_BTNFACE);
    // Pulls channels towards 244: 192 becomes 205, 244 stays, and 255 becomes 252, so the result
    // fits a byte.
    auto light = [](int c) { return channel(((c + 80) * 3) / 4 + 1); };
    return ui::rgb(light(ui::getRValue(face)), light(ui::getGValue(face)), light(ui::getBValue(face)));
}

ui::ColorRef GuiDrawLayer::GetFaceTint()
{
    const ui::ColorRef light = GetFaceLight();
    return towardsWhite(ui::getRValue(light), ui::getGValue(light), ui::getBValue(light), -0.51);
}

ui::ColorRef GuiDrawLayer::GetBarColor() { return ui::rgb(231, 231, 250); }

ui::ColorRef GuiDrawLayer::GetHighlightLight()
{
    const ui::ColorRef h = ui::sysColor(ui::COLOR_HIGHLIGHT);
    return ui::rgb(channel(ui::getRValue(h) + 10), channel(ui::getGValue(h) + 10), channel(ui::getBValue(h) + 10));
}

ui::ColorRef GuiDrawLayer::GetBorderColor(int style)
{
    if (style == kStyleFlat) {
        const ui::ClientDc screen;
        // The comparison uses the colour the screen can really show. On a true-colour screen it
        // matches a highlight of RGB(178, 180, 191), each channel being raised by 10.
        if (screen.getNearestColor(GetHighlightLight()) == ui::rgb(188, 190, 201)) return ui::rgb(124, 120, 141);
    }
    return ui::sysColor(ui::COLOR_BTNSHADOW);
}

ui::ColorRef GuiDrawLayer::GetHighlightTint()
{
    const ui::ColorRef h = ui::sysColor(ui::COLOR_HIGHLIGHT);
    // A highlight of RGB(0, 120, 215) is quartered to 0, 30, 53; the room is 202 and the step 202
    // - 28 = 174, giving RGB(174, 204, 227). GetPressedTint steps by only 160 and so comes out
    // darker.
    return towardsWhite(ui::getRValue(h) / 4, ui::getGValue(h) / 4, ui::getBValue(h) / 4, -0.14);
}

ui::ColorRef GuiDrawLayer::GetPressedTint()
{
    const ui::ColorRef h = ui::sysColor(ui::COLOR_HIGHLIGHT);
    return towardsWhite(ui::getRValue(h) / 4, ui::getGValue(h) / 4, ui::getBValue(h) / 4, -0.21);
}

void GuiDrawLayer::DrawCheckMark(ui::Dc& dc, const ui::Rect& rect)
{
    const ui::PenDesc old = dc.selectPen(ui::PenDesc{ui::rgb(49, 106, 197), 1});
    dc.setBkMode(ui::TRANSPARENT);
    ui::Rect r = rect;
    r.offset(5, 0);
    dc.drawText(QStringLiteral("\u221A"), r, ui::DT_SINGLELINE | ui::DT_VCENTER | ui::DT_EXPANDTABS);
    dc.selectPen(old);
}
