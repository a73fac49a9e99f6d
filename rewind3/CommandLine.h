#pragma once
// The playback program's command line. The program keeps it whole, as one
// text: every argument, its own path first, in double quotes and separated
// by one blank ("prog" "arg"), the form the desktop's open command and the
// Client's start of the program give. The rules below read that text as the
// program always has.

#include <string>
#include <string_view>

namespace rewind3 {

// "\"argv[0]\" \"argv[1]\" ..." for argc arguments.
std::string JoinCommandLine(int argc, const char* const* argv);

// "Soft" anywhere in it: the program was started by the Client.
bool StartedByClient(std::string_view commandLine);

// The channel to preselect in the record query dialog: after the first
// "Soft", less one character, the device ID is the number between the first
// '=' and the first '&' and the channel the number after the first '=' that
// follows that '&' ("-Soft-ID=7&CHANNEL=3"). Without '&' both are 0.
struct PresetChannel {
    int deviceId = 0;
    int channel = 0;
};
PresetChannel ParsePresetChannel(std::string_view commandLine);

// The record file to play in the pop-up pane: when ".h264" occurs after the
// first character, the text from two characters after the first '"' at or
// after position 1 to the end, blanks and double quotes trimmed from both
// ends. Empty otherwise.
std::string PopupFilePath(std::string_view commandLine);

}  // namespace rewind3
