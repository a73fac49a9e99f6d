#pragma once
// Reading the entrance-guard server's replies: "key=value" lines, the
// refusal lines and their result codes, the body length of a reply header,
// numbers enclosed by '&' and the user list. The reply is a bounded view
// (no terminating zero needed) that must outlive the object. Safe from any
// thread.

#include <cstddef>
#include <string_view>

#include "devlink/entrance_guard.h"
#include "media/ReplyText.h"

namespace devlink {

// The result code of a refusal's "Message=" value.
int MapServerMessage(std::string_view message);

class GuardReply {
public:
    // Characters kept of a field value (its buffer holds 50 bytes), and of
    // "ErrorCode=" and "chan=" (100 bytes).
    static constexpr size_t kFieldChars = 49;
    static constexpr size_t kWideFieldChars = 99;

    explicit GuardReply(std::string_view text) : m_text(text) {}

    std::string_view Text() const { return m_text; }
    bool HasOk() const { return Contains("200 OK"); }
    bool Contains(std::string_view what) const { return m_text.find(what) != std::string_view::npos; }

    // The text behind the first "key" up to the next CR or LF, cut to
    // maxChars; empty when the key or the line end is missing.
    std::string_view Value(std::string_view key, size_t maxChars = kFieldChars) const;
    // Value read as a signed decimal (blanks, sign, digits); 0 without digits.
    int IntValue(std::string_view key, size_t maxChars = kFieldChars) const;

    // The "Response=" value contains "Error".
    bool Refused() const;
    // MapServerMessage of the "Message=" value.
    int ServerMessageCode() const;
    // A door device's refusal: -7 "Authentication Required", -6 error code
    // 401, -9 error code -5 (only when knowsMinusFive), else -3.
    int DeviceStatusCode(bool knowsMinusFive) const;

    // The text behind the blank line that ends the header; false when there
    // is none.
    bool Body(std::string_view& body) const;

    // "Content-length: " or else "Content-Length: "; 0 when neither.
    long ContentLength() const;

    // Calls store(n) for each number enclosed by two consecutive '&', in
    // order, until store returns false or no further '&' follows.
    template <typename Store>
    void ForEachEnclosedNumber(Store store) const
    {
        size_t at = m_text.find('&');
        while (at != std::string_view::npos) {
            const size_t next = m_text.find('&', at + 1);
            if (next == std::string_view::npos)
                return;
            if (!store(ParseInt(m_text.substr(at + 1, next - at - 1))))
                return;
            at = next;
        }
    }

    // Users behind the header's quoted "Data", each as quoted "id",
    // "username", "passwd" (Base64) and "right" values, stored into users
    // from *count on while *count < capacity. 0, or -3 without the blank
    // line or "Data".
    int ParseUsers(GuardUserInfo* users, int capacity, int* count) const;

private:
    std::string_view m_text;
};

}  // namespace devlink
