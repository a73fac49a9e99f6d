/*
 * Turns the text of one pushed block into a motion report, an alarm or nothing. Parse cuts the
 * block at its first NUL and picks a parser by the command it finds, trying motion before alarm.
 * Both parsers check the line count first and start from a result of kind None, which they return
 * when the content is not usable.
 */
#include "control/CameraEventBlock.h"

#include <string>

#include "control/CLineReader.h"
#include "control/MctpBlockBuffer.h"
#include "control/MctpReply.h"
#include "devlink/devlink.h"

namespace devlink {
namespace {

constexpr int kMotionFields = 8;
constexpr int kAlarmLines = 3;

CameraEventBlock ParseMotion(const std::string& text)
{
    CameraEventBlock result;
    CLineReader reader(text.c_str());
    // Command line and end line leave 1 to 16 region lines, one for each possible region.
    const int lines = reader.CountLines();
    if (lines < CameraEventBlock::kMinMotionLines || lines > CameraEventBlock::kMaxMotionLines)
        return result;
    char line[MctpBlockBuffer::kSize];
    reader.ReadLine(line, sizeof line);  // the command line
    // Region lines: @kind@active@region@?@left@top@right@bottom
    for (int i = 0; i < lines - 2 && reader.ReadLine(line, sizeof line); ++i) {
        // "@1@1@3@0@10@20@100@80" sets mask bit 3 (0x8) and rects[3] to 10, 20, 100, 80. Lines
        // that are unreadable, inactive or out of range are skipped without spoiling the others,
        // and a repeated region keeps its last rectangle.
        int f[kMotionFields] = {};
        if (!MctpReply::ScanFields(line, kMotionFields, f) || f[1] != 1 || f[2] < 0 ||
            f[2] >= CameraEventBlock::kRegions)
            continue;
        result.mask |= 1u << f[2];
        result.rects[static_cast<size_t>(f[2])] = {f[4], f[5], f[6], f[7]};
    }
    // Set even when no line counted, so a Motion result can have mask 0.
    result.kind = CameraEventBlock::Kind::Motion;
    return result;
}

CameraEventBlock ParseAlarm(const std::string& text)
{
    CameraEventBlock result;
    CLineReader reader(text.c_str());
    if (reader.CountLines() != kAlarmLines) {
        result.kind = CameraEventBlock::Kind::Malformed;
        return result;
    }
    char line[MctpBlockBuffer::kSize];
    reader.ReadLine(line, sizeof line);
    // The second read overwrites the command line; only the parameter line matters. Fields 2 and 5
    // give EVENT_CAMERA_ALARM_2 with value 5.
    reader.ReadLine(line, sizeof line);
    int f[2] = {};
    if (!MctpReply::ScanFields(line, 2, f) || (f[0] != 2 && f[0] != 3))
        return result;
    result.kind = CameraEventBlock::Kind::Alarm;
    result.code = f[0] == 2 ? EVENT_CAMERA_ALARM_2 : EVENT_CAMERA_ALARM_3;
    result.value = f[1];
    return result;
}

}  // namespace

CameraEventBlock CameraEventBlock::Parse(std::string_view block)
{
    // Blocks are handled as NUL-terminated text.
    const std::string text(block.substr(0, block.find('\0')));
    if (text.find("CMD:MD") != std::string::npos)
        return ParseMotion(text);
    if (text.find("CMD:ALARM") != std::string::npos)
        return ParseAlarm(text);
    return {};
}

}  // namespace devlink
