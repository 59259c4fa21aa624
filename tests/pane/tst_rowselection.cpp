#include "pane/rowselection.h"
#include "support/testsupport.h"

#include <QItemSelectionModel>
#include <QStandardItemModel>
#include <QTest>

#include <algorithm>
#include <set>

namespace {
using Rect = QList<int>; // top, left, bottom, right

// The rows a selection of these cell rectangles covers within rowCount rows, counted cell
// by cell: what the ranges are read to give.
QList<int> rowsByCell(const QList<Rect> &rects, int rowCount)
{
    std::set<int> rows;
    for (const Rect &r : rects)
        for (int row = std::max(r[0], 0); row <= std::min(r[2], rowCount - 1); ++row)
            rows.insert(row);
    return QList<int>(rows.begin(), rows.end());
}
} // namespace

class RowSelectionTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The rows of a selection come from its ranges alone, however they lie: one per cell,
    // overlapping, touching, out of order, or beyond the rows shown (a view whose rows
    // shrank before its selection did).
    void selectedRowsFromRanges_data()
    {
        QTest::addColumn<QList<Rect>>("rects");
        QTest::addColumn<int>("rowCount");
        QTest::newRow("nothing") << QList<Rect>{} << 20;
        QTest::newRow("one row, a range per cell")
            << QList<Rect>{{4, 0, 4, 0}, {4, 1, 4, 1}, {4, 2, 4, 2}} << 20;
        QTest::newRow("overlapping and out of order")
            << QList<Rect>{{10, 0, 14, 2}, {2, 0, 5, 2}, {4, 1, 11, 1}} << 20;
        QTest::newRow("touching runs join") << QList<Rect>{{0, 0, 3, 2}, {4, 0, 6, 2}} << 20;
        QTest::newRow("apart runs stay apart")
            << QList<Rect>{{0, 0, 1, 2}, {3, 0, 3, 2}, {19, 0, 19, 2}} << 20;
        QTest::newRow("past the rows shown") << QList<Rect>{{8, 0, 12, 2}, {15, 0, 19, 2}} << 10;
        QTest::newRow("every row") << QList<Rect>{{0, 0, 19, 2}} << 20;
    }
    void selectedRowsFromRanges()
    {
        QFETCH(QList<Rect>, rects);
        QFETCH(int, rowCount);
        QStandardItemModel model(20, 3);
        QItemSelectionModel selection(&model);
        for (const Rect &r : rects)
            selection.select(QItemSelection(model.index(r[0], r[1]), model.index(r[2], r[3])),
                             QItemSelectionModel::Select);
        const QList<int> expected = rowsByCell(rects, rowCount);
        QCOMPARE(RowSelection::selectedRows(&selection, rowCount), expected);
        QCOMPARE(RowSelection::selectedRowCount(&selection, rowCount), expected.size());
        QCOMPARE(RowSelection::firstSelectedRow(&selection, rowCount),
                 expected.isEmpty() ? -1 : expected.first());
    }
};

TX_TEST_MAIN(RowSelectionTest)
#include "tst_rowselection.moc"
