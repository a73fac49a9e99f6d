/*
 * Hands out message numbers by lower-cased name from a mutex-guarded map that only grows.
 */
#include "ui/Messages.h"

#include <cctype>
#include <map>
#include <mutex>
#include <string>

namespace ui {

MsgId registerWindowMessage(std::string_view name)
{
    static std::mutex mutex;
    static std::map<std::string, MsgId> numbers;  // guarded by mutex
    std::string key(name);
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::lock_guard lock(mutex);
    if (auto it = numbers.find(key); it != numbers.end()) return it->second;
    // The map's size picks the number: the first name gets 0xC000, the second 0xC001, and nothing
    // is erased.
    const MsgId next = kRegisteredMessageFirst + static_cast<MsgId>(numbers.size());
    if (next > kRegisteredMessageLast) return 0;
    numbers.emplace(std::move(key), next);
    return next;
}

}  // namespace ui
