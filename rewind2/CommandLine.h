#pragma once
// Rewind2's command line: "rewind2 [-Soft [device]] [file.h264 ...]". The
// program keeps it as one text, rebuilt from its arguments the way its
// readers expect it: the program path and every argument that names a file
// (it holds a '/' or ends in "h264") in double quotes, every other word
// bare, one blank between them ("/opt/rewind2" -Soft Camera 1 "/r/a.h264").
// Any thread.

#include <string>
#include <string_view>
#include <vector>

namespace rewind2 {

std::string JoinCommandLine(int argc, const char* const* argv);

// The double-quoted parts of the text, in order, without their quotes
// (an empty pair gives an empty token); when the first quote stands after
// position 0, the text before it comes first, as it is. Text between a
// closing and the next opening quote, after the last quote, and after an
// unmatched opening quote is dropped. No quote: no token.
std::vector<std::string> SplitQuotedTokens(std::string_view text);

// True when the token's last four characters are "h264" without regard to
// case (with or without a dot before them).
bool IsRecordFileToken(std::string_view token);

// The device name that follows the first "Soft" of the command line: the
// text from the second character after it to the end. Empty without "Soft",
// when nothing follows, or when that text is "Soft".
std::string SoftDeviceName(std::string_view commandLine);

}  // namespace rewind2
