/*
 * Presents a listing as rows, either one per record or only those at the given positions. Without
 * positions, row and position are the same number.
 */
#include "model/fileitemrows.h"

#include <algorithm>

FileItemRows::FileItemRows(QList<FileItem> listing)
    : m_listing(std::move(listing)), m_data(m_listing.constData()), m_size(m_listing.size())
{
}

FileItemRows::FileItemRows(QList<FileItem> listing, std::shared_ptr<const Positions> positions)
    : m_listing(std::move(listing)), m_positions(std::move(positions)),
      m_data(m_listing.constData()),
      m_size(m_positions ? qsizetype(m_positions->size()) : m_listing.size())
{
}

qsizetype FileItemRows::rowOfPosition(qsizetype position) const
{
    if (position < 0 || position >= m_listing.size())
        return -1;
    if (!m_positions)
        return position;
    // The binary search needs positions in ascending order. With positions 2, 5 and 9, position 5
    // is row 1, while 6 lands on 9 and gives -1.
    const auto found = std::lower_bound(m_positions->begin(), m_positions->end(),
                                        quint32(position));
    return found != m_positions->end() && *found == position
               ? qsizetype(found - m_positions->begin())
               : -1;
}

QList<FileItem> FileItemRows::toList() const
{
    // QList shares its storage, so no items are copied here.
    if (!m_positions)
        return m_listing;
    QList<FileItem> out;
    out.reserve(m_size);
    for (const FileItem &item : *this)
        out.append(item);
    return out;
}
