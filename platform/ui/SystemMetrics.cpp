/*
 * Answers from fixed sizes or from Qt's primary screen and virtual desktop. Screen values are read
 * on each call and not cached, so a changed resolution shows in the next answer. The full-screen
 * and maximized sizes build on the work area, and the frame and caption constants are shared with
 * the metrics that report them, which keeps the derived sizes consistent.
 */
#include "ui/SystemMetrics.h"

#include <QGuiApplication>
#include <QScreen>

namespace ui {
namespace {

// Without a screen (no application yet) the layouts still get a size.
QRect primaryGeometry(bool available)
{
    const QScreen* s = QGuiApplication::primaryScreen();
    if (!s) return QRect(0, 0, 1024, 768);
    return available ? s->availableGeometry() : s->geometry();
}

QRect virtualGeometry()
{
    // Covers all screens of the virtual desktop; its origin can be negative when a screen lies
    // left of or above the primary one.
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->virtualGeometry() : primaryGeometry(false);
}

}  // namespace

int getSystemMetrics(int index)
{
    constexpr int kFrame = 4;  // sizing border of a thick frame
    constexpr int kCaption = 23;
    switch (index) {
    case SM_CXSCREEN: return primaryGeometry(false).width();
    case SM_CYSCREEN: return primaryGeometry(false).height();
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return 17;
    case SM_CYCAPTION: return kCaption;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 3;
    case SM_CXICON:
    case SM_CYICON: return 32;
    case SM_CYMENU: return 20;
    case SM_CXFULLSCREEN: return workArea().width();
    // The height left under a caption: a work area 768 high gives 745.
    case SM_CYFULLSCREEN: return workArea().height() - kCaption;
    case SM_CXMIN: return 136;
    case SM_CYMIN: return 39;
    case SM_CXFRAME:
    case SM_CYFRAME: return kFrame;
    case SM_CXMINTRACK: return 136;
    case SM_CYMINTRACK: return 39;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return 4;
    case SM_CXEDGE:
    case SM_CYEDGE: return 2;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    // Lets the frame hang over both edges: a desktop 1920 wide gives 1928.
    case SM_CXMAXTRACK: return virtualGeometry().width() + 2 * kFrame;
    case SM_CYMAXTRACK: return virtualGeometry().height() + 2 * kFrame;
    case SM_CXMAXIMIZED: return workArea().width() + 2 * kFrame;
    case SM_CYMAXIMIZED: return workArea().height() + 2 * kFrame;
    case SM_CXMENUCHECK:
    case SM_CYMENUCHECK: return 15;
    case SM_XVIRTUALSCREEN: return virtualGeometry().x();
    case SM_YVIRTUALSCREEN: return virtualGeometry().y();
    case SM_CXVIRTUALSCREEN: return virtualGeometry().width();
    case SM_CYVIRTUALSCREEN: return virtualGeometry().height();
    case SM_CMONITORS: return static_cast<int>(QGuiApplication::screens().size());
    default: return 0;
    }
}

Rect workArea()
{
    const QRect r = primaryGeometry(true);
    // Right and bottom are exclusive here, while QRect::right() is one less than left plus width,
    // hence the sums: a screen 1024 wide ends at 1024, not 1023.
    return Rect{r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
}

LogFont menuFont()
{
    LogFont f;
    f.height = -12;
    return f;
}

}  // namespace ui
