#pragma once

#include "model/fileitemrows.h"
#include "pane/packednameset.h"

#include <QList>

#include <vector>

// What the list and icon views had selected, and their current rows, kept by the items'
// identities (names within one folder, else paths) while the listing they showed is let
// go and the folder is read again: the two listings of a large folder never live
// together. Resolved to a byte per record of the new listing as read, before it is
// sorted (DirectoryModel::markNextListing), so that the carry is gone before the sort.
// Main thread.
class SelectionCarry
{
public:
    struct Rows {
        QList<int> list;
        QList<int> icons;
        int listCurrent = -1;
        int iconCurrent = -1;
    };

    // rows.list and rows.icons ascending; -1 for no current row.
    SelectionCarry(const FileItemRows &items, const Rows &rows, bool byName);

    // A byte per record of listing (in any order) that says where its item was taken
    // from, 0 for none.
    std::vector<char> marksFor(const QList<FileItem> &listing);
    // The rows of items whose records are marked, ascending; marks holds a byte per
    // record of items.listing(), as marksFor made them (nothing when it does not).
    static Rows rowsOf(const FileItemRows &items, const std::vector<char> &marks);
    qsizetype listCount() const { return m_listCount; }
    qsizetype iconCount() const { return m_iconCount; }

private:
    enum Mark : char { inList = 1, inIcons = 2, listCurrent = 4, iconCurrent = 8 };
    QString identity(const FileItem &item) const;

    bool m_byName;
    qsizetype m_listCount;
    qsizetype m_iconCount;
    // Entry k is the k-th row taken, ascending. Bits rather than marks: with every row
    // selected they are what the carry holds beside the names.
    PackedNameSet m_names; // entry k: the identity of its row
    std::vector<bool> m_inList; // per entry
    std::vector<bool> m_inIcons; // per entry
    qsizetype m_listCurrent = -1; // the entry of the list view's current row
    qsizetype m_iconCurrent = -1;
};
