/*
 * Checks that a selection follows file names, not row numbers, from one listing to the next. A
 * carry is built from the old listing and the rows chosen in it, marks the records of a newly read
 * listing, and those marks are turned back into rows for the list and the icons. The first test
 * covers awkward names in the list, the second both views at once and a partly shown listing.
 */
#include "pane/selectioncarry.h"
#include "support/testsupport.h"

#include <QTest>

#include <memory>

namespace {
QList<FileItem> listing(const QStringList &names)
{
    QList<FileItem> items;
    for (const QString &name : names) {
        FileItem item;
        item.name = name;
        items.append(item);
    }
    return items;
}

// The rows of the listing after (read in that order) that the carry marks, shown whole or
// at the given positions.
SelectionCarry::Rows rowsAfter(SelectionCarry &carry, const QStringList &after,
                               const FileItemRows::Positions &shown = {})
{
    const QList<FileItem> read = listing(after);
    const std::vector<char> marks = carry.marksFor(read);
    // Empty positions stand for the whole listing, so this helper cannot express a view that shows
    // no rows.
    if (shown.empty())
        return SelectionCarry::rowsOf(FileItemRows(read), marks);
    return SelectionCarry::rowsOf(
        FileItemRows(read, std::make_shared<const FileItemRows::Positions>(shown)), marks);
}
} // namespace

class SelectionCarryTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Names are kept packed; whatever their characters, a row is found again exactly
    // when its name comes back unchanged.
    void rowsFollowTheirNames_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QList<int>>("expected");
        // The lone low surrogate cannot be held in valid UTF-8, so a name packed by a plain
        // conversion would not come back unchanged.
        const QStringList mixed{"a.txt", "Caf\u00e9.txt", "\u65e5\u672c.txt",
                                QString(QChar(0xdc80)) + "raw", "z.txt"};
        QTest::newRow("unchanged keeps its rows")
            << mixed << QList<int>{0, 1, 2, 3, 4} << mixed << QList<int>{0, 1, 2, 3, 4};
        QTest::newRow("an item added before them")
            << mixed << QList<int>{1, 3} << (QStringList{"0.txt"} + mixed) << QList<int>{2, 4};
        QTest::newRow("a gone item is dropped")
            << mixed << QList<int>{0, 2} << QStringList{"a.txt", "Caf\u00e9.txt", "z.txt"}
            << QList<int>{0};
        QTest::newRow("a name differing in one character is another item")
            << mixed << QList<int>{1, 2}
            << QStringList{"a.txt", "Cafe\u0301.txt", "\u65e5\u672b.txt", "\u65e5\u672c.txt"}
            << QList<int>{3};
        // b moves from row 1 to row 0 and c was never selected; matching by row would wrongly give
        // both rows.
        QTest::newRow("same length, other names")
            << QStringList{"a", "b"} << QList<int>{0, 1} << QStringList{"b", "c"} << QList<int>{0};
    }

    void rowsFollowTheirNames()
    {
        QFETCH(QStringList, before);
        QFETCH(QList<int>, selected);
        QFETCH(QStringList, after);
        QFETCH(QList<int>, expected);
        SelectionCarry::Rows rows;
        rows.list = selected;
        rows.listCurrent = selected.last();
        SelectionCarry carry(listing(before), rows, true);
        QCOMPARE(carry.listCount(), selected.size());
        const SelectionCarry::Rows found = rowsAfter(carry, after);
        QCOMPARE(found.list, expected);
        QCOMPARE(found.icons, QList<int>{});
        // indexOf gives -1 for a name that is gone, and the carry must agree: where the item at
        // row 2 is dropped, it was the current one, so listCurrent becomes -1.
        const qsizetype current = after.indexOf(before.at(selected.last()));
        QCOMPARE(found.listCurrent, int(current));
    }

    // Each view keeps its own rows and current row.
    void listAndIconsApart()
    {
        SelectionCarry::Rows rows;
        rows.list = {0, 1};
        rows.icons = {2};
        rows.listCurrent = 1;
        // The current icon, d, is not a selected one, so it must be carried apart from the
        // selection.
        rows.iconCurrent = 3;
        SelectionCarry carry(listing({"a", "b", "c", "d"}), rows, true);
        const SelectionCarry::Rows found = rowsAfter(carry, {"0", "a", "b", "c", "d"});
        QCOMPARE(found.list, (QList<int>{1, 2}));
        QCOMPARE(found.icons, QList<int>{3});
        QCOMPARE(found.listCurrent, 2);
        QCOMPARE(found.iconCurrent, 4);
        // Rows that show some of the listing read their records' marks by position.
        const SelectionCarry::Rows shown = rowsAfter(carry, {"d", "c", "b", "a"}, {0, 2, 3});
        // Positions 0, 2 and 3 show d, b, a. The list's b and a are then rows 1 and 2, and the
        // icons' c is hidden.
        QCOMPARE(shown.list, (QList<int>{1, 2}));
        QCOMPARE(shown.icons, QList<int>{});
        QCOMPARE(shown.listCurrent, 1);
        QCOMPARE(shown.iconCurrent, 0);
    }
};

TX_TEST_MAIN_CORE(SelectionCarryTest)
#include "tst_selectioncarry.moc"
