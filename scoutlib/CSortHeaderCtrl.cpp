/*
 * Saves a list's column widths as bytes and sets them again, and keeps the sorted column and
 * direction beside the mark shown for them. The numbers go byte by byte, so the format does not
 * depend on the machine's byte order.
 */
#include "CSortHeaderCtrl.h"

#include <cstdint>
#include <vector>

namespace {

void AppendInt32(QByteArray& out, std::int32_t value)
{
    const auto v = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
        out.append(static_cast<char>((v >> shift) & 0xFF));
}

std::int32_t Int32At(const QByteArray& in, qsizetype at)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= std::uint32_t(static_cast<unsigned char>(in[at + i])) << (8 * i);
    return static_cast<std::int32_t>(v);
}

}  // namespace

void CSortHeaderCtrl::SetSortImage(int column, bool ascending)
{
    m_sortColumn = column;
    m_ascending = ascending ? 1 : 0;
    m_list.setSortMark(column, ascending);
}

QByteArray CSortHeaderCtrl::SaveState() const
{
    QByteArray state;
    const int count = m_list.getColumnCount();
    AppendInt32(state, count);
    for (int c = 0; c < count; ++c)
        AppendInt32(state, m_list.getColumnWidth(c));
    return state;
}

bool CSortHeaderCtrl::LoadState(const QByteArray& state)
{
    const int count = m_list.getColumnCount();
    // The size test comes first because Int32At reads without a bounds check; two columns need 4 +
    // 4 * 2 = 12 bytes.
    if (state.size() < 4 || Int32At(state, 0) != count || state.size() != 4 + 4 * qsizetype(count))
        return false;
    // Widths are collected and checked before the first is set, so a bad one at the end leaves the
    // list untouched.
    std::vector<int> widths;
    for (int c = 0; c < count; ++c) {
        const std::int32_t width = Int32At(state, 4 + 4 * qsizetype(c));
        if (width < 0 || width > kMaxWidth)
            return false;
        widths.push_back(width);
    }
    for (int c = 0; c < count; ++c)
        m_list.setColumnWidth(c, widths[std::size_t(c)]);
    return true;
}
