#include "ui/TextFit.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>
#include <vector>

#include "ui/Codes.h"
#include "ui/Dialog.h"
#include "ui/SystemMetrics.h"
#include "ui/WindowRegistry.h"
#include "ui/Wnd.h"

namespace ui {
namespace {

// Room kept between a grown control and what stands beside it, and between
// it and the edge of the group box or window holding it.
constexpr int kGap = 4;
constexpr int kEdgeGap = 8;
// Room a push button keeps around its text inside its bevel.
constexpr int kButtonPadding = 2;

// A widget whose children are controls of the template (a group box
// holding its controls, a plain container) rather than parts of one
// control (the edit of a combo box, the header of a list).
bool holdsControls(const QWidget* w)
{
    return qobject_cast<const QGroupBox*>(w) || w->metaObject() == &QWidget::staticMetaObject;
}

std::vector<QWidget*> childControls(const QWidget* parent)
{
    std::vector<QWidget*> out;
    for (QObject* o : parent->children())
        if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow()) out.push_back(w);
    return out;
}

void collectControls(const QWidget* parent, std::vector<QWidget*>& out)
{
    for (QWidget* w : childControls(parent)) {
        out.push_back(w);
        if (holdsControls(w)) collectControls(w, out);
    }
}

// Along one axis: the start, end (exclusive) and size of a rectangle, and
// the same across it.
struct Axis {
    bool horizontal;
    int start(const QRect& r) const { return horizontal ? r.left() : r.top(); }
    int end(const QRect& r) const { return horizontal ? r.left() + r.width() : r.top() + r.height(); }
    int crossStart(const QRect& r) const { return horizontal ? r.top() : r.left(); }
    int crossEnd(const QRect& r) const { return horizontal ? r.top() + r.height() : r.left() + r.width(); }
    int extent(const QWidget* w) const { return horizontal ? w->width() : w->height(); }
};

void grow(QWidget* w, const Axis& axis, int by)
{
    w->resize(w->width() + (axis.horizontal ? by : 0), w->height() + (axis.horizontal ? 0 : by));
}

// Inserts a strip `size` wide at `pos` (in parent coordinates) into the
// parent's controls: those after it move, those across it grow, and the
// controls of a container across it get the strip too. `except` is left
// alone.
void insertStrip(QWidget* parent, const Axis& axis, int pos, int size, const QWidget* except)
{
    for (QWidget* s : childControls(parent)) {
        if (s == except) continue;
        const QRect g = s->geometry();
        if (axis.start(g) >= pos) {
            s->move(g.topLeft() + (axis.horizontal ? QPoint(size, 0) : QPoint(0, size)));
        } else if (axis.end(g) > pos) {
            if (holdsControls(s)) insertStrip(s, axis, pos - axis.start(g), size, except);
            grow(s, axis, size);
        }
    }
}

bool isDialog(WindowHandle h)
{
    return WindowRegistry::instance().className(h) == QLatin1String(Dialog::kClassName);
}

// Grows a dialog window by `size` along the axis. A page inside a top-level
// dialog widens that dialog the same way, by a strip at the page's edge
// (where the page lies when it is made is seldom where its dialog puts it:
// only its edge says where it needs the room); a page inside another child
// window (a view of a frame) is laid out by that window.
void growDialog(WindowHandle dialog, const Axis& axis, int size)
{
    WindowRegistry& reg = WindowRegistry::instance();
    QWidget* w = reg.widget(dialog);
    const QRect before = w->geometry();
    const bool child = (reg.style(dialog) & WS_CHILD) != 0;
    const QSize after = before.size() + (axis.horizontal ? QSize(size, 0) : QSize(0, size));
    unsigned flags = SWP_NOZORDER | SWP_NOACTIVATE;
    QPoint to = before.topLeft();
    if (!child && !w->isVisible()) {
        // Not shown yet: it stays centred where it was placed.
        to -= axis.horizontal ? QPoint(size / 2, 0) : QPoint(0, size / 2);
    } else {
        flags |= SWP_NOMOVE;
    }
    setWindowPos(dialog, WindowHandle::None, to.x(), to.y(), after.width(), after.height(), flags);
    const WindowHandle host = reg.parent(dialog);
    if (!child || host == WindowHandle::None || !isDialog(host) || (reg.style(host) & WS_CHILD)) return;
    insertStrip(reg.widget(host), axis, axis.end(before), size, w);
    growDialog(host, axis, size);
}

// The room beside the control (after it along the axis) that nothing
// shown takes, up to the edge of the group box or window holding it, less
// the gap kept there: negative when the template leaves less than the gap.
int freeRoom(const QWidget* c, const QWidget* root, const Axis& axis)
{
    const QRect r = c->geometry();
    const QWidget* parent = c->parentWidget();
    int limit = axis.extent(parent) - kEdgeGap;
    for (const QWidget* s : childControls(parent)) {
        if (s == c || !s->isVisibleTo(root)) continue;
        const QRect g = s->geometry();
        if (r.contains(g)) continue;  // inside the group box that is growing
        if (g.contains(r)) {
            limit = std::min(limit, axis.end(g) - kEdgeGap);  // a group box drawn around it
        } else if (axis.crossStart(g) < axis.crossEnd(r) && axis.crossEnd(g) > axis.crossStart(r) &&
                   axis.start(g) > axis.start(r)) {
            limit = std::min(limit, axis.start(g) - kGap);
        }
    }
    return limit - axis.end(r);
}

// Grows the control by `lack` along the axis: into its free room, else by
// a strip at its edge through everything that holds it, up to the dialog,
// wide enough to leave the gap after it.
void growControl(QWidget* c, QWidget* root, WindowHandle dialog, const Axis& axis, int lack)
{
    const int room = freeRoom(c, root, axis);
    const int strip = lack <= room ? 0 : lack - room;
    const int pos = axis.end(c->geometry());
    grow(c, axis, lack);
    if (strip == 0) return;
    QWidget* level = c->parentWidget();
    int at = pos;
    const QWidget* except = c;
    for (;;) {
        insertStrip(level, axis, at, strip, except);
        if (level == root) break;
        // A container holding the control: it grows, and so does what holds it.
        at = axis.end(level->geometry());
        grow(level, axis, strip);
        except = level;
        level = level->parentWidget();
    }
    growDialog(dialog, axis, strip);
}

}  // namespace

