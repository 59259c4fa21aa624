#pragma once

#include "model/fileitemrows.h"

#include <QItemSelection>
#include <QList>

class QAbstractItemModel;
class QItemSelectionModel;

// Selections of a flat listing as rows, built and read in one pass each: a selection of
// tens of thousands of rows is a handful of ranges, never merged row by row.
namespace RowSelection {

// The rows that have any selected cell, ascending, each once.
QList<int> selectedRows(const QItemSelectionModel *selectionModel, int rowCount);
// How many rows selectedRows() would give, without listing them.
qsizetype selectedRowCount(const QItemSelectionModel *selectionModel, int rowCount);

// The first row that has a selected cell, or -1; allocates nothing.
int firstSelectedRow(const QItemSelectionModel *selectionModel, int rowCount);

// The rows of the given indexes, ascending, each once; invalid indexes are skipped.
QList<int> rowsOf(const QModelIndexList &indexes, int rowCount);

// One range per run of consecutive rows, spanning columns 0 to lastColumn.
// The rows must be ascending.
QItemSelection rangesFor(const QAbstractItemModel *model, const QList<int> &rows, int lastColumn);

// Makes exactly the given ranges the selection. Clears first so that Qt never compares
// the old and the new selection range by range.
void replaceSelection(QItemSelectionModel *selectionModel, const QItemSelection &selection);

// The rows of a listing read again ("to") that hold the items of the given rows of the
// listing shown before ("from"), ascending. Items are known by name (one folder's
// listing, where names are unique) or else by path. A listing that came back unchanged
// keeps its rows without any lookup; rows of one listing (filtered again) are matched
// by the records' positions in it, without reading a name.
QList<int> carryOver(const FileItemRows &from, const FileItemRows &to, const QList<int> &rows,
                     bool byName);

} // namespace RowSelection
