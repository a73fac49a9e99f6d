/*
 * Lists the visible top-level windows as JSON objects and sets each text's needed pixels against
 * those it has. For each window, one vector of notes is filled from two sides: controlTexts()
 * measures the controls from outside, then a grab makes the window paint, so that noteDrawnText()
 * and auditShortenedText() can add what drawing code reports. These two reach the vector through
 * file-wide state that auditWindows() sets just around the grab, while an event filter keeps track
 * of the widget being painted. The notes become JSON lines only after the grab.
 */
#include "ui/WindowAudit.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTreeWidget>
#include <QWindow>
#include <csignal>
#include <algorithm>
#include <vector>

#include "ui/TextFit.h"
#include "ui/WindowRegistry.h"
#include "ui/src/SignalWork.h"

namespace ui {
namespace {

struct Note {
    QString text;
    QString where;
    int need = 0;
    int have = 0;
    QRect rect;  // global
};

// GUI thread only: set while auditWindows() paints one top-level window.
bool g_painting = false;
// Guarded, so it turns null if the widget dies and the hooks then note nothing.
QPointer<QWidget> g_paintTarget;  // the widget whose paint event runs
std::vector<Note>* g_notes = nullptr;
int g_walks = 0;

// Tells which widget each paint event of the audit's pictures is for.
class PaintTargetFilter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            if (auto* w = qobject_cast<QWidget*>(watched)) g_paintTarget = w;
        // False lets the event go on to its widget; true would swallow the paint, and the texts
        // drawn in it would be missed.
        return false;
    }
};

QJsonArray toArray(const QRect& r) { return QJsonArray{r.x(), r.y(), r.width(), r.height()}; }

