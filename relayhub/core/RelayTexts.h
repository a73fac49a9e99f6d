#pragma once
// Texts of Relayhub's string table that the engine side shows or stores
// (log rows, type names, refusals). The program installs the translation
// library's lookup at start; until then, and for an ID it does not know,
// the string table's Chinese text is given. Any thread.

#include <functional>
#include <string>

namespace relayhub {

// The text of a string ID in the current language (UTF-8).
std::string RelayText(int id);

// Replaces the lookup; an empty function restores the built-in table. Set
// before the engine's threads start.
void SetRelayTextSource(std::function<std::string(int)> source);

}  // namespace relayhub
