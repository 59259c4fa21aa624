#include "model/entrynames.h"

#include <algorithm>

namespace {
// Small folders take a small block; large ones blocks well below the size at which the
// allocator maps memory of its own, so that freed blocks are reused by what comes next.
constexpr size_t firstBlockBytes = 4096;
constexpr size_t largestBlockBytes = 64 * 1024;
} // namespace

void EntryNames::append(const char *name)
{
    const size_t bytes = std::strlen(name) + 1;
    if (m_blocks.empty() || m_used + bytes > m_blocks.back().capacity) {
        const size_t grown = m_blocks.empty()
                                 ? firstBlockBytes
                                 : std::min(2 * m_blocks.back().capacity, largestBlockBytes);
        const size_t capacity = std::max(grown, bytes);
        // Not value-initialised: only the bytes written are ever touched.
        m_blocks.push_back({std::unique_ptr<char[]>(new char[capacity]), capacity, m_count});
        m_used = 0;
    }
    std::memcpy(m_blocks.back().bytes.get() + m_used, name, bytes);
    m_used += bytes;
    ++m_count;
}

size_t EntryNames::blockOf(qsizetype index) const
{
    // The last block whose first name is at or before index.
    const auto after = std::upper_bound(m_blocks.begin(), m_blocks.end(), index,
                                        [](qsizetype i, const Block &b) { return i < b.first; });
    return size_t(after - m_blocks.begin()) - 1;
}
