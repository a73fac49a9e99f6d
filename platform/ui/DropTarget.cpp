/*
 * Turns Qt drag and drop events on a window's widget into callbacks or WM_DROPFILES. Registrations
 * for one window share a single target, owned by the widget and installed as its event filter, and
 * each sets only its own fields. For each event the filter converts the position to client
 * coordinates, picks one kind of payload and accepts or refuses it; only a drop delivers anything.
 */
#include "ui/DropTarget.h"

#include <QAbstractScrollArea>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include "ui/DeviceDrag.h"
#include "ui/Dispatcher.h"
#include "ui/Messages.h"
#include "ui/WindowRegistry.h"
#include "ui/src/WindowHost.h"

namespace ui {
namespace {

std::vector<QString> localFiles(const QMimeData* mime)
{
    std::vector<QString> files;
    if (!mime || !mime->hasUrls()) return files;
    for (const QUrl& url : mime->urls()) {
        // One address that is not a local file refuses the whole set: two files and a web link
        // give an empty list, not two files.
        if (!url.isLocalFile()) return {};
        files.push_back(url.toLocalFile());
    }
    return files;
}

}  // namespace

DropTarget::DropTarget(WindowHandle window, QObject* parent) : QObject(parent), window_(window) {}

DropTarget* DropTarget::attach(WindowHandle window)
{
    QWidget* w = WindowRegistry::instance().widget(window);
    if (!w) return nullptr;
    // Looks for an earlier target, so that a second registration doesn't deliver each drop twice.
    // dynamic_cast is used because the class has no Q_OBJECT macro, which qobject_cast needs.
    for (QObject* child : w->children())
        if (auto* existing = dynamic_cast<DropTarget*>(child)) return existing;
    auto* target = new DropTarget(window, w);
    w->installEventFilter(target);
    w->setAcceptDrops(true);
    // A tree or list control takes drags on its viewport.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
        area->viewport()->installEventFilter(target);
        area->viewport()->setAcceptDrops(true);
    }
    return target;
}

DropTarget* DropTarget::registerDevices(WindowHandle window, CanDrop canDrop, OnDrop onDrop)
{
    DropTarget* t = attach(window);
    if (!t) return nullptr;
    // Registering again replaces both callbacks and leaves record path and file handling as they
    // were.
    t->canDrop_ = std::move(canDrop);
    t->onDrop_ = std::move(onDrop);
    return t;
}

DropTarget* DropTarget::registerRecordPaths(WindowHandle window, OnRecordPath onDrop)
{
    DropTarget* t = attach(window);
    if (!t) return nullptr;
    t->onRecordPath_ = std::move(onDrop);
    return t;
}

bool DropTarget::dragAcceptFiles(WindowHandle window, bool accept)
{
    DropTarget* t = attach(window);
    if (!t) return false;
    t->acceptFiles_ = accept;
    return true;
}

bool DropTarget::eventFilter(QObject* obj, QEvent* e)
{
    const QEvent::Type type = e->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
    // Drag enter and drag move events derive from QDropEvent in Qt, so one cast serves all three
    // types.
    auto* de = static_cast<QDropEvent*>(e);
    auto* widget = static_cast<QWidget*>(obj);
    QPoint local = de->position().toPoint();
    if (auto* host = dynamic_cast<WindowHost*>(widget)) local -= host->clientOrigin();
    // Viewport positions are mapped to the control's contents area, so a header above the viewport
    // counts. With the viewport at (1, 21) and the contents at (1, 1), point (5, 5) becomes (5,
    // 25).
    if (auto* area = qobject_cast<QAbstractScrollArea*>(widget->parentWidget()); area && area->viewport() == widget)
        local = widget->mapTo(area, local) - area->contentsRect().topLeft();
    const Point client{local.x(), local.y()};
    bool accept = false;
    if (const auto device = deviceIdFromMime(de->mimeData())) {
        // Without canDrop_ every position is accepted. The check runs again on the drop itself, so
        // onDrop_ is never called for a refused point.
        accept = onDrop_ && (!canDrop_ || canDrop_(*device, client));
        if (accept && type == QEvent::Drop) onDrop_(*device, client);
    } else if (const auto path = recordPathFromMime(de->mimeData())) {
        accept = static_cast<bool>(onRecordPath_);
        if (accept && type == QEvent::Drop) onRecordPath_(*path, client);
    } else if (acceptFiles_ && !de->mimeData()->hasFormat(QString::fromLatin1(kDeviceMimeType)) &&
               !de->mimeData()->hasFormat(QString::fromLatin1(kRecordPathMimeType))) {
        // Reached only when neither of the program's own formats is present, so such a drag is not
        // taken for files even if its data cannot be read.
        std::vector<QString> files = localFiles(de->mimeData());
        accept = !files.empty();
        if (accept && type == QEvent::Drop) {
            // The record lives on the stack, so a handler must copy what it wants to keep before
            // returning.
            DropFiles drop{client, std::move(files)};
            send(window_, WM_DROPFILES, reinterpret_cast<WParam>(&drop), 0);
        }
    }
    if (accept) {
        // Forcing a copy keeps the drag source from treating the drop as a move and removing its
        // originals.
        de->setDropAction(Qt::CopyAction);
        de->accept();
    } else {
        de->ignore();
    }
    // Refused drags are consumed as well, so the widget's own drop handling never sees these
    // events.
    return true;
}

}  // namespace ui
