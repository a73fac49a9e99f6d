#pragma once
// The Windows path forms of manual records and snapshots, built from the
// device's name and address. Outside names (a search result can name a
// device anything) are sanitised component by component, and a path that
// would leave its root (the record drive, the snapshot folder) is refused
// with an empty text.

#include <QDateTime>
#include <QString>
#include <string>

namespace devicemodel {
class CIDevice;
}  // namespace devicemodel

namespace client {

// "X:\Record\<type>\<date>\<name>(<host>_<port>)_<channel>_<time>.h264";
// the name of a channel is its parent's.
std::u16string RecordFileName(const devicemodel::CIDevice& device, char driveLetter, int recordType, const QDateTime& now);
// "<picPath>\<date>\<name>_<time>_<tick>.jpg", one separator after the
// snapshot folder whether or not it ends with one.
std::u16string SnapshotFileName(const devicemodel::CIDevice& device, const std::u16string& picPath, const QDateTime& now);
// "<picPath>\<date>\": the folder of that day's snapshots.
std::u16string SnapshotDayFolder(const std::u16string& picPath, const QDate& day);
// The local folder of a Windows path form, for the shell (empty when it
// maps nowhere).
QString LocalFolder(const std::u16string& windowsPath);

}  // namespace client