QRect globalRect(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

// The name is the registry's class name, else the object name, else Qt's class name. The id comes
// from the registry, or from the ctrlId property when that gives 0. Class "Static" with id 12
// becomes "Static (12)"; an id of 0 is left out.
QString describe(const QWidget* w)
{
    // The cells of a list or tree, painted on its viewport.
    if (auto* area = qobject_cast<const QAbstractScrollArea*>(w->parentWidget()); area && area->viewport() == w)
        return describe(area) + QStringLiteral(" cell");
    const WindowRegistry& reg = WindowRegistry::instance();
    QString name;
    int id = 0;
    if (const WindowHandle h = reg.fromWidget(w); h != WindowHandle::None) {
        name = reg.className(h);
        id = reg.ctrlId(h);
    }
    if (name.isEmpty())
        name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
    if (id == 0 && w->property("ctrlId").isValid()) id = w->property("ctrlId").toInt();
    return id != 0 ? QStringLiteral("%1 (%2)").arg(name).arg(id) : name;
}

QString kindOf(const QWidget* top)
{
    switch (top->windowType()) {
    case Qt::Popup: return QStringLiteral("popup");
    case Qt::ToolTip:
    case Qt::SplashScreen: return QStringLiteral("tool");
    case Qt::Tool: return top->windowFlags() & Qt::FramelessWindowHint ? QStringLiteral("tool") : QStringLiteral("dialog");
    case Qt::Dialog:
    case Qt::Sheet: return QStringLiteral("dialog");
    default: return top->windowFlags() & Qt::FramelessWindowHint ? QStringLiteral("tool") : QStringLiteral("frame");
    }
}

QString stateOf(const QWidget* top)
{
    // Qt can hold several of these states at once, so the order decides: a maximized window that
    // is minimized reports "minimized".
    if (top->isMinimized()) return QStringLiteral("minimized");
    if (top->isFullScreen()) return QStringLiteral("fullscreen");
    if (top->isMaximized()) return QStringLiteral("maximized");
    return QStringLiteral("normal");
}

// The window manager draws the caption of a window it frames.
bool hasCaption(const QWidget* top)
{
    // kindOf() also calls a frameless Qt::Dialog a dialog, so the flag has to be tested again
    // here.
    const QString kind = kindOf(top);
    return (kind == QLatin1String("frame") || kind == QLatin1String("dialog")) &&
           !(top->windowFlags() & Qt::FramelessWindowHint);
}

void add(std::vector<Note>& out, const QWidget* w, const QString& text, int need, int have, const QRect& rect)
{
    if (text.trimmed().isEmpty()) return;
    out.push_back(Note{text, describe(w), need, have, rect});
}

// The texts a control shows of its own, measured as the dialogs are fitted
// (along the line; a label that wraps down its height).
void controlTexts(const QWidget* w, std::vector<Note>& out)
{
    const QRect rect = globalRect(w);
    // What is lacking is added to the size the widget has: a push button 80 wide that lacks 15 is
    // noted with need 95 and have 80.
    const int lack = textOverflow(w);
    if (auto* l = qobject_cast<const QLabel*>(w)) {
        if (l->textFormat() == Qt::RichText || l->text().isEmpty()) return;
        if (l->wordWrap()) add(out, w, l->text(), w->height() + lack, w->height(), rect);
        else add(out, w, l->text(), std::max(w->width(), l->sizeHint().width()), w->width(), rect);
    } else if (qobject_cast<const QPushButton*>(w)) {
        add(out, w, static_cast<const QPushButton*>(w)->text(), w->width() + lack, w->width(), rect);
    } else if (auto* b = qobject_cast<const QAbstractButton*>(w)) {
        // Push buttons derive from QAbstractButton too and must be caught above. Here the larger
        // of width and size hint counts, so need is not below have even when there is room to
        // spare.
        add(out, w, b->text(), std::max(w->width(), b->sizeHint().width()), w->width(), rect);
    } else if (auto* g = qobject_cast<const QGroupBox*>(w)) {
        add(out, w, g->title(), w->width() + lack, w->width(), rect);
    } else if (auto* c = qobject_cast<const QComboBox*>(w)) {
        // The chosen item, in the box's text field; the open list is as
        // wide as its items.
        QStyleOptionComboBox option;
        // initFrom() copies only what every widget has, such as rectangle, state and font; whether
        // the box is editable must be set by hand before the style works out the field.
        option.initFrom(c);
        option.editable = c->isEditable();
        const QRect field = c->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, c);
        add(out, w, c->currentText(), c->fontMetrics().horizontalAdvance(c->currentText()) + 4, field.width(), rect);
    } else if (auto* t = qobject_cast<const QTabBar*>(w)) {
        const int padding = t->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, t);
        for (int i = 0; i < t->count(); ++i) {
            const QRect tab = t->tabRect(i);
            // With this flag the & that marks a shortcut key is not counted, as it is not drawn.
            const int text = t->fontMetrics().size(Qt::TextShowMnemonic, t->tabText(i)).width();
            out.push_back(Note{t->tabText(i), describe(w) + QStringLiteral(" tab"), text + padding, tab.width(),
                               QRect(t->mapToGlobal(tab.topLeft()), tab.size())});
        }
    } else if (auto* h = qobject_cast<const QHeaderView*>(w)) {
        auto* tree = qobject_cast<const QTreeWidget*>(h->parentWidget());
        if (!tree || !tree->headerItem()) return;
        const int margin = h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
        for (int i = 0; i < h->count(); ++i) {
            // A column without width shows no text and would otherwise be noted as cut off.
            if (h->isSectionHidden(i) || h->sectionSize(i) == 0) continue;
            const QString text = tree->headerItem()->text(i);
            const QRect section(h->sectionViewportPosition(i), 0, h->sectionSize(i), h->height());
            // The margin counts on both sides: a text of 50 with a margin of 4 needs 58.
            add(out, w, text, h->fontMetrics().horizontalAdvance(text) + 2 * margin, section.width(),
                QRect(h->viewport()->mapToGlobal(section.topLeft()), section.size()));
        }
    }
}

void writeLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::Append)) return;
    // The compact form has no line breaks, so each object stays on one line.
    for (const QJsonObject& line : auditWindows()) file.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
}

