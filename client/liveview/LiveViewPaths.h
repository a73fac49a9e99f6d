#pragma once
// The Windows path forms of snapshots, built from the device's name (record
// files are named by devicemodel::BuildRecordFileName). Outside names (a
// search result can name a device anything) are sanitised component by
// component, and a path that would leave the snapshot folder is refused
// with an empty text.

#include <QDateTime>
#include <QString>
#include <string>

namespace devicemodel {
class CIDevice;
}  // namespace devicemodel

namespace client {

// "<picPath>\<date>\<name>_<time>_<tick>.jpg", one separator after the
// snapshot folder whether or not it ends with one.
std::u16string SnapshotFileName(const devicemodel::CIDevice& device, const std::u16string& picPath, const QDateTime& now);
// "<picPath>\<date>\": the folder of that day's snapshots.
std::u16string SnapshotDayFolder(const std::u16string& picPath, const QDate& day);
// The local folder of a Windows path form, for the shell (empty when it
// maps nowhere).
QString LocalFolder(const std::u16string& windowsPath);

}  // namespace client
