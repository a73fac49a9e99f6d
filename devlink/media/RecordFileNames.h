#pragma once
// The names the recorder gives record folders and files, as every reader of
// the record drives takes them apart. Layout of every drive root:
//   Record/<type folder>/<year-month-day>/<device>(<host>_<port>)_<channel>_<yyyy_mm_dd_hh_mm_ss>.h264
// The device part is the device name as SanitizeComponent made it a path
// component. RecordFilePath and NextSecondName make these names; the other
// functions take them apart. Times are local date-times as time_t. Safe
// from any thread.

#include <ctime>
#include <string>
#include <string_view>

namespace devlink {

// What a record file is named after: the device's name (a recorder
// channel's is its recorder's), its address and RTSP port, and the channel.
// UTF-8.
struct RecordFileSource {
    std::string_view device;
    std::string_view host;
    int port = 0;
    int channel = 0;
};

// The path, in the drive-letter form, of a record of `recordType` (a
// folder of RecordTypeFolderNames) begun at `begin`, in local time:
//   "<drive>:\Record\<type folder>\<year>-<mm>-<dd>\<device>(<host>_<port>)_<channel>_<yyyy_mm_dd_hh_mm_ss>.h264"
// Device name and host are each made one path component
// (SanitizeComponent), so neither can add a folder. A file name that would
// pass 255 bytes loses the end of the device name, then of the host, on a
// UTF-8 boundary: the name always keeps its channel, start time and
// extension, which the readers take apart. Empty when the drive is not a
// letter or the record type has no folder.
std::string RecordFilePath(char drive, int recordType, const RecordFileSource& source, std::time_t begin);

// The record file name (or path) with its start time one second later: the
// name the writer takes when a file of the name exists. False when the name
// does not end with a start time and ".h264".
bool NextSecondName(std::string_view name, std::string& next);

struct FolderDate {
    int year = 0, month = 0, day = 0;
};

// "year-month-day" in decimal, without fixed widths, each part at most 9
// digits. False when the name has another form or the numbers form no date.
bool ParseDateFolderName(std::string_view name, FolderDate& date);

// The decimal number between the first two '_' after the last ')'.
bool GetChannelFromFileName(std::string_view name, int& channel);

// The key under which a device's files are matched: the device name as the
// recorder sanitised it for the path, in ASCII lower case.
std::string DeviceMatchKey(std::string_view deviceName);
// The same key of a record file name (its part before the last '('); false
// when the name has no '('.
bool FileDeviceKey(std::string_view fileName, std::string& key);
// True when the part of the file name before its last '(' equals the device
// name as the recorder sanitised it for the path, without regard to ASCII
// case: "Cam" matches "cam(...)" but not "MyCam(...)".
bool MatchDeviceName(std::string_view fileName, std::string_view deviceName);

// The start time "yyyy_mm_dd_hh_mm_ss" just before ".h264" at the end of the
// name; false when the name has none.
bool NameStartTime(std::string_view fileName, std::time_t& begin);

// mktime of a local date-time; -1 when the numbers form no date-time.
std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second);

}  // namespace devlink
