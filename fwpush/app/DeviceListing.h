#pragma once
// Which search replies the upgrade page lists under which device family,
// and what their rows show. Pure functions; any thread.
//
// Families: 0 "QVK48" cameras (web configuration), 1 other cameras, video
// servers and decoders (maintenance request), 2 door stations, 3 recorders
// (upload through the device library).

#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/SearchDatagrams.h"

namespace fwpush {

inline constexpr int kFamilyQvk48 = 0;
inline constexpr int kFamilyCamera = 1;
inline constexpr int kFamilyDoor = 2;
inline constexpr int kFamilyRecorder = 3;

// The address the maker's devices answer from before they are set up;
// never listed nor checked.
inline constexpr std::string_view kExcludedAddress = "192.168.0.160";

// The connection flag of the row (1 = TLS or HTTPS) when the family lists
// the reply, nothing otherwise.
std::optional<int> ClassifyReply(const tarvo::discovery::SearchReply& reply, int family);

// Whether the family's list has the two check columns (families 0 and 2).
bool HasCheckColumns(int family);
int PasswordColumn(int family);
inline constexpr int kUserColumn = 8;
inline constexpr int kUserCheckColumn = 9;
inline constexpr int kPasswordCheckColumn = 11;

// The cells of the row listing `reply` as row `number` (1-based); name
// and version are texts of `codePage`.
std::vector<QString> RowTexts(const tarvo::discovery::SearchReply& reply, int family, int number,
                              const std::string& codePage);

}  // namespace fwpush
