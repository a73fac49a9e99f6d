/*
 * Builds the request line for one server action and formats the values that go into it. The
 * constructor writes the action, the parameter methods append to m_line in call order, and Finish
 * copies that line and adds the time and the protocol version. Because Finish leaves m_line alone,
 * it can run again and take a new tick count. The tick source is shared by all requests and
 * guarded by its own lock.
 */
#include "control/GuardRequest.h"

#include <arpa/inet.h>

#include <charconv>
#include <chrono>
#include <cstring>
#include <mutex>

#include "media/RequestText.h"

namespace devlink {
namespace {

std::mutex g_tickLock;  // guards g_tickSource
std::function<int32_t()> g_tickSource;

// Copying the bytes lets a field be read at any offset, whatever its alignment. T must have the
// size of the field, as nothing here checks it.
template <typename T>
T ReadAt(const void* record, size_t offset)
{
    T value;
    std::memcpy(&value, static_cast<const char*>(record) + offset, sizeof value);
    return value;
}

void AppendInt(std::string& line, std::string_view key, long long value)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    line.append("&").append(key).append("=").append(digits, end);
}

}  // namespace

GuardRequest::GuardRequest(std::string_view action)
{
    m_line.reserve(512);
    m_line.append("GET /manager?action=");
    m_line.append(action);
}

GuardRequest& GuardRequest::Int(std::string_view key, long long value)
{
    AppendInt(m_line, key, value);
    return *this;
}

GuardRequest& GuardRequest::Text(std::string_view key, std::string_view value)
{
    m_line.append("&").append(key).append("=").append(EncodeQueryValue(value, QueryValueKind::Text));
    return *this;
}

GuardRequest& GuardRequest::Base64Text(std::string_view key, std::string_view value)
{
    m_line.append("&").append(key).append("=").append(
        EncodeQueryValue(value, QueryValueKind::Base64));
    return *this;
}

GuardRequest& GuardRequest::Fields(std::span<const GuardField> fields, const void* record)
{
    // `record` must be of the struct the table was made from, since the offsets are applied to it
    // blindly. Int8 is read as a signed number, not a character: byte 0xFF is sent as -1.
    for (const GuardField& f : fields) {
        switch (f.kind) {
        case GuardField::Int32:
            Int(f.key, ReadAt<int32_t>(record, f.offset));
            break;
        case GuardField::Int8:
            Int(f.key, ReadAt<int8_t>(record, f.offset));
            break;
        case GuardField::UInt16:
            Int(f.key, ReadAt<uint16_t>(record, f.offset));
            break;
        case GuardField::Float1:
            m_line.append("&").append(f.key).append("=").append(
                FormatFloat1(ReadAt<float>(record, f.offset)));
            break;
        case GuardField::Text:
            Text(f.key, FieldText(static_cast<const char*>(record) + f.offset, f.width));
            break;
        }
    }
    return *this;
}

bool GuardRequest::Finish(size_t limit, bool networkOrder, std::string& line) const
{
    int32_t ticks = TickCount();
    if (networkOrder)
        ticks = static_cast<int32_t>(htonl(static_cast<uint32_t>(ticks)));
    line = m_line;
    AppendInt(line, "time", ticks);
    line.append(" HTTP/1.1");
    // The extra byte is the terminating zero: with limit 1024, a line of 1023 characters passes
    // and one of 1024 fails. `line` is filled either way.
    return line.size() + 1 <= limit;
}

int32_t GuardRequest::TickCount()
{
    {
        // The source runs while the lock is held, so it must not call TickCount or SetTickSource
        // itself.
        std::lock_guard<std::mutex> lock(g_tickLock);
        if (g_tickSource)
            return g_tickSource();
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    return static_cast<int32_t>(static_cast<uint32_t>(ms));
}

void GuardRequest::SetTickSource(std::function<int32_t()> source)
{
    std::lock_guard<std::mutex> lock(g_tickLock);
    g_tickSource = std::move(source);
}

std::string GuardRequest::FormatFloat1(float value)
{
    // The largest float has 39 digits before the point, so 64 characters hold it with sign and
    // decimal.
    char digits[64];
    const auto result =
        std::to_chars(digits, digits + sizeof digits, static_cast<double>(value),
                      std::chars_format::fixed, 1);
    return std::string(digits, result.ptr);
}

std::string_view GuardRequest::FieldText(const char* field, size_t width)
{
    return std::string_view(field, strnlen(field, width));
}

}  // namespace devlink
