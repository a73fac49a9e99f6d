#include "ui/src/StandardDialog.h"

#include <QApplication>
#include <QDialog>
#include <vector>

#include "ui/Terminate.h"
#include "ui/WindowRegistry.h"
#include "ui/Wnd.h"
#include "ui/src/ModalWaits.h"

namespace ui::detail {
namespace {
// Dialogs in their exec(), innermost last. A dialog leaves the list when its
// exec() returns or, if the owner takes it along first, when it is destroyed.
std::vector<QDialog*> g_open;  // GUI thread only

void forget(const QDialog* dialog) { std::erase(g_open, dialog); }
}  // namespace

QWidget* standardDialogParent(WindowHandle owner)
{
    if (owner != WindowHandle::None) return WindowRegistry::instance().widget(owner);
    // Without an owner the dialog goes over the window the operator works
    // in: a window manager stacks a window that names no owner below a
    // top-most one, where a modal box would wait unseen with every other
    // window of the program shut off from input.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible()) return modal;
    if (QWidget* active = QApplication::activeWindow(); active && active->isVisible()) return active;
    QWidget* main = WindowRegistry::instance().widget(getMainWnd());
    return main && main->isVisible() ? main : nullptr;
}

std::optional<int> execStandardDialog(QDialog& dialog)
{
    if (terminating()) return std::nullopt;
    const QPointer<QDialog> alive(&dialog);
    g_open.push_back(&dialog);
    QObject::connect(&dialog, &QObject::destroyed, [d = &dialog] { forget(d); });
    const int result = dialog.exec();
    if (!alive) return std::nullopt;
    forget(&dialog);
    return result;
}

namespace {
// Ends the dialogs' exec() loops, innermost (last) first, as Esc would.
void answerAsEscape(const std::vector<QPointer<QDialog>>& dialogs)
{
    for (auto it = dialogs.rbegin(); it != dialogs.rend(); ++it)
        if (*it) (*it)->done(-1);
}
}  // namespace

void closeStandardDialogs() { answerAsEscape({g_open.begin(), g_open.end()}); }

void releaseRunningDialogs(QWidget& tree)
{
    std::vector<QPointer<QDialog>> running;
    for (QDialog* dialog : tree.findChildren<QDialog*>())
        if (dialog->isVisible() && dialog->isModal()) running.emplace_back(dialog);
    answerAsEscape(running);
    for (const QPointer<QDialog>& dialog : running)
        if (dialog) dialog->setParent(nullptr, dialog->windowFlags());
}

int standardDialogsOpen() { return static_cast<int>(g_open.size()); }

}  // namespace ui::detail
