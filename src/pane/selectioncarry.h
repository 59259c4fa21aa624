#pragma once

#include "model/fileitemrows.h"
#include "pane/packednameset.h"

#include <QList>

#include <vector>

// What the list and icon views had selected, and their current rows, kept by the items'
// identities (names within one folder, else paths) while the listing they showed is let
// go and the folder is read again: the two listings of a large folder never live
// together. Main thread.
class SelectionCarry
{
public:
    struct Rows
    {
        QList<int> list;
        QList<int> icons;
        int listCurrent = -1;
        int iconCurrent = -1;
    };

    // rows.list and rows.icons ascending; -1 for no current row.
    SelectionCarry(const FileItemRows &items, const Rows &rows, bool byName);

    // The rows of items that hold the items of the rows taken, ascending. A listing that
    // came back unchanged keeps its rows without any lookup.
    Rows rowsIn(const FileItemRows &items);
    qsizetype listCount() const { return m_listCount; }
    qsizetype iconCount() const { return m_iconCount; }

private:
    enum Mark : char { inList = 1, inIcons = 2, listCurrent = 4, iconCurrent = 8 };
    QString identity(const FileItem &item) const;
    void add(Rows &rows, int row, char marks) const;

    bool m_byName;
    qsizetype m_rowCount;
    qsizetype m_listCount;
    qsizetype m_iconCount;
    PackedNameSet m_names; // entry k: the identity of row m_rows[k]
    std::vector<int> m_rows; // ascending
    std::vector<char> m_marks;
};