int growIntoFreeRoom(QWidget* control, int lack)
{
    if (!control || !control->parentWidget() || lack <= 0) return 0;
    const Axis axis{true};
    const int by = std::min(lack, freeRoom(control, control->window(), axis));
    if (by <= 0) return 0;
    grow(control, axis, by);
    return by;
}

int textOverflow(const QWidget* w)
{
    if (auto* label = qobject_cast<const QLabel*>(w)) {
        if (label->text().isEmpty()) return 0;
        if (label->wordWrap()) return std::max(0, label->heightForWidth(label->width()) - label->height());
        const QSize need = label->sizeHint();
        return std::max({0, need.width() - label->width(), need.height() - label->height()});
    }
    if (auto* push = qobject_cast<const QPushButton*>(w)) {
        if (push->text().isEmpty()) return 0;
        const int frame = push->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, push);
        int need = push->fontMetrics().size(Qt::TextShowMnemonic, push->text()).width() + 2 * (frame + kButtonPadding);
        if (!push->icon().isNull()) need += push->iconSize().width() + kGap;
        return std::max(0, need - push->width());
    }
    if (auto* button = qobject_cast<const QAbstractButton*>(w)) {
        if (button->text().isEmpty()) return 0;
        return std::max(0, button->sizeHint().width() - button->width());
    }
    if (auto* group = qobject_cast<const QGroupBox*>(w)) {
        if (group->title().isEmpty()) return 0;
        return std::max(0, group->minimumSizeHint().width() - group->width());
    }
    if (auto* combo = qobject_cast<const QComboBox*>(w)) {
        if (combo->count() == 0) return 0;
        return std::max(0, combo->sizeHint().width() - combo->width());
    }
    return 0;
}

int lineEditTextLack(const QLineEdit& edit, const QString& text)
{
    QStyleOptionFrame option;
    option.initFrom(&edit);
    option.lineWidth = edit.hasFrame() ? edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit) : 0;
    const QRect contents =
        edit.style()->subElementRect(QStyle::SE_LineEditContents, &option, &edit).marginsRemoved(edit.textMargins());
    constexpr int kEditMargin = 2;  // Qt's own margin each side of an edit's text, and the cursor's pixel
    return edit.fontMetrics().horizontalAdvance(text) + 2 * kEditMargin + 1 - contents.width();
}

void fitDialogTexts(WindowHandle dialog)
{
    WindowRegistry& reg = WindowRegistry::instance();
    QWidget* root = reg.widget(dialog);
    if (!root) return;
    std::vector<QWidget*> controls;
    collectControls(root, controls);
    // Left to right, so that a strip for one control moves those after it
    // before they are measured.
    const auto left = [root](const QWidget* w) { return w->mapTo(root, QPoint(0, 0)); };
    std::stable_sort(controls.begin(), controls.end(), [&](const QWidget* a, const QWidget* b) {
        return left(a).x() != left(b).x() ? left(a).x() < left(b).x() : left(a).y() < left(b).y();
    });
    for (QWidget* c : controls) {
        if (!c->isVisibleTo(root)) continue;
        const int lack = textOverflow(c);
        if (lack == 0) continue;
        const auto* label = qobject_cast<const QLabel*>(c);
        growControl(c, root, dialog, Axis{!(label && label->wordWrap())}, lack);
    }
    if (reg.style(dialog) & WS_CHILD) return;
    const QString caption = root->windowTitle();
    if (caption.isEmpty()) return;
    QFont font = QApplication::font();
    font.setBold(true);
    // As far as the screen allows with the window manager's frame beside
    // it (keepInWorkArea): a window manager shortens a longer caption.
    const int need = std::min(QFontMetrics(font).horizontalAdvance(caption) + kCaptionChrome,
                              workArea().width() - 2 * getSystemMetrics(SM_CXFRAME));
    if (need > root->width()) growDialog(dialog, Axis{true}, need - root->width());
}

}  // namespace ui
