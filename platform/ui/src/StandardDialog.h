#pragma once
// Qt's standard dialogs (message box, file and colour dialogs) run modally
// over an owner window, as its Qt child. The owner may be destroyed while one
// waits (the window manager closes it, the program ends, a timer or a
// worker's message destroys it): the layer then answers the dialog as Esc
// would and takes it out of the owner's tree (releaseRunningDialogs). The
// dialog lives on the heap all the same, and a run whose dialog was deleted
// meanwhile counts as cancelled. GUI thread only.

#include <QPointer>
#include <optional>
#include <utility>

#include "ui/UiTypes.h"

class QDialog;
class QWidget;

namespace ui::detail {

// The Qt parent of a standard dialog over `owner`. Without an owner: the
// program's innermost modal dialog, else its active window, else its main
// window, whichever is shown first; null when none is.
QWidget* standardDialogParent(WindowHandle owner);

// Runs dialog.exec() and returns its result; nothing when the dialog was
// destroyed meanwhile, or was not shown because the program is being ended.
// While it runs, the dialog is one of the open ones that
// closeStandardDialogs() answers.
std::optional<int> execStandardDialog(QDialog& dialog);

// A standard dialog built on the heap over its owner window, deleted with
// this object unless the owner took it along first.
template <class D>
class StandardDialog {
public:
    template <class... Args>
    explicit StandardDialog(WindowHandle owner, Args&&... args)
        : dialog_(new D(standardDialogParent(owner), std::forward<Args>(args)...)) {}
    ~StandardDialog() { delete dialog_.data(); }
    StandardDialog(const StandardDialog&) = delete;
    StandardDialog& operator=(const StandardDialog&) = delete;

    // Valid until exec(), and after it only when exec() gave a result.
    D* operator->() const { return dialog_.data(); }
    std::optional<int> exec() { return execStandardDialog(*dialog_); }

private:
    QPointer<D> dialog_;
};

}  // namespace ui::detail
