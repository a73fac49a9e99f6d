// Under Xvfb with openbox, driven by xdotool as a user would: a click on a
// menu-bar title opens its popup drawn by the menu manager, with the
// Chinese texts and the accelerator keys; then a right click opens a
// context menu drawn by CMenuEx. The item under the pointer shows the
// selection box, sampled on the screen; both screens are kept as artefacts.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTimer>

#include "toolkit/CMenuEx.h"
#include "toolkit/GuiDrawLayer.h"
#include "toolkit/tests/ToolkitFrame.h"
#include "ui/testing/MessageLog.h"
#include "ui/testing/Pixels.h"

using namespace ui;
using toolkit::testing::TestFrame;
using ui::testing::Pixels;
using ui::testing::pumpUntil;

namespace {

constexpr int kWait_ms = 60000;                // the X server answers when the machine lets it: only a hang reaches this
constexpr ColorRef kSelectionFill = 0xFDDCC8;  // RGB(200, 220, 253), menus and context menus alike

QImage screen() { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); }

void xdotool(const QStringList& args) { EXPECT_EQ(QProcess::execute("xdotool", args), 0) << args.join(' ').toStdString(); }

void moveTo(QPoint p) { xdotool({"mousemove", QString::number(p.x()), QString::number(p.y())}); }

void save(const QImage& shot, const QString& name)
{
    const QString dir = QStringLiteral(TARVO_ARTIFACT_DIR);
    QDir().mkpath(dir);
    EXPECT_TRUE(shot.save(dir + "/" + name, "PNG")) << name.toStdString();
}

// Runs `step` once, inside whatever loop is running, as soon as a popup is
// open.
void whenPopupOpens(const std::function<void(QWidget*)>& step)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, step] {
        const auto levels = openPopupMenus();
        if (levels.empty() || !levels.front()->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        step(levels.front());
    });
    timer->start();
}

// Points at the first item of the open popup until the screen shows the
// selection box there; keeps the screen and the colour under the pointer
// (the colour most pixels around it have, as the pointer may stand on a
// letter of the item's text).
struct Hovered {
    QImage shot;
    ColorRef underPointer = 0;
};
ColorRef colourAround(const QImage& shot, QPoint p)
{
    std::map<ColorRef, int> counts;
    for (int x = p.x() - 10; x <= p.x() + 10; ++x) ++counts[Pixels(shot).at(x, p.y())];
    return std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; })
        ->first;
}
Hovered hoverFirstItem(QWidget* popup)
{
    const QPoint p = popup->mapToGlobal(QPoint(popup->width() / 3, 2 + 8));
    moveTo(p);
    Hovered h;
    pumpUntil(
        [&] {
            h.shot = screen();
            h.underPointer = colourAround(h.shot, p);
            return h.underPointer == kSelectionFill;
        },
        kWait_ms);
    xdotool({"key", "Escape"});
    return h;
}

TEST(ToolkitX11, MenuBarPopupAndContextMenuShowTheSelectionUnderThePointer)
{
    ASSERT_NE(QGuiApplication::platformName(), "offscreen");
    toolkit::testing::useTestProgram();
    TestFrame frame;
    ASSERT_TRUE(frame.build());
    ASSERT_TRUE(pumpUntil([&] { return Pixels(screen()).at(frame.menuBar.clientToScreen(Point{2, 2})) ==
                                       GuiDrawLayer::GetBarColor(); },
                          kWait_ms));

    // The File title: its popup holds "打开(&O)" with F2 and Ctrl+O.
    Menu* file = frame.menuBar.GetMenu()->getSubMenu(0);
    QString openText;
    Hovered bar;
    whenPopupOpens([&](QWidget* popup) {
        if (const CoolMenuItemData* record = CoolMenuItemData::fromItemData(file->getItemData(0, MF_BYPOSITION)))
            openText = record->text;
        bar = hoverFirstItem(popup);
    });
    const Rect title = frame.menuBar.m_arrItem[0]->m_rcItem;
    const Point centre = frame.menuBar.clientToScreen(Point{title.left + title.width() / 2, title.top + title.height() / 2});
    moveTo(QPoint(centre.x, centre.y));
    xdotool({"click", "1"});
    ASSERT_TRUE(pumpUntil([&] { return !bar.shot.isNull() && openPopupMenus().empty(); }, kWait_ms));
    save(bar.shot, "toolkit_menubar_popup.png");
    EXPECT_EQ(openText, QStringLiteral("打开(&O)\tF2, Ctrl+O"));
    EXPECT_EQ(bar.underPointer, kSelectionFill);

    // A context menu of its own, opened by a right click on a window that
    // hands measuring and drawing to it.
    CMenuEx context;
    context.m_bPopup = true;
    ASSERT_TRUE(context.LoadMenu(200));
    CMenuEx* device = context.GetSubMenu(0);
    device->ChangeToOwnerDraw();
    ui::testing::MessageLog owner;
    owner.handler = [&](MsgId m, WParam, LParam l, LResult& r) {
        if (m == WM_MEASUREITEM) r = CMenuEx::MeasureMenuItem(reinterpret_cast<MeasureItemInfo*>(l));
        else if (m == WM_DRAWITEM) r = CMenuEx::DrawMenuItem(reinterpret_cast<DrawItemInfo*>(l));
        else if (m == WM_RBUTTONUP) {
            const Point at = owner.clientToScreen(pointFromLParam(l));
            trackPopupMenu(*device->GetMenu(), TPM_RETURNCMD, at.x, at.y, owner.handle());
        } else return false;
        return true;
    };
    ASSERT_TRUE(owner.create("ContextOwner", "", WS_POPUP | WS_VISIBLE, Rect{950, 150, 1250, 450}, WindowHandle::None));
    Hovered menu;
    whenPopupOpens([&](QWidget* popup) { menu = hoverFirstItem(popup); });
    // On a busy machine the window manager may map the window well after
    // create() returns, and a click before that reaches the desktop: the
    // pointer moves over the window until the window itself sees it.
    int nudge = 0;
    ASSERT_TRUE(pumpUntil(
        [&] {
            if (owner.count(WM_MOUSEMOVE) > 0) return true;
            moveTo(QPoint(1000 + nudge++ % 2, 200));
            return false;
        },
        kWait_ms));
    xdotool({"click", "3"});
    ASSERT_TRUE(pumpUntil([&] { return !menu.shot.isNull() && openPopupMenus().empty(); }, kWait_ms));
    save(menu.shot, "toolkit_context_menu.png");
    EXPECT_EQ(menu.underPointer, device->m_crSelFill);
    EXPECT_EQ(device->GetRecord(0)->strText, QStringLiteral("打开视频(&O)"));
}

}  // namespace
