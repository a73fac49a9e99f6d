#pragma once
// The logged-in operator's credentials as the query callback checks relay
// clients against them: an HMAC-SHA256, under a key drawn at random for
// this process, of the user name and the password. No clear password is
// kept; the check takes the same time wherever the texts differ. Any
// thread.

#include <array>
#include <cstdint>
#include <mutex>
#include <string_view>

namespace relayhub {

class RelayCredentials {
public:
    RelayCredentials();
    // Called at each login.
    void SetOperator(std::string_view user, std::string_view password);
    // The relay client's decoded AUTH text "user:password" (split at the
    // first ':'; without one the user name is empty and the whole text is
    // the password) matches the operator's. False before any login.
    bool Matches(std::string_view authText) const;

private:
    using Mac = std::array<uint8_t, 32>;
    Mac Digest(std::string_view user, std::string_view password) const;

    std::array<uint8_t, 32> m_key{};
    mutable std::mutex m_lock;
    Mac m_operator{};
    bool m_set = false;
};

}  // namespace relayhub
