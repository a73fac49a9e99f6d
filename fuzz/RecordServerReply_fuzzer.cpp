// The record server's answer to a query, as the search thread reads it.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "recordserver/RecordListReader.h"

namespace {

// Serves the input front to back as the server's reply. It keeps only a pointer, so the bytes must
// outlive it.
class Bytes final : public recordserver::IReplySource {
public:
    Bytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    int Read(void* buffer, size_t length) override
    {
        // m_at never passes m_size, so the subtraction can't wrap. Ten bytes read four at a time
        // give 4, 4, 2, then 0 at the end.
        const size_t n = length < m_size - m_at ? length : m_size - m_at;
        if (n > 0)
            std::memcpy(buffer, m_data + m_at, n);
        m_at += n;
        return static_cast<int>(n);
    }
    bool HasData() override { return m_at < m_size; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A new source for each input starts at offset 0, so no read position carries over between
    // runs.
    Bytes source(data, size);
    size_t count = 0;
    recordserver::ReadRecordList(
        source, [&count](std::vector<recordserver::RECORDFILEINFO> batch) {
            for (const auto& e : batch)
                count += e.path.size() <= 3 * recordserver::kEntryPathUnits ? 1 : 0;
        },
        1000);
    return 0;
}
