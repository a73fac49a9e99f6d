#pragma once
// A column that sizes, indexes or counts something, checked where a row is
// read (see profile/CheckedNumber.h).

#include "profile/CheckedNumber.h"
#include "store/Recordset.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvo::store {

// Columns of the Device table that several programs read: a channel's
// number on its device (a relay channel's is the relay's source number; the
// stream codes made of it, up to 10 x number + 9, fit 32 bits), a device's
// count of channels (a relay server holds the most).
inline constexpr profile::IntRange kChannelNumberRange{0, (INT32_MAX - 9) / 10};
inline constexpr profile::IntRange kChannelCountRange{0, 200};

// The column's value in the current record when `range` holds it; NULL gives
// `defaultValue` quietly, any other value outside the range gives it with one
// log line naming the table, the row's ID (when the SELECT has one) and the
// column.
int GetCheckedField(const Recordset& rs, const std::string& column, const profile::IntRange& range, int defaultValue,
                    std::string_view table);

}  // namespace tarvo::store