void startAudit()
{
    const QString path = qEnvironmentVariable("TARVO_WINDOW_AUDIT");
    if (path.isEmpty()) return;
    detail::runOnSignal(SIGUSR1, [path] { writeLines(path); });
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(startAudit)

namespace detail {

bool auditPainting() { return g_painting; }

// The text is put down to the widget whose paint event came last, since a painter working on a
// memory picture cannot tell which widget it is for.
void noteDrawnText(const QPainter* painter, const QString& whole, const QRect& box, int need, int have)
{
    QWidget* target = g_paintTarget;
    if (!g_painting || !g_notes || !target || whole.trimmed().isEmpty()) return;
    // A picture the window draws into first (a memory context) has no
    // place on the screen of its own: the window's place stands for it.
    const bool onWidget = painter && painter->device() && painter->device()->devType() == QInternal::Widget;
    // The box's corner goes through the painter's transform into the widget and from there to the
    // screen: under a shift of (10, 20), a box at (5, 5) lies at (15, 25) in the widget. The size
    // is the box's own.
    const QRect rect = onWidget ? QRect(target->mapToGlobal(painter->worldTransform().mapRect(box).topLeft()), box.size())
                                : globalRect(target);
    g_notes->push_back(Note{whole, describe(target), need, have, rect});
}

}  // namespace detail

void auditShortenedText(const QString& whole, int need, int have)
{
    if (QWidget* target = g_paintTarget; g_painting && g_notes && target)
        g_notes->push_back(Note{whole, describe(target) + QStringLiteral(" shortened"), need, have, globalRect(target)});
}

QList<QJsonObject> auditWindows()
{
    QList<QJsonObject> out;
    QJsonArray screens;
    for (const QScreen* s : QGuiApplication::screens())
        screens.append(QJsonObject{{"geometry", toArray(s->geometry())}, {"workArea", toArray(s->availableGeometry())}});
    const QScreen* primary = QGuiApplication::primaryScreen();
    const int walk = ++g_walks;
    QJsonObject head{{"walk", walk}, {"scale", primary ? primary->devicePixelRatio() : 1.0}, {"screens", screens}};
    // Qt gives the keys to its focus window: a hidden one takes them all.
    if (const QWindow* focus = QGuiApplication::focusWindow(); focus && !focus->isVisible()) {
        // The window's own object name stands unless a top-level widget owns the window and can be
        // described.
        QString name = focus->objectName();
        for (const QWidget* top : QApplication::topLevelWidgets())
            if (top->windowHandle() == focus) name = describe(top);
        head.insert(QStringLiteral("hiddenFocus"), name);
    }
    out << head;

    PaintTargetFilter filter;
    // Installed on the application, the filter sees the paint events of all widgets, child widgets
    // included.
    qApp->installEventFilter(&filter);
    int id = 0;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        ++id;
        // The id counts from 1 within this walk and may mean another window in the next. "screen"
        // is an index into the head line's "screens", or -1 when the window's screen is not among
        // them.
        out << QJsonObject{{"window", id},
                           {"xid", static_cast<double>(top->winId())},
                           {"title", top->windowTitle()},
                           {"class", describe(top)},
                           {"kind", kindOf(top)},
                           {"state", stateOf(top)},
                           {"frame", toArray(top->frameGeometry())},
                           {"geometry", toArray(top->geometry())},
                           {"screen", static_cast<int>(QGuiApplication::screens().indexOf(top->screen()))},
                           {"exposed", top->windowHandle() && top->windowHandle()->isExposed()}};
        std::vector<Note> notes;
        if (hasCaption(top) && !top->windowTitle().isEmpty()) {
            // The window manager draws the caption itself, so the bold application font gives only
            // an estimate of its width.
            QFont font = QApplication::font();
            font.setBold(true);
            notes.push_back(Note{top->windowTitle(), QStringLiteral("caption"),
                                 QFontMetrics(font).horizontalAdvance(top->windowTitle()) + kCaptionChrome,
                                 top->frameGeometry().width(), top->frameGeometry()});
        }
        // findChildren() also goes down into dialogs owned by this window. They are top-level
        // windows with a turn of their own, so their widgets are left out here.
        for (const QWidget* w : top->findChildren<QWidget*>())
            if (w->isVisible() && !w->isWindow() && w->window() == top) controlTexts(w, notes);
        // What the windows draw themselves, noted while they paint.
        g_notes = &notes;
        g_painting = true;
        (void)top->grab();
        // The grab has painted everything by the time it returns. The vector dies at the end of
        // this pass, so the pointer to it is dropped, and the next window starts without a paint
        // target.
        g_painting = false;
        g_notes = nullptr;
        g_paintTarget = nullptr;
        for (const Note& n : notes)
            out << QJsonObject{{"text", n.text}, {"window", id}, {"where", n.where}, {"need", n.need}, {"have", n.have}, {"rect", toArray(n.rect)}};
    }
    qApp->removeEventFilter(&filter);
    // Carries the same number as the head line, so a reader of the file can tell that this walk is
    // complete.
    out << QJsonObject{{"done", walk}};
    return out;
}

}  // namespace ui
