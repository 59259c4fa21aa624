#pragma once

#include <QtGlobal>

#include <cstring>
#include <memory>
#include <vector>

// The names of a folder's entries as read, each ended by a NUL, one after another in
// blocks that are never moved or copied once written: reading a large folder keeps
// neither a buffer grown by copying nor an offset per name, only the names' bytes. The
// names are visited in ranges, each from the block that holds its first name, so ranges
// can be read on different threads at once. Filled by one thread, then read-only.
class EntryNames
{
public:
    void append(const char *name);
    qsizetype size() const { return m_count; }

    // Calls visit(i, name) for each name i of [from, to), in order.
    template <typename Visit>
    void forEach(qsizetype from, qsizetype to, Visit &&visit) const
    {
        if (from >= to)
            return;
        size_t block = blockOf(from);
        const char *name = m_blocks[block].bytes.get();
        for (qsizetype i = m_blocks[block].first; i < to; ++i) {
            if (block + 1 < m_blocks.size() && i == m_blocks[block + 1].first)
                name = m_blocks[++block].bytes.get();
            if (i >= from)
                visit(i, name);
            name += std::strlen(name) + 1;
        }
    }

private:
    struct Block {
        std::unique_ptr<char[]> bytes;
        size_t capacity;
        qsizetype first; // the index of the block's first name
    };
    size_t blockOf(qsizetype index) const;

    std::vector<Block> m_blocks;
    size_t m_used = 0; // in the last block
    qsizetype m_count = 0;
};
