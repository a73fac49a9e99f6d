#include "ui/src/PopupMenu.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QHideEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <utility>

#include "ui/Clock.h"
#include "ui/Codes.h"
#include "ui/Dc.h"
#include "ui/Dispatcher.h"
#include "ui/MessageStructs.h"
#include "ui/Messages.h"
#include "ui/WindowRegistry.h"
#include "ui/src/KeyMap.h"

namespace ui {
namespace {

PopupTracking* g_tracking = nullptr;  // GUI thread only: the menu being tracked
MenuInputFilter g_inputFilter;        // GUI thread only

constexpr int kItemHeight = 22;
constexpr int kSeparatorHeight = 7;
constexpr int kTextIndent = 24;
// Room the menu adds right of an owner-drawn item that opens a submenu,
// where it draws the arrow: the owner measures its text, not the arrow.
// An owner drawing its text some pixels right of where it measured it (a
// gutter and a gap) still keeps clear of the arrow.
constexpr int kArrowRoom = 24;
constexpr int kArrowMargin = 4;  // between the arrow and the item's right end

void drawRadioMark(Dc& dc, const Rect& r)
{
    const QImage& mark = menuRadioCheckMark();
    const int x0 = r.left + (r.width() - mark.width()) / 2;
    const int y0 = r.top + (r.height() - mark.height()) / 2;
    for (int y = 0; y < mark.height(); ++y)
        for (int x = 0; x < mark.width(); ++x)
            if (qGray(mark.pixel(x, y)) < 128) dc.setPixel(x0 + x, y0 + y, dc.textColor());
}

// The arrow of an item that opens a submenu, at the item's right end.
void drawSubmenuArrow(Dc& dc, const Rect& item)
{
    dc.drawText(QStringLiteral("\u25B8"), Rect{item.right - kArrowRoom, item.top, item.right - kArrowMargin, item.bottom},
                DT_SINGLELINE | DT_VCENTER | DT_RIGHT | DT_NOPREFIX);
}

}  // namespace

void PopupTracking::finish(unsigned command)
{
    if (done) return;
    done = true;
    chosen = command;
    while (!levels.empty()) levels.back()->closeLevel();
    loop.quit();
}

PopupMenu::PopupMenu(Menu& menu, PopupTracking& tracking, int level)
    : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint), menu_(menu), tracking_(tracking), level_(level)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
}

PopupMenu::~PopupMenu() = default;

bool PopupMenu::selectable(int index) const
{
    if (index < 0 || index >= static_cast<int>(menu_.items().size())) return false;
    return !(menu_.items()[static_cast<std::size_t>(index)].flags & MF_SEPARATOR);
}

void PopupMenu::open(QPoint at, unsigned flags, int indexInParent)
{
    const WindowHandle owner = tracking_.owner;
    if (!(tracking_.flags & TPM_NONOTIFY))
        send(owner, WM_INITMENUPOPUP, menu_.handle(), makeLParam(indexInParent < 0 ? 0 : indexInParent, 0));
    const QFontMetrics fm(font());
    int width = 80;
    int y = 2;
    rects_.clear();
    for (const Menu::Item& item : menu_.items()) {
        int w = 0;
        int h = kItemHeight;
        if (item.flags & MF_OWNERDRAW) {
            MeasureItemInfo mi{ODT_MENU, 0, item.id, 0, 0, item.itemData};
            send(owner, WM_MEASUREITEM, 0, reinterpret_cast<LParam>(&mi));
            w = static_cast<int>(mi.itemWidth) + (item.submenu ? kArrowRoom : 0);
            h = static_cast<int>(mi.itemHeight);
        } else if (item.flags & MF_SEPARATOR) {
            h = kSeparatorHeight;
        } else {
            QString label = item.text;
            label.remove(QLatin1Char('&'));
            w = kTextIndent + fm.horizontalAdvance(label) + 40;
        }
        width = std::max(width, w);
        rects_.emplace_back(2, y, 0, h);
        y += h;
    }
    for (QRect& r : rects_) r.setWidth(width);
    resize(width + 4, y + 2);
    QPoint pos = at;
    if (flags & TPM_RIGHTALIGN) pos.rx() -= this->width();
    else if (flags & TPM_CENTERALIGN) pos.rx() -= this->width() / 2;
    if (flags & TPM_BOTTOMALIGN) pos.ry() -= height();
    else if (flags & TPM_VCENTERALIGN) pos.ry() -= height() / 2;
    move(placeOnScreen(QRect(pos, size()), at.y()).topLeft());
    tracking_.levels.push_back(this);
    show();
    setFocus(Qt::PopupFocusReason);
}

