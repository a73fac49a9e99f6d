/*
 * Assembles a request as text, line by line. A bad text field does not stop the building; it
 * clears m_valid, which nothing sets again, so one check of Valid() before sending covers every
 * field.
 */
#include "control/MctpRequest.h"

namespace devlink {

MctpRequest::MctpRequest(std::string_view command, bool withCs)
{
    if (!IsSafeField(command) || command.find(' ') != std::string_view::npos)
        m_valid = false;
    m_text = "CMD:";
    m_text += command;
    m_text += withCs ? " MCTP/1.0 CS\n" : " MCTP/1.0\n";
}

void MctpRequest::AddLine(std::initializer_list<int> fields, bool trailingAt)
{
    for (int field : fields) {
        m_text += '@';
        m_text += std::to_string(field);
    }
    if (trailingAt)
        m_text += '@';
    m_text += '\n';
}

void MctpRequest::AddTextLine(std::string_view field)
{
    if (!IsSafeField(field))
        m_valid = false;
    m_text += '@';
    m_text += field;
    m_text += '\n';
}

std::string MctpRequest::Text() const
{
    return m_text + "END\n";
}

bool MctpRequest::IsSafeField(std::string_view field)
{
    // The length 4 keeps the NUL in the set; without it the view would end there.
    return field.find_first_of(std::string_view("@\r\n\0", 4)) == std::string_view::npos;
}

}  // namespace devlink
