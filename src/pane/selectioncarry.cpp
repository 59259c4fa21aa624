#include "pane/selectioncarry.h"

SelectionCarry::SelectionCarry(const FileItemRows &items, const Rows &rows, bool byName)
    : m_byName(byName), m_rowCount(items.size()), m_listCount(rows.list.size()),
      m_iconCount(rows.icons.size())
{
    std::vector<char> marks(size_t(items.size()), 0);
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
    m_names.reserve(entries, bytes);
    m_taken.assign(size_t(items.size()), false);
    m_inList.reserve(size_t(entries));
    m_inIcons.reserve(size_t(entries));
    for (qsizetype row = 0; row < items.size(); ++row) {
        const char what = marks[size_t(row)];
        if (!what)
            continue;
        if (what & listCurrent)
            m_listCurrent = m_names.size();
        if (what & iconCurrent)
            m_iconCurrent = m_names.size();
        m_names.append(identity(items.at(row)));
        m_taken[size_t(row)] = true;
        m_inList.push_back(what & inList);
        m_inIcons.push_back(what & inIcons);
    }
}

QString SelectionCarry::identity(const FileItem &item) const
{
    return m_byName ? item.name : item.path();
}

void SelectionCarry::add(Rows &rows, int row, qsizetype k) const
{
    if (m_inList[size_t(k)])
        rows.list.append(row);
    if (m_inIcons[size_t(k)])
        rows.icons.append(row);
    if (k == m_listCurrent)
        rows.listCurrent = row;
    if (k == m_iconCurrent)
        rows.iconCurrent = row;
}

SelectionCarry::Rows SelectionCarry::rowsIn(const FileItemRows &items)
{
    Rows found;
    if (m_names.size() == 0 || items.isEmpty())
        return found;
    found.list.reserve(m_listCount);
    found.icons.reserve(m_iconCount);
    bool same = items.size() == m_rowCount;
    for (qsizetype row = 0, k = 0; same && row < m_rowCount; ++row)
        if (m_taken[size_t(row)])
            same = m_names.equals(k++, identity(items.at(row)));
    if (same) {
        for (qsizetype row = 0, k = 0; row < m_rowCount; ++row)
            if (m_taken[size_t(row)])
                add(found, int(row), k++);
        return found;
    }
    for (qsizetype row = 0; row < items.size(); ++row) {
        const qsizetype k = m_names.indexOf(identity(items.at(row)));
        if (k >= 0)
            add(found, int(row), k);
    }
    return found;
}
