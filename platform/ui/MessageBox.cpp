#include "ui/MessageBox.h"

#include <QApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSpacerItem>
#include <vector>

#include "ui/Codes.h"
#include "ui/Terminate.h"
#include "ui/TextFit.h"
#include "ui/Wnd.h"
#include "ui/src/StandardDialog.h"

namespace ui {
namespace {
MessageBoxHook g_hook;  // GUI thread only
QString g_title;        // GUI thread only

// A box is at least as wide as its caption needs: a strip across its
// layout (the box sizes itself to its layout's least width).
void keepCaptionWhole(QLayout* layout, const QString& caption)
{
    auto* grid = qobject_cast<QGridLayout*>(layout);
    if (!grid) return;
    QFont font = QApplication::font();
    font.setBold(true);
    const QMargins margins = grid->contentsMargins();
    const int width = QFontMetrics(font).horizontalAdvance(caption) + kCaptionChrome - margins.left() -
                      margins.right();
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

// The answer of Esc or the window's close button.
int EscapeAnswer(unsigned type)
{
    switch (type & MB_TYPEMASK) {
    case MB_OK: return IDOK;
    case MB_YESNO: return IDNO;
    default: return IDCANCEL;
    }
}
}  // namespace

bool someoneCanAnswer()
{
    return !terminating() && (g_hook || QGuiApplication::platformName() != QLatin1String("offscreen"));
}

MessageBoxHook setMessageBoxHook(MessageBoxHook hook) { return std::exchange(g_hook, std::move(hook)); }

QString appTitle() { return g_title; }

void setAppTitle(const QString& title) { g_title = title; }

int messageBox(WindowHandle owner, const QString& text, unsigned type)
{
    return messageBox(owner, text, appTitle(), type);
}

int messageBox(WindowHandle owner, const QString& text, const QString& caption, unsigned type)
{
    cancelCaptureForModal();
    const QString title = caption.isEmpty() ? appTitle() : caption;
    if (g_hook) return g_hook(MessageBoxRequest{owner, text, title, type});
    detail::StandardDialog<QMessageBox> box(owner);
    box->setWindowTitle(title);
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
    keepCaptionWhole(box->layout(), title);  // last: the icon and the buttons lay the box out anew
    // A box that went with its owner, or was never shown, is answered as Esc answers it.
    if (const std::optional<int> pressed = box.exec()) {
        for (const Choice& c : choices)
            if (*pressed == c.button) return c.id;
    }
    return EscapeAnswer(type);
}

}  // namespace ui
