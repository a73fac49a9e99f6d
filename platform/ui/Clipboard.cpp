/*
 * Passes UTF-16 text to and from Qt's clipboard, after requiring the GUI thread.
 */
#include "ui/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "ui/Dispatcher.h"

namespace ui {

void setClipboardText(const std::u16string& text)
{
    Dispatcher::requireGuiThread("setClipboardText");
    // The length is given explicitly, so the text is not cut at an embedded zero unit.
    QGuiApplication::clipboard()->setText(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
}

std::optional<std::u16string> getClipboardText()
{
    Dispatcher::requireGuiThread("getClipboardText");
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasText()) return std::nullopt;
    return data->text().toStdU16String();
}

}  // namespace ui