// A level that would leave the screen moves back onto it: a submenu to the
// left of its parent level and up; the outermost level to the left, and
// above the point it was asked for (or above the excluded rectangle, such
// as a menu bar's title) when there is room there.
QRect PopupMenu::placeOnScreen(QRect r, int requestedY) const
{
    const QScreen* screen = QGuiApplication::screenAt(r.topLeft());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return r;
    const QRect area = screen->availableGeometry();
    if (r.right() > area.right()) {
        if (level_ > 0) r.moveRight(tracking_.levels[static_cast<std::size_t>(level_ - 1)]->geometry().left() - 1);
        else r.moveRight(area.right());
    }
    if (r.left() < area.left()) r.moveLeft(area.left());
    if (r.bottom() > area.bottom()) {
        const int above = tracking_.exclude ? tracking_.exclude->top : requestedY;
        if (level_ == 0 && above - r.height() >= area.top()) r.moveBottom(above - 1);
        else r.moveBottom(area.bottom());
    }
    if (r.top() < area.top()) r.moveTop(area.top());
    return r;
}

QRect PopupMenu::itemRect(int index) const
{
    return index >= 0 && index < static_cast<int>(rects_.size()) ? rects_[static_cast<std::size_t>(index)] : QRect();
}

int PopupMenu::itemAt(QPoint p) const
{
    for (std::size_t i = 0; i < rects_.size(); ++i)
        if (rects_[i].contains(p)) return static_cast<int>(i);
    return -1;
}

void PopupMenu::closeLevelsBelow()
{
    while (!tracking_.levels.empty() && tracking_.levels.back() != this) {
        PopupMenu* child = tracking_.levels.back();
        tracking_.levels.pop_back();
        child->setHighlight(-1);
        child->closingOnPurpose_ = true;
        child->hide();
        child->deleteLater();
    }
}

void PopupMenu::closeLevel()
{
    closeLevelsBelow();
    if (!tracking_.levels.empty() && tracking_.levels.back() == this) tracking_.levels.pop_back();
    setHighlight(-1);
    closingOnPurpose_ = true;
    hide();
    if (level_ > 0) deleteLater();
}

void PopupMenu::setHighlight(int index)
{
    if (index == highlight_) return;
    if (Menu::Item* old = menu_.findItem(static_cast<unsigned>(highlight_), MF_BYPOSITION)) old->flags &= ~MF_HILITE;
    highlight_ = index;
    if (Menu::Item* now = menu_.findItem(static_cast<unsigned>(highlight_), MF_BYPOSITION)) now->flags |= MF_HILITE;
    update();
    if (tracking_.flags & TPM_NONOTIFY) return;
    if (index < 0) return;
    const Menu::Item& item = menu_.items()[static_cast<std::size_t>(index)];
    const unsigned id = item.submenu ? static_cast<unsigned>(index) : item.id;
    send(tracking_.owner, WM_MENUSELECT, makeWParam(static_cast<int>(id), static_cast<int>(item.flags | MF_HILITE)),
         static_cast<LParam>(menu_.handle()));
}

void PopupMenu::stepHighlight(int dir)
{
    const int count = static_cast<int>(menu_.items().size());
    // With nothing highlighted, Down starts at the first item and Up at the last.
    int i = highlight_ >= 0 ? highlight_ : (dir > 0 ? -1 : count);
    for (int n = 0; n < count; ++n) {
        i = (i + dir + count) % count;
        if (selectable(i)) {
            setHighlight(i);
            return;
        }
    }
}

