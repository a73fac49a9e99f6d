/*
 * Builds the quoted command line text and reads start parameters back out of it. Nothing is split
 * into arguments again: the parsers search the joined text for fixed marks and count characters
 * from there, so PopupFilePath depends on the exact quotes and single blanks that JoinCommandLine
 * writes.
 */
#include "rewind3/CommandLine.h"

#include <algorithm>
#include <climits>

namespace rewind3 {

namespace {

// The leading decimal number of the text as the C library's atoi reads it:
// blanks, an optional sign and the digits that follow; 0 without digits.
int LeadingNumber(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    // Stops growing at one above INT_MAX, so long digit runs can't overflow, yet INT_MIN stays
    // reachable with a minus sign.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<long long>(value * 10 + (text[i] - '0'), static_cast<long long>(INT_MAX) + 1);
    value = negative ? -value : value;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

}  // namespace

std::string JoinCommandLine(int argc, const char* const* argv)
{
    std::string line;
    for (int i = 0; i < argc; ++i) {
        if (i > 0)
            line += ' ';
        line += '"';
        line += argv[i] ? argv[i] : "";
        line += '"';
    }
    return line;
}

bool StartedByClient(std::string_view commandLine) { return commandLine.find("Soft") != std::string_view::npos; }

PresetChannel ParsePresetChannel(std::string_view commandLine)
{
    PresetChannel preset;
    const size_t soft = commandLine.find("Soft");
    if (soft == std::string_view::npos || soft + 5 > commandLine.size())
        return preset;
    // The five are the word and the character after it. Of "-Soft-ID=7&CHANNEL=3" this leaves
    // "ID=7&CHANNEL=3"; a quote that closes the argument does no harm, as LeadingNumber stops at
    // it.
    const std::string_view text = commandLine.substr(soft + 5);
    const size_t amp = text.find('&');
    if (text.empty() || amp == std::string_view::npos)
        return preset;
    const size_t eq = text.find('=');
    if (eq != std::string_view::npos && eq < amp)
        preset.deviceId = LeadingNumber(text.substr(eq + 1, amp - eq - 1));
    const std::string_view rest = text.substr(amp + 1);
    const size_t eq2 = rest.find('=');
    if (eq2 != std::string_view::npos)
        preset.channel = LeadingNumber(rest.substr(eq2 + 1));
    return preset;
}

std::string PopupFilePath(std::string_view commandLine)
{
    const size_t ext = commandLine.find(".h264");
    if (ext == std::string_view::npos || ext == 0)
        return {};
    // Starting at 1 skips the quote that opens the program's path and finds the one that closes
    // it. In "prog" "/a.h264" that is position 5, and the text from 7 on trims to /a.h264.
    const size_t quote = commandLine.find('"', 1);
    if (quote == std::string_view::npos || quote + 2 > commandLine.size())
        return {};
    std::string_view path = commandLine.substr(quote + 2);
    const auto trimmed = [](char c) { return c == ' ' || c == '"'; };
    while (!path.empty() && trimmed(path.front()))
        path.remove_prefix(1);
    while (!path.empty() && trimmed(path.back()))
        path.remove_suffix(1);
    return std::string(path);
}

}  // namespace rewind3
