#pragma once
// LZSS packer of the configuration archive. Packed format: groups of one
// flag byte and up to eight items, taken from the flag's bit 0 upwards.
// Bit 1: one literal byte. Bit 0: two bytes b1, b2, a copy of
// (b2 & 0x0F) + 3 bytes from ring position b1 | ((b2 & 0xF0) << 4). The
// 4096-byte ring starts filled with spaces up to 4077 and zeros from 4078,
// where writing starts.
//
// One object serves a whole export or import (its search trees are large);
// it is used by one thread at a time.

#include <cstdint>
#include <istream>
#include <ostream>
#include <vector>

namespace tarvo::store {

class LzssPacker {
public:
    LzssPacker();

    // Packs everything from the input's position to its end and writes it at
    // the output's position. Returns the number of packed bytes written (0
    // for an empty input).
    std::uint64_t LzssEncode(std::istream& in, std::ostream& out);
    // Reads exactly `packed` bytes of packed data and writes what they
    // unpack to. 1 when the count was consumed, 0 when the input ended first
    // or the output failed.
    int UnpackArchiveEntry(std::ostream& out, std::istream& in, std::uint64_t packed);

private:
    static constexpr int N = 4096;  // ring size
    static constexpr int F = 18;    // longest match
    static constexpr int kMinMatch = 3;
    static constexpr int NIL = N;  // "no node"

    void LzssInsertNode(int r);
    void LzssDeleteNode(int p);

    std::vector<std::uint8_t> m_ring;  // N + F - 1: the last F - 1 mirror the first
    int m_matchPos = 0;
    int m_matchLen = 0;
    std::vector<int> m_left;    // N + 1
    std::vector<int> m_right;   // N + 257: entries N + 1 .. N + 256 are the roots per byte value
    std::vector<int> m_parent;  // N + 1
};

}  // namespace tarvo::store
