#pragma once
// Request lines of the entrance-guard server: "GET /manager?action=<word>",
// the parameters in order, "&time=<ticks>" and " HTTP/1.1". Numbers are
// written in the C locale whatever locale the caller set; texts are
// percent-encoded once (Base64 texts keep '+', '/' and '='). Records go in
// through tables of their fields. One object is used by one thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace devlink {

// One field of a caller's record, read at its offset.
struct GuardField {
    enum Kind { Int32,
                Int8,
                UInt16,
                Text,
                Float1 };
    const char* key;  // the parameter name, which is the field's name
    Kind kind;
    size_t offset;
    size_t width;  // bytes; a text ends at its zero or at the field's end
};

#define GUARD_FIELD(Record, name, kind) \
    ::devlink::GuardField { #name, ::devlink::GuardField::kind, offsetof(Record, name), sizeof(Record::name) }

class GuardRequest {
public:
    // Starts "GET /manager?action=<action>".
    explicit GuardRequest(std::string_view action);

    GuardRequest& Int(std::string_view key, long long value);
    GuardRequest& Text(std::string_view key, std::string_view value);
    GuardRequest& Base64Text(std::string_view key, std::string_view value);
    // Every field of the table, in its order, from `record`.
    GuardRequest& Fields(std::span<const GuardField> fields, const void* record);

    // Appends "&time=<ticks> HTTP/1.1" (ticks byte-swapped when
    // networkOrder) into `line`; false when the line with its terminating
    // zero would exceed limit bytes.
    bool Finish(size_t limit, bool networkOrder, std::string& line) const;

    // The millisecond tick count printed as "time" (the monotonic clock,
    // wrapped to 32 bits). Tests may replace the source; null restores it.
    static int32_t TickCount();
    static void SetTickSource(std::function<int32_t()> source);

    // value with one decimal ("%.1f" in the C locale).
    static std::string FormatFloat1(float value);
    // A text field: its bytes up to the zero or the field's end.
    static std::string_view FieldText(const char* field, size_t width);

private:
    std::string m_line;
};

}  // namespace devlink
