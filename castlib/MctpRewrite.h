#pragma once
// Rewrites the channel field of an MCTP/1.0 text for forwarding between a
// viewer (who names the relay's source id) and the device (which knows its
// own channel). Pure function; any thread.

#include <string>
#include <string_view>

namespace castlib {

// Copies the first line unchanged; in every following line replaces the
// field after the n-th "@" (up to the next "@") by number. A line with fewer
// than n "@" ends the result with "END\n". False, with out unspecified, when
// a replaced field has no closing "@", a line has no end of line, or the
// replaced line is the last line of the text.
bool RewriteMctpChannel(std::string_view text, int n, int number, std::string& out);

}  // namespace castlib
