#include "ui/MessageBox.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <vector>

#include "ui/Codes.h"
#include "ui/Terminate.h"
#include "src/StandardDialog.h"
#include "ui/Wnd.h"

namespace ui {
namespace {
MessageBoxHook g_hook;  // GUI thread only
QString g_title;        // GUI thread only

// The answer of Esc or the window's close button.
int EscapeAnswer(unsigned type) {
    switch (type & MB_TYPEMASK) {
    case MB_OK: return IDOK;
    case MB_YESNO: return IDNO;
    default: return IDCANCEL;
    }
}
}  // namespace

bool someoneCanAnswer() {
    return !terminating() && (g_hook || QGuiApplication::platformName() != QLatin1String("offscreen"));
}

MessageBoxHook setMessageBoxHook(MessageBoxHook hook) { return std::exchange(g_hook, std::move(hook)); }

QString appTitle() { return g_title; }

void setAppTitle(const QString& title) { g_title = title; }

int messageBox(WindowHandle owner, const QString& text, unsigned type) {
    return messageBox(owner, text, appTitle(), type);
}

int messageBox(WindowHandle owner, const QString& text, const QString& caption, unsigned type) {
    cancelCaptureForModal();
    if (g_hook) return g_hook(MessageBoxRequest{owner, text, caption, type});
    detail::StandardDialog<QMessageBox> box(owner);
    box->setWindowTitle(caption);
    box->setText(text);
    switch (type & 0xF0) {
    case MB_ICONERROR: box->setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box->setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box->setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box->setIcon(QMessageBox::Information); break;
    default: break;
    }
    struct Choice {
        QMessageBox::StandardButton button;
        int id;
    };
    std::vector<Choice> choices;
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: choices = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}; break;
    case MB_YESNO: choices = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}; break;
    case MB_YESNOCANCEL:
        choices = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    default: choices = {{QMessageBox::Ok, IDOK}}; break;
    }
    QMessageBox::StandardButtons buttons;
    for (const Choice& c : choices) buttons |= c.button;
    box->setStandardButtons(buttons);
    // A box that went with its owner, or was never shown, is answered as Esc answers it.
    if (const std::optional<int> pressed = box.exec()) {
        for (const Choice& c : choices)
            if (*pressed == c.button) return c.id;
    }
    return EscapeAnswer(type);
}

}  // namespace ui