void PopupMenu::openSubmenu(int index)
{
    const Menu::Item& item = menu_.items()[static_cast<std::size_t>(index)];
    if (!item.submenu || (item.flags & (MF_GRAYED | MF_DISABLED))) return;
    if (tracking_.levels.back() != this) {
        // A submenu of this level is open: this one stays, another one closes.
        const auto it = std::find(tracking_.levels.begin(), tracking_.levels.end(), this);
        if (it + 1 != tracking_.levels.end()) {
            if (&(*(it + 1))->menu_ == item.submenu.get()) return;
            (*(it + 1))->closeLevel();
        }
        if (tracking_.levels.back() != this) return;
    }
    auto* child = new PopupMenu(*item.submenu, tracking_, level_ + 1);
    child->setFont(font());
    child->open(mapToGlobal(itemRect(index).topRight()), 0, index);
}

void PopupMenu::activate(int index, bool byKey)
{
    if (!selectable(index)) return;
    const Menu::Item& item = menu_.items()[static_cast<std::size_t>(index)];
    if (item.submenu) {
        openSubmenu(index);
        if (byKey && tracking_.levels.back() != this) tracking_.levels.back()->stepHighlight(1);
        return;
    }
    if (item.flags & (MF_GRAYED | MF_DISABLED)) return;
    tracking_.finish(item.id);
}

