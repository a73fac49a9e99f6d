#pragma once
// A written file read back whole, with the field readers the format tests
// need.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

class FileBytes {
public:
    explicit FileBytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        bytes = {std::istreambuf_iterator<char>(in), {}};
    }
    // The whole content of an open stream; its position is left at the end.
    explicit FileBytes(FILE* file)
    {
        std::fflush(file);
        std::fseek(file, 0, SEEK_END);
        bytes.resize(size_t(std::ftell(file)));
        std::rewind(file);
        if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size())
            bytes.clear();
    }

    uint32_t Le16(size_t at) const { return uint32_t(bytes.at(at) | bytes.at(at + 1) << 8); }
    uint32_t Le32(size_t at) const { return Le16(at) | Le16(at + 2) << 16; }
    uint32_t Be16(size_t at) const { return uint32_t(bytes.at(at) << 8 | bytes.at(at + 1)); }
    uint32_t Be24(size_t at) const { return Be16(at) << 8 | bytes.at(at + 2); }
    uint32_t Be32(size_t at) const { return Be16(at) << 16 | Be16(at + 2); }
    std::string Text(size_t at, size_t size) const
    {
        return std::string(reinterpret_cast<const char*>(bytes.data()) + at, size);
    }
    // Offset of the first occurrence of `text` at or after `from`, or npos.
    size_t Find(const std::string& text, size_t from = 0) const
    {
        auto it = std::search(bytes.begin() + long(from), bytes.end(), text.begin(), text.end());
        return it == bytes.end() ? std::string::npos : size_t(it - bytes.begin());
    }

    std::vector<uint8_t> bytes;
};
