#include "ui/controls/Edit.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>

#include "src/ControlAdapter.h"

namespace ui {

void Edit::setWindowText(const QString& text) const {
    if (QWidget* w = widget()) setControlText(w, text);  // the edit's signal sends EN_CHANGE
}

QString Edit::getWindowText() const {
    QWidget* w = widget();
    return w ? controlText(w) : QString();
}

void Edit::limitText(int maxChars) const {
    if (auto* e = as<QLineEdit>()) e->setMaxLength(maxChars > 0 ? maxChars : 32767);
}

void Edit::setSel(int start, int end) const {
    if (auto* e = as<QLineEdit>()) {
        const int len = static_cast<int>(e->text().size());
        const int to = end < 0 || end > len ? len : end;
        const int from = std::clamp(start, 0, len);
        e->setSelection(from, to - from);
    } else if (auto* p = as<QPlainTextEdit>()) {
        QTextCursor c = p->textCursor();
        const int len = static_cast<int>(p->toPlainText().size());
        c.setPosition(std::clamp(start, 0, len));
        c.setPosition(end < 0 || end > len ? len : end, QTextCursor::KeepAnchor);
        p->setTextCursor(c);
    }
}

void Edit::replaceSel(const QString& text) const {
    if (auto* e = as<QLineEdit>()) e->insert(text);
    else if (auto* p = as<QPlainTextEdit>()) p->insertPlainText(text);
}

void Edit::setReadOnly(bool readOnly) const {
    if (auto* e = as<QLineEdit>()) e->setReadOnly(readOnly);
    else if (auto* p = as<QPlainTextEdit>()) p->setReadOnly(readOnly);
}

void Edit::scrollCaret() const {
    if (auto* p = as<QPlainTextEdit>()) p->ensureCursorVisible();
}

}  // namespace ui
