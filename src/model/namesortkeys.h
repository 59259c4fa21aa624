#pragma once

#include "model/fileitem.h"

#include <QList>

#include <cstdint>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

// The collation keys of a listing's shown names, made once for one sort and dropped with
// it: numeric, case-insensitive, in the user's locale, the order of
// DirectoryListing::nameCollator(). Keys are packed in one buffer per range rather than
// one allocation each, and compared as plain bytes.
class NameSortKeys
{
public:
    explicit NameSortKeys(qsizetype count);

    // Makes the keys of items [from, to); ranges that do not overlap may be built on
    // different threads at once.
    void build(const QList<FileItem> &items, qsizetype from, qsizetype to);

    int compare(qsizetype a, qsizetype b) const
    {
        return std::strcmp(reinterpret_cast<const char *>(m_keys[size_t(a)]),
                           reinterpret_cast<const char *>(m_keys[size_t(b)]));
    }

private:
    std::vector<std::uintptr_t> m_keys; // addresses of the keys once built
    std::mutex m_lock; // guards m_buffers
    std::list<std::unique_ptr<char[]>> m_buffers;
};
