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
    m_rows.reserve(size_t(entries));
    m_marks.reserve(size_t(entries));
    for (qsizetype row = 0; row < items.size(); ++row) {
        if (const char what = marks[size_t(row)]) {
            m_names.append(identity(items.at(row)));
            m_rows.push_back(int(row));
            m_marks.push_back(what);
        }
    }
}

QString SelectionCarry::identity(const FileItem &item) const
{
    return m_byName ? item.name : item.path();
}

void SelectionCarry::add(Rows &rows, int row, char marks) const
{
    if (marks & inList)
        rows.list.append(row);
    if (marks & inIcons)
        rows.icons.append(row);
    if (marks & listCurrent)
        rows.listCurrent = row;
    if (marks & iconCurrent)
        rows.iconCurrent = row;
}

SelectionCarry::Rows SelectionCarry::rowsIn(const FileItemRows &items)
{
    Rows found;
    if (m_rows.empty() || items.isEmpty())
        return found;
    found.list.reserve(m_listCount);
    found.icons.reserve(m_iconCount);
    bool same = items.size() == m_rowCount;
    for (size_t k = 0; same && k < m_rows.size(); ++k)
        same = m_names.equals(qsizetype(k), identity(items.at(m_rows[k])));
    if (same) {
        for (size_t k = 0; k < m_rows.size(); ++k)
            add(found, m_rows[k], m_marks[k]);
        return found;
    }
    for (qsizetype row = 0; row < items.size(); ++row) {
        const qsizetype k = m_names.indexOf(identity(items.at(row)));
        if (k >= 0)
            add(found, int(row), m_marks[size_t(k)]);
    }
    return found;
}
