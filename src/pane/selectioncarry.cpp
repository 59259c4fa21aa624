/*
 * Turns the selected and current rows of two views into item identities and finds the same items
 * in a later listing. The constructor gathers a byte of bits per row, then stores the marked rows
 * as entries that share one number k across the name set and both bit vectors. marksFor() looks
 * each new record up and writes the same bits at its position in the listing. rowsOf() reads them
 * through positionOf(), so the rows may be in another order than the records.
 */
#include "pane/selectioncarry.h"

SelectionCarry::SelectionCarry(const FileItemRows &items, const Rows &rows, bool byName)
    : m_byName(byName), m_listCount(rows.list.size()), m_iconCount(rows.icons.size())
{
    std::vector<char> marks(size_t(items.size()), 0);
    // A row taken for several reasons still makes one entry: selected in both views and current in
    // the list, its byte is 1 | 2 | 4 = 7.
    auto mark = [&](int row, char what) {
        if (row >= 0 && row < items.size())
            marks[size_t(row)] |= what;
    };
    for (int row : rows.list)
        mark(row, inList);
    for (int row : rows.icons)
        mark(row, inIcons);
    mark(rows.listCurrent, listCurrent);
    mark(rows.iconCurrent, iconCurrent);
    qsizetype entries = 0, bytes = 0;
    for (qsizetype row = 0; row < items.size(); ++row) {
        if (marks[size_t(row)]) {
            ++entries;
            bytes += PackedNameSet::packedSize(identity(items.at(row)));
        }
    }
    // Past what the set can hold, nothing is carried: a reload then clears the selection
    // rather than risk marking other items than the ones that were selected.
    if (bytes > PackedNameSet::maxBytes)
        return;
    m_names.reserve(entries, bytes);
    m_inList.reserve(size_t(entries));
    m_inIcons.reserve(size_t(entries));
    for (qsizetype row = 0; row < items.size(); ++row) {
        const char what = marks[size_t(row)];
        if (!what)
            continue;
        // Must come before the append: the size is then the number the entry is about to get.
        if (what & listCurrent)
            m_listCurrent = m_names.size();
        if (what & iconCurrent)
            m_iconCurrent = m_names.size();
        m_names.append(identity(items.at(row)));
        m_inList.push_back(what & inList);
        m_inIcons.push_back(what & inIcons);
    }
}

QString SelectionCarry::identity(const FileItem &item) const
{
    return m_byName ? item.name : item.path();
}

std::vector<char> SelectionCarry::marksFor(const QList<FileItem> &listing)
{
    std::vector<char> marks;
    if (m_names.size() == 0)
        return marks;
    marks.assign(size_t(listing.size()), 0);
    for (qsizetype i = 0; i < listing.size(); ++i) {
        const qsizetype k = m_names.indexOf(identity(listing.at(i)));
        if (k < 0)
            continue;
        marks[size_t(i)] = char(
            (m_inList[size_t(k)] ? inList : 0) | (m_inIcons[size_t(k)] ? inIcons : 0)
            | (k == m_listCurrent ? listCurrent : 0) | (k == m_iconCurrent ? iconCurrent : 0));
    }
    return marks;
}

SelectionCarry::Rows SelectionCarry::rowsOf(const FileItemRows &items,
                                            const std::vector<char> &marks)
{
    Rows found;
    // Also covers the empty result marksFor() gives when nothing was carried.
    if (qsizetype(marks.size()) != items.listing().size())
        return found;
    for (qsizetype row = 0; row < items.size(); ++row) {
        const char mark = marks[size_t(items.positionOf(row))];
        if (!mark)
            continue;
        if (mark & inList)
            found.list.append(int(row));
        if (mark & inIcons)
            found.icons.append(int(row));
        if (mark & listCurrent)
            found.listCurrent = int(row);
        if (mark & iconCurrent)
            found.iconCurrent = int(row);
    }
    return found;
}
