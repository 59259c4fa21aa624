#include "pane/rowselection.h"

#include <QItemSelectionModel>
#include <QSet>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

QList<int> markedRows(const std::vector<char> &marked)
{
    QList<int> rows;
    for (int row = 0; row < int(marked.size()); ++row)
        if (marked[row])
            rows.append(row);
    return rows;
}

QString identity(const FileItem &item, bool byName)
{
    return byName ? item.name : item.path();
}

// The selected rows as runs [first, last], ascending and apart: the selection's ranges
// (each cell of a row may be a range of its own, and ranges may overlap) clipped to the
// rows shown, sorted and joined. A pass over the ranges, never over every row shown: the
// pane asks on each keystroke of its filter, with a million rows and nothing selected.
std::vector<std::pair<int, int>> selectedSpans(const QItemSelectionModel *selectionModel,
                                               int rowCount)
{
    std::vector<std::pair<int, int>> spans;
    if (!selectionModel || rowCount <= 0 || !selectionModel->hasSelection())
        return spans;
    const QItemSelection ranges = selectionModel->selection();
    spans.reserve(size_t(ranges.size()));
    for (const QItemSelectionRange &range : ranges) {
        if (!range.isValid() || range.parent().isValid())
            continue;
        const int first = std::max(range.top(), 0);
        const int last = std::min(range.bottom(), rowCount - 1);
        if (first <= last)
            spans.emplace_back(first, last);
    }
    std::sort(spans.begin(), spans.end());
    size_t kept = 0;
    for (const auto &span : spans) {
        if (kept > 0 && span.first <= spans[kept - 1].second + 1)
            spans[kept - 1].second = std::max(spans[kept - 1].second, span.second);
        else
            spans[kept++] = span;
    }
    spans.resize(kept);
    return spans;
}

} // namespace

namespace RowSelection {

QList<int> selectedRows(const QItemSelectionModel *selectionModel, int rowCount)
{
    QList<int> rows;
    const std::vector<std::pair<int, int>> spans = selectedSpans(selectionModel, rowCount);
    qsizetype count = 0;
    for (const auto &[first, last] : spans)
        count += last - first + 1;
    rows.reserve(count);
    for (const auto &[first, last] : spans)
        for (int row = first; row <= last; ++row)
            rows.append(row);
    return rows;
}

qsizetype selectedRowCount(const QItemSelectionModel *selectionModel, int rowCount)
{
    qsizetype count = 0;
    for (const auto &[first, last] : selectedSpans(selectionModel, rowCount))
        count += last - first + 1;
    return count;
}

int firstSelectedRow(const QItemSelectionModel *selectionModel, int rowCount)
{
    if (!selectionModel || rowCount <= 0 || !selectionModel->hasSelection())
        return -1;
    int first = -1;
    const QItemSelection ranges = selectionModel->selection();
    for (const QItemSelectionRange &range : ranges) {
        if (!range.isValid() || range.parent().isValid())
            continue;
        const int top = std::max(range.top(), 0);
        if (top < rowCount && top <= range.bottom() && (first < 0 || top < first))
            first = top;
    }
    return first;
}

QList<int> rowsOf(const QModelIndexList &indexes, int rowCount)
{
    if (rowCount <= 0)
        return {};
    std::vector<char> marked(size_t(rowCount), 0);
    for (const QModelIndex &index : indexes)
        if (index.isValid() && index.row() < rowCount)
            marked[size_t(index.row())] = 1;
    return markedRows(marked);
}

QItemSelection rangesFor(const QAbstractItemModel *model, const QList<int> &rows, int lastColumn)
{
    QItemSelection selection;
    qsizetype i = 0;
    while (i < rows.size()) {
        const int first = rows[i];
        int last = first;
        while (i + 1 < rows.size() && rows[i + 1] == last + 1)
            last = rows[++i];
        ++i;
        selection.append(
            QItemSelectionRange(model->index(first, 0), model->index(last, lastColumn)));
    }
    return selection;
}

void replaceSelection(QItemSelectionModel *selectionModel, const QItemSelection &selection)
{
    // ClearAndSelect would diff the old ranges against the new ones, pair by pair.
    if (selectionModel->hasSelection())
        selectionModel->clearSelection();
    if (!selection.isEmpty())
        selectionModel->select(selection, QItemSelectionModel::Select);
}

QList<int> carryOver(const FileItemRows &from, const FileItemRows &to, const QList<int> &rows,
                     bool byName)
{
    if (rows.isEmpty() || to.isEmpty())
        return {};
    if (from.sharesListingWith(to)) {
        // The positions of both ascend, so the rows found do too.
        QList<int> found;
        found.reserve(std::min(rows.size(), to.size()));
        for (int row : rows) {
            if (row < 0 || row >= from.size())
                continue;
            if (const qsizetype now = to.rowOfPosition(from.positionOf(row)); now >= 0)
                found.append(int(now));
        }
        return found;
    }
    if (from.size() == to.size()) {
        bool same = true;
        for (qsizetype i = 0; same && i < from.size(); ++i)
            same = identity(from[i], byName) == identity(to[i], byName);
        if (same) {
            QList<int> kept = rows;
            kept.erase(std::remove_if(kept.begin(), kept.end(),
                                      [&](int row) { return row < 0 || row >= to.size(); }),
                       kept.end());
            return kept;
        }
    }
    // A row or two (the current row, a single selection): compared in place, which is
    // much cheaper than hashing every name of a large listing on each keystroke.
    constexpr qsizetype compareInPlaceUpTo = 4;
    QList<int> found;
    if (rows.size() <= compareInPlaceUpTo) {
        QStringList wanted;
        for (int row : rows)
            if (row >= 0 && row < from.size())
                wanted.append(identity(from[row], byName));
        for (qsizetype i = 0; i < to.size() && found.size() < wanted.size(); ++i)
            if (wanted.contains(identity(to[i], byName)))
                found.append(int(i));
        return found;
    }
    QSet<QString> wanted;
    wanted.reserve(rows.size());
    for (int row : rows)
        if (row >= 0 && row < from.size())
            wanted.insert(identity(from[row], byName));
    for (qsizetype i = 0; i < to.size() && found.size() < wanted.size(); ++i)
        if (wanted.contains(identity(to[i], byName)))
            found.append(int(i));
    return found;
}

} // namespace RowSelection
