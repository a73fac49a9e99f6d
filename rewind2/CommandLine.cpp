/*
 * Turns the argument list into one text and reads parts back out of it. The quotes that
 * JoinCommandLine sets are what SplitQuotedTokens cuts on, while SoftDeviceName relies on the
 * device words standing bare at the end.
 */
#include "rewind2/CommandLine.h"

#include <cctype>

namespace rewind2 {

namespace {

bool NamesFile(std::string_view arg)
{
    return arg.find('/') != std::string_view::npos || IsRecordFileToken(arg);
}

}  // namespace

std::string JoinCommandLine(int argc, const char* const* argv)
{
    std::string line;
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg = argv[i] ? argv[i] : "";
        if (i > 0)
            line += ' ';
        if (i == 0 || NamesFile(arg)) {
            line += '"';
            line += arg;
            line += '"';
        } else {
            line += arg;
        }
    }
    return line;
}

std::vector<std::string> SplitQuotedTokens(std::string_view text)
{
    std::vector<std::string> tokens;
    std::size_t open = text.find('"');
    if (open == std::string_view::npos)
        return tokens;
    if (open > 0)
        tokens.emplace_back(text.substr(0, open));
    // Each pass consumes one pair and looks for the next opening quote behind it, so "/a" -x "/b"
    // gives /a and /b.
    while (open != std::string_view::npos) {
        const std::size_t close = text.find('"', open + 1);
        if (close == std::string_view::npos)
            break;
        tokens.emplace_back(text.substr(open + 1, close - open - 1));
        open = text.find('"', close + 1);
    }
    return tokens;
}

bool IsRecordFileToken(std::string_view token)
{
    if (token.size() < 4)
        return false;
    const std::string_view tail = token.substr(token.size() - 4);
    return std::tolower(static_cast<unsigned char>(tail[0])) == 'h' && tail[1] == '2' && tail[2] == '6' &&
           tail[3] == '4';
}

std::string SoftDeviceName(std::string_view commandLine)
{
    const std::size_t soft = commandLine.find("Soft");
    // "Soft" and one separator take five characters: in "-Soft Cam" it is found at 1 and the name
    // starts at 6. The length test also keeps substr from starting past the end, which would
    // throw.
    if (soft == std::string_view::npos || soft + 5 >= commandLine.size())
        return {};
    const std::string_view name = commandLine.substr(soft + 5);
    return name == "Soft" ? std::string() : std::string(name);
}

}  // namespace rewind2
