/*
 * Turns device records into fixed-size byte images and back, and keeps a list of them in a file
 * behind a 32-bit count. A save runs from WriteSelectionFile through Fits and Serialize into one
 * buffer, which goes to a temporary file that then replaces the old one. A load runs from
 * ReadSelectionFile through ParseSelection to Parse, and the bytes present limit it as much as the
 * count does. Serialize and Parse have to agree on the offsets, so a layout change belongs in
 * both.
 */
#include "tools/clockset/DeviceTimeRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

void PutU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t GetU32(const std::uint8_t* in)
{
    return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
           static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}

// Writes the text's code units, up to the field's; the rest stays zero.
void PutText(std::vector<std::uint8_t>& out, std::size_t at, std::size_t units, const std::u16string& text)
{
    // The limit keeps the write inside the field. It would cut a longer text, so callers ask Fits
    // before they serialize.
    const std::size_t count = std::min(text.size(), units);
    for (std::size_t i = 0; i < count; ++i) {
        out[at + 2 * i] = static_cast<std::uint8_t>(text[i]);
        out[at + 2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
    }
}

std::u16string GetText(const std::uint8_t* in, std::size_t units)
{
    std::u16string text;
    for (std::size_t i = 0; i < units; ++i) {
        // The low byte comes first: 0x2D 0x4E gives 0x4E2D. The bytes widen to int before the
        // shift, so the high byte is kept.
        const char16_t c = static_cast<char16_t>(in[2 * i] | in[2 * i + 1] << 8);
        if (c == 0)
            break;
        text.push_back(c);
    }
    return text;
}

constexpr std::size_t kNameAt = 18;
constexpr std::size_t kUserAt = 274;
constexpr std::size_t kPasswordAt = 338;
// The fields adjoin without gaps: 18 + 2 * 128 = 274, 274 + 2 * 32 = 338, and 338 + 2 * 64 + 2 =
// 468.
static_assert(kNameAt + 2 * DeviceTimeRecord::kNameUnits == kUserAt);
static_assert(kUserAt + 2 * DeviceTimeRecord::kUserUnits == kPasswordAt);
static_assert(kPasswordAt + 2 * DeviceTimeRecord::kPasswordUnits + 2 == DeviceTimeRecord::kSize);

}  // namespace

bool DeviceTimeRecord::Fits(bool withCredentials) const
{
    return name.size() <= kNameUnits && (!withCredentials || (user.size() <= kUserUnits && password.size() <= kPasswordUnits));
}

std::vector<std::uint8_t> DeviceTimeRecord::Serialize(bool withCredentials) const
{
    std::vector<std::uint8_t> out(kSize, 0);
    PutU32(out, 0, address);
    PutU32(out, 4, static_cast<std::uint32_t>(rtspPort));
    PutU32(out, 8, static_cast<std::uint32_t>(webPort));
    PutU32(out, 12, static_cast<std::uint32_t>(channelCount));
    out[16] = https;
    PutText(out, kNameAt, kNameUnits, name);
    if (withCredentials) {
        PutText(out, kUserAt, kUserUnits, user);
        PutText(out, kPasswordAt, kPasswordUnits, password);
    }
    return out;
}

DeviceTimeRecord DeviceTimeRecord::Parse(const std::uint8_t* bytes)
{
    DeviceTimeRecord r;
    r.address = GetU32(bytes);
    r.rtspPort = static_cast<std::int32_t>(GetU32(bytes + 4));
    r.webPort = static_cast<std::int32_t>(GetU32(bytes + 8));
    r.channelCount = static_cast<std::int32_t>(GetU32(bytes + 12));
    r.https = bytes[16];
    r.name = GetText(bytes + kNameAt, kNameUnits);
    r.user = GetText(bytes + kUserAt, kUserUnits);
    r.password = GetText(bytes + kPasswordAt, kPasswordUnits);
    return r;
}

std::vector<DeviceTimeRecord> ParseSelection(const std::uint8_t* data, std::size_t size)
{
    std::vector<DeviceTimeRecord> records;
    if (size < 4)
        return records;
    const auto count = static_cast<std::int32_t>(GetU32(data));
    // The count is signed, so 0xFFFFFFFF reads as -1 and gives no records. Past this test the cast
    // to size_t below cannot turn a negative count into a huge one.
    if (count <= 0)
        return records;
    // A partial record at the end is dropped by the division: 572 bytes give (572 - 4) / 468 = 1.
    const std::size_t whole = (size - 4) / DeviceTimeRecord::kSize;
    const std::size_t take = std::min(static_cast<std::size_t>(count), whole);
    for (std::size_t i = 0; i < take; ++i)
        records.push_back(DeviceTimeRecord::Parse(data + 4 + i * DeviceTimeRecord::kSize));
    return records;
}

std::vector<DeviceTimeRecord> ReadSelectionFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    // A file that does not open yields no bytes, and ParseSelection returns on the size before it
    // touches the pointer.
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return ParseSelection(bytes.data(), bytes.size());
}

bool WriteSelectionFile(const std::filesystem::path& file, const std::vector<DeviceTimeRecord>& records)
{
    std::vector<std::uint8_t> bytes(4, 0);
    PutU32(bytes, 0, static_cast<std::uint32_t>(records.size()));
    for (const DeviceTimeRecord& r : records) {
        // All records are checked and serialized before the disk is touched, so a name that is too
        // long leaves the old file alone.
        if (!r.Fits(false))
            return false;
        const std::vector<std::uint8_t> one = r.Serialize(false);
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    // The temporary file stands beside the target, so the rename stays within one directory and
    // replaces the old file in one step.
    const std::string temp = file.string() + ".part";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped. An
        // error or zero ends it with done short of the size.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    // The mode given to open counts only for a newly created file; fchmod covers a leftover .part
    // file. fsync comes before the rename so that the data is on disk before the name points to
    // it.
    const bool written = done == bytes.size() && ::fchmod(fd, 0600) == 0 && ::fsync(fd) == 0;
    // close is the first operand so that the descriptor is released on success and failure alike.
    if (::close(fd) != 0 || !written || std::rename(temp.c_str(), file.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}
