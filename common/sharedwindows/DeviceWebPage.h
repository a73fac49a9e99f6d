#pragma once
// A device's own web page, opened in the desktop's default browser while
// the remote configuration page is visible (message 0x467).
//
// The address is "http://host:port", or https for a device marked for it
// (Field37): a recorder by its own mark, a channel of a recorder by its
// recorder's mark and host with the HTTP port it reports, any other device
// by its own mark, host and HTTP port. The host comes from a device row,
// which a search result or an imported configuration may have filled: only
// a dotted IPv4 address or a DNS name (letters, digits and hyphens in dot-
// separated labels) is taken, and the address is built as a URL, never as
// text, so that nothing in a host name can change what is opened.

#include <QUrl>

namespace devicemodel {
class CIDevice;
}  // namespace devicemodel

namespace sharedwindows {

// The device's web address; invalid (nothing to open) when the host is
// empty or neither an IPv4 address nor a DNS name, or the port is outside
// 1 to 65535.
QUrl DeviceWebPageUrl(const devicemodel::CIDevice& device);
// True for a dotted IPv4 address or a DNS name of at most 253 characters.
bool IsWebHost(const QString& host);
// Hands the device's address to the desktop (ui::shellOpen); false when
// there was nothing to open or the desktop refused it.
bool OpenDeviceWebPage(const devicemodel::CIDevice& device);

}  // namespace sharedwindows
