#pragma once
// Drops on a window: devices and record file paths dragged inside this
// program (see DeviceDrag.h) go to the target's callbacks with the device
// ID or the path and the client point;
// files dragged from other programs become WM_DROPFILES (wParam: DropFiles*)
// when the window accepts files. Anything else is refused. GUI thread only.

#include <QObject>
#include <QString>
#include <functional>
#include <vector>

#include "ui/UiTypes.h"

namespace ui {

// WM_DROPFILES record: local file paths and the client point of the drop.
struct DropFiles {
    Point pt;
    std::vector<QString> files;
};

class DropTarget : public QObject {
public:
    // Whether a device may be dropped at the client point (drives the cursor).
    using CanDrop = std::function<bool(std::uint32_t deviceId, Point client)>;
    using OnDrop = std::function<void(std::uint32_t deviceId, Point client)>;
    using OnRecordPath = std::function<void(const QString& path, Point client)>;

    // Registers the window for device drops; the target lives as long as
    // the window's widget.
    static DropTarget* registerDevices(WindowHandle window, CanDrop canDrop, OnDrop onDrop);
    // Registers the window for record file paths dragged inside this
    // program; the target lives as long as the window's widget.
    static DropTarget* registerRecordPaths(WindowHandle window, OnRecordPath onDrop);
    // Lets the window take files dropped from other programs (or stops it).
    static bool dragAcceptFiles(WindowHandle window, bool accept);

protected:
    bool eventFilter(QObject* obj, QEvent* e) override;

private:
    DropTarget(WindowHandle window, QObject* parent);
    static DropTarget* attach(WindowHandle window);

    WindowHandle window_;
    CanDrop canDrop_;
    OnDrop onDrop_;
    OnRecordPath onRecordPath_;
    bool acceptFiles_ = false;
};

}  // namespace ui