void PopupMenu::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Dc dc(&painter);
    dc.fillSolidRect(Rect{0, 0, width(), height()}, sysColor(COLOR_WINDOW));
    dc.draw3dRect(Rect{0, 0, width(), height()}, sysColor(COLOR_BTNSHADOW), sysColor(COLOR_BTNSHADOW));
    for (std::size_t i = 0; i < menu_.items().size(); ++i) {
        const Menu::Item& item = menu_.items()[i];
        const QRect q = rects_[i];
        const Rect r{q.left(), q.top(), q.left() + q.width(), q.top() + q.height()};
        const bool selected = static_cast<int>(i) == highlight_;
        if (item.flags & MF_OWNERDRAW) {
            unsigned state = 0;
            if (selected) state |= ODS_SELECTED;
            if (item.flags & MF_GRAYED) state |= ODS_GRAYED;
            if (item.flags & MF_DISABLED) state |= ODS_DISABLED;
            if (item.flags & MF_CHECKED) state |= ODS_CHECKED;
            // Each item gets a context of its own, in the state a new one
            // has: the owner measured its text in that state, and what it
            // selects must not reach the next item (the painter's restore
            // would take back its font behind a shared context's back).
            painter.save();
            {
                Dc itemDc(&painter);
                DrawItemInfo dis{ODT_MENU, 0, item.id, ODA_DRAWENTIRE, state,
                                 handleFromU32(menu_.handle()), &itemDc, r, item.itemData};
                send(tracking_.owner, WM_DRAWITEM, 0, reinterpret_cast<LParam>(&dis));
            }
            painter.restore();
            // As the system does, the menu draws the arrow over what the
            // owner drew, in the menu text colour.
            if (item.submenu) {
                dc.setBkMode(TRANSPARENT);
                dc.setTextColor(sysColor(COLOR_MENUTEXT));
                drawSubmenuArrow(dc, r);
            }
            continue;
        }
        if (item.flags & MF_SEPARATOR) {
            dc.fillSolidRect(Rect{r.left + 2, r.top + 3, r.right - 2, r.top + 4}, sysColor(COLOR_BTNSHADOW));
            continue;
        }
        const bool grayed = (item.flags & (MF_GRAYED | MF_DISABLED)) != 0;
        if (selected && !grayed) dc.fillSolidRect(r, sysColor(COLOR_HIGHLIGHT));
        dc.setBkMode(TRANSPARENT);
        dc.setTextColor(grayed     ? sysColor(COLOR_GRAYTEXT)
                        : selected ? sysColor(COLOR_HIGHLIGHTTEXT)
                                   : sysColor(COLOR_WINDOWTEXT));
        const qsizetype tab = item.text.indexOf(QLatin1Char('\t'));
        const QString label = tab < 0 ? item.text : item.text.left(tab);
        Rect textRect{r.left + kTextIndent, r.top, r.right - 12, r.bottom};
        dc.drawText(label, textRect, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
        if (tab >= 0) dc.drawText(item.text.mid(tab + 1), textRect, DT_SINGLELINE | DT_VCENTER | DT_RIGHT | DT_NOPREFIX);
        if ((item.flags & (MF_CHECKED | MF_RADIOCHECK)) == (MF_CHECKED | MF_RADIOCHECK))
            drawRadioMark(dc, Rect{r.left + 4, r.top, r.left + kTextIndent, r.bottom});
        else if (item.flags & MF_CHECKED)
            dc.drawText(QStringLiteral("\u2713"), Rect{r.left + 4, r.top, r.left + kTextIndent, r.bottom},
                        DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        if (item.submenu) drawSubmenuArrow(dc, r);
    }
}

PopupMenu* PopupMenu::levelAt(QPoint global) const
{
    for (auto it = tracking_.levels.rbegin(); it != tracking_.levels.rend(); ++it)
        if ((*it)->geometry().contains(global)) return *it;
    return nullptr;
}

bool PopupMenu::filtered(QMouseEvent* e)
{
    const QPoint global = e->globalPosition().toPoint();
    tracking_.lastPoint = Point{global.x(), global.y()};
    if (!g_inputFilter) return false;
    // A double click counts as a press, as the popup treats it.
    const MsgId message = clientMouseMessage(e->type(), e->button(), false);
    if (message == 0) return false;
    Msg msg;
    msg.hwnd = tracking_.owner;
    msg.message = message;
    msg.wParam = mouseKeys(e->buttons(), e->modifiers());
    msg.lParam = makeLParam(global.x(), global.y());
    msg.timeMs = Clock::current().tickCount();
    msg.pt = tracking_.lastPoint;
    return g_inputFilter(msg);
}

bool PopupMenu::filtered(QKeyEvent* e)
{
    if (!g_inputFilter) return false;
    const VirtualKey vk = virtualKeyFor(*e);
    if (vk.vk == 0) return false;
    const bool sys = isSystemKey(*e, vk);
    Msg msg;
    msg.hwnd = tracking_.owner;
    msg.message = e->type() == QEvent::KeyPress ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
    msg.wParam = static_cast<WParam>(vk.vk);
    msg.lParam = keyLParam(*e, vk);
    msg.timeMs = Clock::current().tickCount();
    msg.pt = tracking_.lastPoint;
    return g_inputFilter(msg);
}

void PopupMenu::mousePressEvent(QMouseEvent* e)
{
    if (filtered(e)) return;  // an eaten press leaves the menu open
    // A press outside every level ends the menu without a choice.
    if (!levelAt(e->globalPosition().toPoint())) tracking_.finish(0);
}

void PopupMenu::mouseDoubleClickEvent(QMouseEvent* e) { mousePressEvent(e); }

void PopupMenu::mouseMoveEvent(QMouseEvent* e)
{
    if (filtered(e)) return;
    PopupMenu* level = levelAt(e->globalPosition().toPoint());
    if (!level) return;
    const int i = level->itemAt(level->mapFromGlobal(e->globalPosition().toPoint()));
    if (i < 0 || !level->selectable(i)) return;
    level->setHighlight(i);
    if (level->menu_.items()[static_cast<std::size_t>(i)].submenu) level->openSubmenu(i);
    else level->closeLevelsBelow();
}

void PopupMenu::mouseReleaseEvent(QMouseEvent* e)
{
    if (filtered(e)) return;
    PopupMenu* level = levelAt(e->globalPosition().toPoint());
    if (!level) return;
    const int i = level->itemAt(level->mapFromGlobal(e->globalPosition().toPoint()));
    if (i < 0) return;
    level->setHighlight(i);
    level->activate(i, false);
}

void PopupMenu::keyReleaseEvent(QKeyEvent* e) { filtered(e); }

void PopupMenu::keyPressEvent(QKeyEvent* e)
{
    if (filtered(e)) return;
    switch (e->key()) {
    case Qt::Key_Down: stepHighlight(1); return;
    case Qt::Key_Up: stepHighlight(-1); return;
    case Qt::Key_Right:
        if (highlight_ >= 0 && menu_.items()[static_cast<std::size_t>(highlight_)].submenu) activate(highlight_, true);
        return;
    case Qt::Key_Left:
        if (level_ > 0) closeLevel();
        return;
    case Qt::Key_Escape:
        if (level_ > 0) closeLevel();
        else tracking_.finish(0);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        activate(highlight_, true);
        return;
    default:
        break;
    }
    const QString text = e->text();
    if (!text.isEmpty() && text[0].isPrint()) chooseByMnemonic(text[0]);
}

// The popup knows the mnemonics of the texts it draws: one item with the
// letter is chosen, several are selected in turn. Owner-drawn items show
// what their owner draws, so their letters are the owner's to match, on
// WM_MENUCHAR, as is any letter no item carries.
void PopupMenu::chooseByMnemonic(QChar typed)
{
    LResult r = menuCharAnswer(menu_, typed, [](const Menu::Item& item) {
        return (item.flags & MF_OWNERDRAW) ? QString() : item.text;
    });
    if (r == 0)
        r = send(tracking_.owner, WM_MENUCHAR, makeWParam(typed.unicode(), MF_POPUP),
                 static_cast<LParam>(menu_.handle()));
    const int index = loWord(static_cast<WParam>(r));
    switch (hiWord(static_cast<WParam>(r))) {
    case MNC_EXECUTE:
        if (!selectable(index)) return;
        setHighlight(index);
        activate(index, true);
        break;
    case MNC_SELECT:
        if (selectable(index)) setHighlight(index);
        break;
    case MNC_CLOSE:
        tracking_.finish(0);
        break;
    default:
        break;
    }
}

void PopupMenu::hideEvent(QHideEvent*)
{
    // Closed by Qt (a press outside): the whole menu ends without a choice.
    if (!closingOnPurpose_) tracking_.finish(0);
}

int trackPopupMenu(Menu& menu, unsigned flags, int x, int y, WindowHandle owner, const Rect* exclude)
{
    if (g_tracking) return 0;  // one popup menu at a time
    PopupTracking tracking;
    tracking.owner = owner;
    tracking.flags = flags;
    tracking.lastPoint = Point{x, y};
    if (exclude) tracking.exclude = *exclude;
    g_tracking = &tracking;
    auto* top = new PopupMenu(menu, tracking, 0);
    if (QWidget* ownerWidget = WindowRegistry::instance().widget(owner)) top->setFont(ownerWidget->font());
    top->open(QPoint(x, y), flags, -1);
    if (!tracking.done) tracking.loop.exec();
    g_tracking = nullptr;
    delete top;
    if (!(flags & TPM_NONOTIFY)) send(owner, WM_MENUSELECT, makeWParam(0, 0xFFFF), 0);
    if (flags & TPM_RETURNCMD) return static_cast<int>(tracking.chosen);
    if (tracking.chosen == 0) return 0;
    post(owner, WM_COMMAND, makeWParam(static_cast<int>(tracking.chosen), 0), 0);
    return 1;
}

MenuInputFilter setMenuInputFilter(MenuInputFilter filter) { return std::exchange(g_inputFilter, std::move(filter)); }

std::vector<QWidget*> openPopupMenus()
{
    std::vector<QWidget*> out;
    if (g_tracking)
        for (PopupMenu* p : g_tracking->levels) out.push_back(p);
    return out;
}

void cancelPopupMenus()
{
    if (g_tracking) g_tracking->finish(0);
}

}  // namespace ui
