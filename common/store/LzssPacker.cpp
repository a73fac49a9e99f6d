#include "store/LzssPacker.h"

#include <streambuf>

namespace tarvo::store {

LzssPacker::LzssPacker()
    : m_ring(N + F - 1), m_left(N + 1, NIL), m_right(N + 257, NIL), m_parent(N + 1, NIL) {}

// Inserts the string at ring position r into the tree of its first byte and
// leaves the longest earlier match in m_matchPos / m_matchLen. A string
// equal over all F bytes replaces the older node, which leaves the tree.
void LzssPacker::LzssInsertNode(int r)
{
    const std::uint8_t* key = &m_ring[static_cast<size_t>(r)];
    int cmp = 1;
    int p = N + 1 + key[0];
    m_right[r] = m_left[r] = NIL;
    m_matchLen = 0;
    for (;;) {
        if (cmp >= 0) {
            if (m_right[p] == NIL) {
                m_right[p] = r;
                m_parent[r] = p;
                return;
            }
            p = m_right[p];
        } else {
            if (m_left[p] == NIL) {
                m_left[p] = r;
                m_parent[r] = p;
                return;
            }
            p = m_left[p];
        }
        int i = 1;
        for (; i < F; ++i) {
            cmp = key[i] - m_ring[static_cast<size_t>(p + i)];
            if (cmp != 0) break;
        }
        if (i > m_matchLen) {
            m_matchPos = p;
            m_matchLen = i;
            if (m_matchLen >= F) break;
        }
    }
    m_parent[r] = m_parent[p];
    m_left[r] = m_left[p];
    m_right[r] = m_right[p];
    m_parent[m_left[p]] = r;
    m_parent[m_right[p]] = r;
    if (m_right[m_parent[p]] == p)
        m_right[m_parent[p]] = r;
    else
        m_left[m_parent[p]] = r;
    m_parent[p] = NIL;
}

// Splices node p out of its tree; a node with two children is replaced by
// the rightmost node of its left subtree.
void LzssPacker::LzssDeleteNode(int p)
{
    if (m_parent[p] == NIL) return;
    int q;
    if (m_right[p] == NIL) {
        q = m_left[p];
    } else if (m_left[p] == NIL) {
        q = m_right[p];
    } else {
        q = m_left[p];
        if (m_right[q] != NIL) {
            while (m_right[q] != NIL) q = m_right[q];
            m_right[m_parent[q]] = m_left[q];
            m_parent[m_left[q]] = m_parent[q];
            m_left[q] = m_left[p];
            m_parent[m_left[p]] = q;
        }
        m_right[q] = m_right[p];
        m_parent[m_right[p]] = q;
    }
    m_parent[q] = m_parent[p];
    if (m_right[m_parent[p]] == p)
        m_right[m_parent[p]] = q;
    else
        m_left[m_parent[p]] = q;
    m_parent[p] = NIL;
}

std::uint64_t LzssPacker::LzssEncode(std::istream& in, std::ostream& out)
{
    std::streambuf* src = in.rdbuf();
    std::streambuf* dst = out.rdbuf();
    if (!src || !dst) return 0;
    constexpr int kEof = std::streambuf::traits_type::eof();

    for (int i = N + 1; i <= N + 256; ++i) m_right[i] = NIL;
    for (int i = 0; i < N; ++i) m_parent[i] = NIL;
    int s = 0, r = N - F;
    // Spaces below the writing position; zeros from there to the end of
    // the mirror, as in a new packer, so that no run sees what an earlier
    // one left in the ring.
    for (int i = s; i < r; ++i) m_ring[i] = ' ';
    for (int i = r; i < N + F - 1; ++i) m_ring[i] = 0;
    int len = 0;
    for (int c; len < F && (c = src->sbumpc()) != kEof; ++len) m_ring[r + len] = static_cast<std::uint8_t>(c);
    if (len == 0) return 0;
    for (int i = 1; i <= F; ++i) LzssInsertNode(r - i);
    LzssInsertNode(r);

    std::uint8_t group[17];  // flag byte and up to eight items of two bytes
    group[0] = 0;
    int groupLen = 1;
    std::uint8_t mask = 1;
    std::uint64_t written = 0;
    bool ok = true;
    do {
        if (m_matchLen > len) m_matchLen = len;
        if (m_matchLen < kMinMatch) {
            m_matchLen = 1;
            group[0] |= mask;
            group[groupLen++] = m_ring[r];
        } else {
            group[groupLen++] = static_cast<std::uint8_t>(m_matchPos & 0xFF);
            group[groupLen++] = static_cast<std::uint8_t>(((m_matchPos >> 4) & 0xF0) | (m_matchLen - kMinMatch));
        }
        mask = static_cast<std::uint8_t>(mask << 1);
        if (mask == 0) {
            ok = ok && dst->sputn(reinterpret_cast<const char*>(group), groupLen) == groupLen;
            written += static_cast<std::uint64_t>(groupLen);
            group[0] = 0;
            groupLen = 1;
            mask = 1;
        }
        const int coded = m_matchLen;
        int i = 0;
        for (int c; i < coded && (c = src->sbumpc()) != kEof; ++i) {
            LzssDeleteNode(s);
            m_ring[s] = static_cast<std::uint8_t>(c);
            if (s < F - 1) m_ring[s + N] = static_cast<std::uint8_t>(c);
            s = (s + 1) & (N - 1);
            r = (r + 1) & (N - 1);
            LzssInsertNode(r);
        }
        for (; i < coded; ++i) {
            LzssDeleteNode(s);
            s = (s + 1) & (N - 1);
            r = (r + 1) & (N - 1);
            if (--len) LzssInsertNode(r);
        }
    } while (len > 0);
    if (groupLen > 1) {
        ok = ok && dst->sputn(reinterpret_cast<const char*>(group), groupLen) == groupLen;
        written += static_cast<std::uint64_t>(groupLen);
    }
    if (!ok) out.setstate(std::ios::badbit);
    return written;
}

int LzssPacker::UnpackArchiveEntry(std::ostream& out, std::istream& in, std::uint64_t packed)
{
    std::streambuf* src = in.rdbuf();
    std::streambuf* dst = out.rdbuf();
    if (!src || !dst) return 0;
    constexpr int kEof = std::streambuf::traits_type::eof();
    // Spaces below the writing position, zeros from there on: a pair may
    // copy from any position, also one not written yet.
    std::uint8_t ring[N] = {};
    for (int i = 0; i < N - F; ++i) ring[i] = ' ';
    int r = N - F;
    unsigned flags = 0;
    std::uint64_t used = 0;
    // Reads the next packed byte into c; false when the count is used up
    // (done) or the input has ended (failed).
    bool ended = false;
    auto next = [&](int& c) {
        if (used == packed) return false;
        c = src->sbumpc();
        if (c == kEof) {
            ended = true;
            return false;
        }
        ++used;
        return true;
    };
    auto put = [&](int c) {
        ring[r] = static_cast<std::uint8_t>(c);
        r = (r + 1) & (N - 1);
        return dst->sputc(static_cast<char>(c)) != kEof;
    };
    for (;;) {
        int c;
        flags >>= 1;
        if ((flags & 0x100) == 0) {
            if (!next(c)) break;
            flags = static_cast<unsigned>(c) | 0xFF00;
        }
        if (flags & 1) {
            if (!next(c)) break;
            if (!put(c)) return 0;
        } else {
            int b1, b2;
            if (!next(b1) || !next(b2)) break;
            int pos = b1 | ((b2 & 0xF0) << 4);
            int length = (b2 & 0x0F) + kMinMatch;
            for (int k = 0; k < length; ++k)
                if (!put(ring[(pos + k) & (N - 1)])) return 0;
        }
    }
    return ended ? 0 : 1;
}

}  // namespace tarvo::store
