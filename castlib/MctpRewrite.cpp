/*
 * Builds the forwarded text line by line in out, so a failure partway leaves the lines done so far
 * in it.
 */
#include "castlib/MctpRewrite.h"

namespace castlib {

bool RewriteMctpChannel(std::string_view text, int n, int number, std::string& out)
{
    out.clear();
    size_t eol = text.find('\n');
    if (eol == std::string_view::npos || n < 1)
        return false;
    out.append(text.substr(0, eol + 1));
    size_t at = eol + 1;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            return false;
        std::string_view line = text.substr(at, end - at);
        size_t field = std::string_view::npos;
        size_t from = 0;
        // With n 2 and number 9, "@a@5@x" stops at the "@" before the 5 and becomes "@a@9@x".
        for (int i = 0; i < n; ++i) {
            field = line.find('@', from);
            if (field == std::string_view::npos)
                break;
            from = field + 1;
        }
        // Whatever follows this line in the text is dropped; an empty line ends the text this way
        // too.
        if (field == std::string_view::npos) {
            out += "END\n";
            return true;
        }
        size_t close = line.find('@', field + 1);
        if (close == std::string_view::npos || end + 1 >= text.size())
            return false;
        out.append(line.substr(0, field + 1));
        out += std::to_string(number);
        out.append(line.substr(close));
        out += '\n';
        at = end + 1;
    }
    // Reached only when the text is just its first line, which is then copied without an "END".
    return true;
}

}  // namespace castlib
