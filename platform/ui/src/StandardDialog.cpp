#include "ui/src/StandardDialog.h"

#include <QDialog>
#include <vector>

#include "ui/Terminate.h"
#include "ui/WindowRegistry.h"
#include "ui/src/ModalWaits.h"

namespace ui::detail {
namespace {
// Dialogs in their exec(), innermost last. A dialog leaves the list when its
// exec() returns or, if the owner takes it along first, when it is destroyed.
std::vector<QDialog*> g_open;  // GUI thread only

void forget(const QDialog* dialog) { std::erase(g_open, dialog); }
}  // namespace

QWidget* standardDialogParent(WindowHandle owner) { return WindowRegistry::instance().widget(owner); }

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
