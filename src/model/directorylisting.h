#pragma once

#include "model/directorymodel.h"
#include "model/fileitem.h"
#include "model/fileitemrows.h"

#include <QCollator>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <vector>

// The reading, filtering and sorting behind DirectoryModel, usable from any thread.
namespace DirectoryListing {

// The direct contents of a folder; empty when it cannot be read. Without withLabels every
// label stays 0, for ListingLabels to read once the rows are shown.
QList<FileItem> listFolder(const QString &path, bool showHidden, bool withLabels = true);
// The whole tree below a folder in depth-first order, at most limit items, each named by
// its path relative to the folder. Never descends symbolic links; without showHidden,
// hidden items and everything inside hidden folders are skipped.
QList<FileItem> listTree(const QString &path, bool showHidden, int limit, bool withLabels = true);

// The collator that orders names in listings (numeric, case-insensitive, the user's
// locale); one per thread. Build sort keys with it rather than comparing in a loop.
QCollator &nameCollator();

// Sorts with folders first; ties of size and date fall back to the ascending name order,
// names the collator holds equal to their bytes, so the order never depends on the
// order items came in. marks, when given, holds a byte per item and is put in the same
// order.
void sortItems(QList<FileItem> &items, DirectoryModel::SortKey key, bool ascending,
               std::vector<char> *marks = nullptr);

// The items whose shown names match query (already trimmed), in the order given: a
// sorted listing stays sorted. Rows of items itself, no record copied; all of them when
// every name matches. Stops early, with no rows, once cancelled is set.
FileItemRows filterItems(const QList<FileItem> &items, const QString &query,
                         const std::atomic<bool> *cancelled = nullptr);

// A filter query folded once, to be matched against many names.
class FuzzyQuery
{
public:
    explicit FuzzyQuery(const QString &query);
    bool matches(const QString &name) const;

private:
    QString m_simple; // the folded query when every character folds to one alone
    QStringList m_clusters; // the folded grapheme clusters
    bool m_isSimple = true;
};

// Trims blanks and tabs, not line breaks, at both ends.
QString trimmedQuery(const QString &text);

} // namespace DirectoryListing
