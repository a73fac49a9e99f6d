#pragma once
// One JSON value with its printed form, for request bodies. Owns the value
// (with its children) unless the value belongs to a CJsonArrayBuilder's
// array, and the printed text. Used by one thread.

#include <cstdint>
#include <string_view>

struct cJSON;

namespace devlink {

class CJsonItem {
public:
    // value: owned; null when its creation failed.
    explicit CJsonItem(cJSON* value = nullptr) : m_value(value) {}
    ~CJsonItem();
    CJsonItem(const CJsonItem&) = delete;
    CJsonItem& operator=(const CJsonItem&) = delete;

    cJSON* Value() const { return m_value; }
    // Gives up the value without deleting it (its array owns it).
    void ReleaseValue() { m_value = nullptr; }

    // Members in the order added; false when the library could not add one.
    bool AddString(const char* key, std::string_view text);
    bool AddNumber(const char* key, int64_t number);

    // The compact print of the value, kept until the item dies; null when
    // there is no value or printing failed.
    const char* Print();

private:
    cJSON* m_value;
    char* m_text = nullptr;
};

}  // namespace devlink
