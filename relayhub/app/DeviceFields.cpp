/*
 * Turns device entries into host text, finds characters that a domain name must not hold, shows
 * translated refusals and loads icons at a requested size.
 */
#include "relayhub/app/DeviceFields.h"

#include <QLineEdit>

#include "lang/CLanguage2.h"
#include "store/CommonHelpers.h"
#include "toolkit/Translate.h"
#include "ui/Dialog.h"
#include "ui/MessageBox.h"

namespace relayhub {

std::string HostText(int32_t hostType, uint32_t address, const QString& domain)
{
    if (hostType == kHostAddress)
        return tarvo::store::FormatDottedQuad(address);
    return domain.trimmed().toStdString();
}

char16_t FindBadDomainChar(const QString& domain)
{
    // Trims first, as HostText does, so blanks at the ends pass: " front.example " gives 0, "a b"
    // gives the blank and "cam\r\nX: y" gives the carriage return.
    for (const QChar c : domain.trimmed())
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return c.unicode();
    return 0;
}

void ShowDeviceMessage(ui::WindowHandle owner, int stringId, char16_t shown)
{
    QString text = tr(stringId);
    if (shown)
        text.replace(QStringLiteral("%c"), QString(QChar(shown)));
    ui::messageBox(owner, text, ui::MB_OK);
}

void SelectEdit(ui::Dialog& dialog, int id)
{
    if (auto* edit = dialog.control<QLineEdit>(id)) {
        edit->setFocus(Qt::OtherFocusReason);
        edit->setSelection(0, 100);
    }
}

QImage RelayIcon(int id, QSize size)
{
    QImage picture(CLanguage2::instance()->programFolderPath() + QStringLiteral("/icons/%1.png").arg(id));
    // A missing file still yields a transparent picture of the requested size, so an image list
    // built from several ids keeps its positions.
    if (picture.isNull()) {
        picture = QImage(size, QImage::Format_ARGB32);
        picture.fill(Qt::transparent);
    }
    return picture.convertToFormat(QImage::Format_ARGB32)
        .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

ui::ImageList RelayIconList(std::initializer_list<int> ids)
{
    ui::ImageList images;
    // The initial capacity is the number of ids; image n belongs to the n-th id.
    images.create(16, 16, ui::ILC_COLOR16 | ui::ILC_MASK, static_cast<int>(ids.size()), 1);
    for (const int id : ids)
        images.add(RelayIcon(id));
    return images;
}

}  // namespace relayhub
