#pragma once
// What Relayhub's device dialogs share: the host text of an address or a
// domain name, the character checks of names, credentials and domain
// names, their refusals, and the pictures of the device trees.
// GUI thread only.

#include <QImage>
#include <QString>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "ui/UiTypes.h"
#include "ui/controls/ImageList.h"

namespace ui {
class Dialog;
}

namespace relayhub {

enum HostType : int32_t { kHostAddress = 1,
                          kHostDomain = 2 };

// The host of a device: the dotted address (first number from the high
// byte) in address mode, else the domain name without blanks around it.
std::string HostText(int32_t hostType, uint32_t address, const QString& domain);

// The first character of a domain name that would break the addresses it
// is put into (a blank or a control character); 0 when there is none.
char16_t FindBadDomainChar(const QString& domain);

// Shows the translated string as a plain message box; "%c" in it becomes
// `shown` when one is given.
void ShowDeviceMessage(ui::WindowHandle owner, int stringId, char16_t shown = 0);
// Focuses an edit of the dialog and selects its first 100 characters.
void SelectEdit(ui::Dialog& dialog, int id);

// A picture of the program's icons (icons/<id>.png of its folder) at the
// size given; a blank picture when the file is missing.
QImage RelayIcon(int id, QSize size = QSize(16, 16));
// An image list of 16 x 16 pictures of the icons, in the order given.
ui::ImageList RelayIconList(std::initializer_list<int> ids);

}  // namespace relayhub
