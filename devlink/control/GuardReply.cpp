/*
 * Turns the text of a server reply into single values, result codes and user records. Line-based
 * lookups go through Value, which cuts out the text between a key and the next line end; IntValue,
 * Refused and the refusal codes build on it. The user list instead takes the body behind the blank
 * line and walks it with one moving position, from quoted value to quoted value. The views handed
 * out point into the reply text and must not outlive it.
 */
#include "control/GuardReply.h"

#include <climits>
#include <cstring>

#include "media/ReplyText.h"

namespace devlink {
namespace {

constexpr std::string_view kLineEnds = "\r\n";

// 6-bit value of a standard Base64 character; '=' and anything else read
// as 0.
unsigned Base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return static_cast<unsigned>(c - 'A');
    if (c >= 'a' && c <= 'z')
        return static_cast<unsigned>(c - 'a' + 26);
    if (c >= '0' && c <= '9')
        return static_cast<unsigned>(c - '0' + 52);
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return 0;
}

// Decodes whole groups of four characters, three bytes each, into out
// (size > 3 * (text.size() / 4)), zero-terminated; padding decodes as zero
// bytes, which end the text.
void DecodePassword(std::string_view text, char* out)
{
    // Four characters carry 24 bits. "YWI=" has the values 24, 22, 8 and 0, which join to 0x616200
    // and give 'a', 'b' and a zero byte. A tail of fewer than four characters is dropped.
    size_t n = 0;
    for (size_t i = 0; i + 4 <= text.size(); i += 4) {
        const unsigned group = Base64Value(text[i]) << 18 | Base64Value(text[i + 1]) << 12 |
                               Base64Value(text[i + 2]) << 6 | Base64Value(text[i + 3]);
        out[n++] = static_cast<char>(group >> 16);
        out[n++] = static_cast<char>(group >> 8 & 0xFF);
        out[n++] = static_cast<char>(group & 0xFF);
    }
    out[n] = '\0';
}

// The quoted value that follows the quoted key behind `from`: the key, one
// character (the colon), then the text between the next two '"'. Sets
// `from` behind the closing quote; false when any part is missing.
bool QuotedValue(std::string_view text, size_t& from, std::string_view key,
                 std::string_view& value)
{
    // For "id":"7" with the quoted key at 0, the search for the opening quote starts at 5, the
    // value is 7 and `from` becomes 8. On failure `from` and `value` stay as they were.
    const size_t at = text.find(key, from);
    if (at == std::string_view::npos)
        return false;
    const size_t open = text.find('"', at + key.size() + 1);
    if (open == std::string_view::npos)
        return false;
    const size_t close = text.find('"', open + 1);
    if (close == std::string_view::npos)
        return false;
    value = text.substr(open + 1, close - open - 1);
    from = close + 1;
    return true;
}

}  // namespace

int MapServerMessage(std::string_view message)
{
    struct Mapping {
        std::string_view text;
        int code;
    };
    static constexpr Mapping kMappings[] = {
        {"User not exist", -1},
        {"Authentication failed", -1},
        {"No IPC Found", 0},
        {"User already loged in", -2},
        {"Authentication Required", -7},
    };
    // The texts are searched anywhere in the message and the first table entry that matches wins.
    // An unknown or empty message gives -5.
    for (const Mapping& m : kMappings) {
        if (message.find(m.text) != std::string_view::npos)
            return m.code;
    }
    return -5;
}

std::string_view GuardReply::Value(std::string_view key, size_t maxChars) const
{
    const size_t at = m_text.find(key);
    if (at == std::string_view::npos)
        return {};
    const size_t start = at + key.size();
    // A last line without CR or LF counts as missing, so a number cut off at the end of the reply
    // is not taken for a whole one.
    const size_t end = m_text.find_first_of(kLineEnds, start);
    if (end == std::string_view::npos)
        return {};
    return m_text.substr(start, std::min(end - start, maxChars));
}

int GuardReply::IntValue(std::string_view key, size_t maxChars) const
{
    return ParseInt(Value(key, maxChars));
}

bool GuardReply::Refused() const
{
    return Value("Response=").find("Error") != std::string_view::npos;
}

int GuardReply::ServerMessageCode() const
{
    return MapServerMessage(Value("Message="));
}

int GuardReply::DeviceStatusCode(bool knowsMinusFive) const
{
    // The message text is tested before the number, so it decides even when an "ErrorCode=" line
    // is present too.
    if (Value("Message=").find("Authentication Required") != std::string_view::npos)
        return -7;
    const int code = IntValue("ErrorCode=", kWideFieldChars);
    if (code == 401)
        return -6;
    if (code == -5 && knowsMinusFive)
        return -9;
    return -3;
}

bool GuardReply::Body(std::string_view& body) const
{
    const size_t at = m_text.find("\r\n\r\n");
    if (at == std::string_view::npos)
        return false;
    body = m_text.substr(at + 4);
    return true;
}

long GuardReply::ContentLength() const
{
    for (const std::string_view key : {"Content-length: ", "Content-Length: "}) {
        if (Contains(key))
            return IntValue(key);
    }
    return 0;
}

int GuardReply::ParseUsers(GuardUserInfo* users, int capacity, int* count) const
{
    std::string_view body;
    if (!Body(body))
        return -3;
    size_t from = body.find("\"Data\"");
    if (from == std::string_view::npos)
        return -3;
    constexpr size_t kMaxText = sizeof(GuardUserInfo::username) - 1;
    while (*count < capacity) {
        std::string_view id, name, passwd, right;
        // The values are looked up in this order, each behind the previous one, so a record must
        // list them in the same order. A record cut off at the end of the reply stops the loop
        // before anything of it is stored or counted.
        if (!QuotedValue(body, from, "\"id\"", id) || !QuotedValue(body, from, "\"username\"", name) ||
            !QuotedValue(body, from, "\"passwd\"", passwd) ||
            !QuotedValue(body, from, "\"right\"", right))
            break;
        GuardUserInfo& user = users[*count];
        user.id = ParseInt(id);
        name = name.substr(0, kMaxText);
        std::memcpy(user.username, name.data(), name.size());
        user.username[name.size()] = '\0';
        DecodePassword(passwd.substr(0, kMaxText), user.password);
        user.right = ParseInt(right);
        ++*count;
    }
    return 0;
}

}  // namespace devlink
