/*
 * Gives single-line QLineEdit and multi-line QPlainTextEdit one set of calls, most of which try
 * the first type and then the second. limitText acts on line edits only and scrollCaret on
 * multi-line ones only. createEditWindow builds one of the two from the style bits and hands it to
 * adoptControl.
 */
#include "ui/controls/Edit.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>

#include "ui/Codes.h"
#include "ui/src/ControlAdapter.h"
#include "ui/src/WindowHost.h"

namespace ui {

void Edit::setWindowText(const QString& text) const
{
    if (QWidget* w = widget()) setControlText(w, text);  // the edit's signal sends EN_CHANGE
}

QString Edit::getWindowText() const
{
    QWidget* w = widget();
    return w ? controlText(w) : QString();
}

void Edit::limitText(int maxChars) const
{
    // Zero or less goes back to QLineEdit's default limit. Text already longer than the new limit
    // is cut.
    if (auto* e = as<QLineEdit>()) e->setMaxLength(maxChars > 0 ? maxChars : 32767);
}

void Edit::setSel(int start, int end) const
{
    if (auto* e = as<QLineEdit>()) {
        const int len = static_cast<int>(e->text().size());
        // A negative or too large end means the end of the text: with 5 characters, (0, -1)
        // selects all and (2, 9) selects 3 from position 2.
        const int to = end < 0 || end > len ? len : end;
        const int from = std::clamp(start, 0, len);
        e->setSelection(from, to - from);
    } else if (auto* p = as<QPlainTextEdit>()) {
        QTextCursor c = p->textCursor();
        const int len = static_cast<int>(p->toPlainText().size());
        // The first call moves anchor and caret together, the second only the caret. The cursor is
        // a copy, so it takes effect through setTextCursor.
        c.setPosition(std::clamp(start, 0, len));
        c.setPosition(end < 0 || end > len ? len : end, QTextCursor::KeepAnchor);
        p->setTextCursor(c);
    }
}

void Edit::replaceSel(const QString& text) const
{
    if (auto* e = as<QLineEdit>()) e->insert(text);
    else if (auto* p = as<QPlainTextEdit>()) p->insertPlainText(text);
}

void Edit::setReadOnly(bool readOnly) const
{
    if (auto* e = as<QLineEdit>()) e->setReadOnly(readOnly);
    else if (auto* p = as<QPlainTextEdit>()) p->setReadOnly(readOnly);
}

void Edit::scrollCaret() const
{
    if (auto* p = as<QPlainTextEdit>()) p->ensureCursorVisible();
}

void Edit::setOwnFrame(int width) const
{
    if (auto* e = as<QLineEdit>()) e->setFrame(false);
    else if (auto* p = as<QPlainTextEdit>()) p->setFrameShape(QFrame::NoFrame);
    else return;
    // Reached only after a cast succeeded, so widget() isn't null here.
    widget()->setContentsMargins(width, width, width, width);
}

WindowHandle createEditWindow(const QString& text, std::uint32_t style, const Rect& rect, WindowHandle parent, int id)
{
    auto* host = dynamic_cast<WindowHost*>(WindowRegistry::instance().widget(parent));
    if (!host) return WindowHandle::None;
    QWidget* edit = nullptr;
    if (style & ES_MULTILINE) {
        auto* p = new QPlainTextEdit(text, host);
        p->setReadOnly(style & ES_READONLY);
        edit = p;
    } else {
        auto* e = new QLineEdit(text, host);
        e->setReadOnly(style & ES_READONLY);
        if (style & ES_PASSWORD) e->setEchoMode(QLineEdit::Password);
        edit = e;
    }
    // rect is in the parent's client coordinates, but Qt places the child relative to the whole
    // host: top 10 with a client origin at y 20 gives 30.
    edit->setGeometry(QRect(QPoint(rect.left, rect.top) + host->clientOrigin(), QSize(rect.width(), rect.height())));
    edit->setEnabled(!(style & WS_DISABLED));
    edit->setVisible(style & WS_VISIBLE);
    return adoptControl(edit, parent, id);
}

}  // namespace ui
