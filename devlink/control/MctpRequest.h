#pragma once
// Builds one MCTP/1.0 request: the command line "CMD:<name> MCTP/1.0[ CS]",
// parameter lines of '@'-prefixed fields, and "END", every line ended by
// "\n". Text fields are checked so that a value from the operator or a
// device can never add a field or a line: one holding '@', CR or LF (or a
// NUL) marks the request invalid and it must not be sent.

#include <initializer_list>
#include <string>
#include <string_view>

namespace devlink {

class MctpRequest {
public:
    // withCs: the command line ends with " CS".
    MctpRequest(std::string_view command, bool withCs);

    // Appends a parameter line of integer fields; trailingAt adds the '@'
    // some commands put before the line feed. An empty list with trailingAt
    // gives the line "@".
    void AddLine(std::initializer_list<int> fields, bool trailingAt = false);
    // Appends a parameter line of one text field.
    void AddTextLine(std::string_view field);

    // False once a text field held '@', CR, LF or NUL.
    bool Valid() const { return m_valid; }

    // The request with its "END\n" line.
    std::string Text() const;

    // True when `field` can stand as one field's text.
    static bool IsSafeField(std::string_view field);

private:
    std::string m_text;
    bool m_valid = true;
};

}  // namespace devlink
