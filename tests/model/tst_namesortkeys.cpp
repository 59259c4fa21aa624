/*
 * Checks that sort keys built once per name order names as a QCollator does, and that a large
 * listing ends up as one std::stable_sort would leave it. The first test builds the keys over one
 * list and sets each pair of indexes against the collator's answer. The second writes its ordering
 * rules out as a comparator, sorts a copy with it and compares that item by item with what
 * DirectoryListing::sortItems leaves. Both rely on collatorFor for the reference order.
 */
#include "model/directorylisting.h"
#include "model/namesortkeys.h"
#include "platform/pathcodec.h"
#include "support/testsupport.h"

#include <QCollator>
#include <QGuiApplication>
#include <QRandomGenerator>

#include <algorithm>

namespace {
// Comparison results carry meaning only in their sign, so both sides are reduced before they are
// compared: 5 gives 1 - 0 = 1 and -3 gives 0 - 1 = -1.
int sign(int n)
{
    return (n > 0) - (n < 0);
}

// The reference order: digits compare by value, so "file2" comes before "file10", and names that
// differ only in case tie. The tests hold only while these options match the ones behind the keys.
QCollator collatorFor(const QLocale &locale)
{
    QCollator c(locale);
    c.setNumericMode(true);
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
}

FileItem itemNamed(const QString &name, bool folder = false, qint64 size = 0)
{
    FileItem item;
    item.name = name;
    item.setDisplayName(PathCodec::displayName(name));
    item.isDirectory = folder;
    // A folder's size stays unset even if the caller passes one; the size test then reads it as
    // -1.
    if (!folder)
        item.size = size;
    return item;
}
} // namespace

class NameSortKeysTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The default locale belongs to the whole process and ordersAsTheCollator changes it. Qt Test
    // runs this after each data row, so no row or later test inherits Swedish or German rules.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    // The packed keys must order every pair of names as the collator does, or a listing
    // would sort differently from the names the pane compares elsewhere.
    void ordersAsTheCollator_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::newRow("C borrows English") << QLocale::c();
        QTest::newRow("Spanish") << QLocale(QLocale::Spanish, QLocale::Spain);
        QTest::newRow("Swedish") << QLocale(QLocale::Swedish, QLocale::Sweden);
        QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany);
    }
    void ordersAsTheCollator()
    {
        QFETCH(QLocale, locale);
        // The keys take no locale argument, so the row's choice can reach them only through the
        // default, which must be set before they are built.
        QLocale::setDefault(locale);
        // For the C row the expected order is that of American English, not the plain character
        // order of the C locale.
        const QLocale used = locale.language() == QLocale::C
                                 ? QLocale(QLocale::English, QLocale::UnitedStates)
                                 : locale;
        const QCollator collator = collatorFor(used);
        const QStringList names = {
            "file2",
            "file10",
            "File9",
            "file09",
            "007",
            "7",
            "a",
            "A",
            "á",
            "Ä",
            "b",
            "z",
            "å",
            "ñandú",
            "nube",
            "Ñu",
            "straße",
            "strasse",
            "-dash",
            "_under",
            " space",
            ".hidden",
            "a b",
            "a-b",
            "a_b",
            "ab",
            "résumé",
            "resume",
            "日本",
            "Ωmega",
            "😀 smile",
            "x1y2",
            "x1y10",
            "%1",
            "line\nbreak",
            "",
            PathCodec::displayName(PathCodec::decode(QByteArray("bad\xff"))),
            // Keys longer than a range's first buffer: it must grow without losing keys.
            QString(120, QChar(0x00e9)) + QStringLiteral(" 12"),
            QString(120, QChar(0x00e9)) + QStringLiteral(" 9"),
        };
        QList<FileItem> items;
        for (const QString &name : names)
            items.append(itemNamed(name));
        // Sized for the whole list, then filled in two half-open ranges: 39 names give [0, 19) and
        // [19, 39). Pairs such as 0 and 38 therefore compare keys from different ranges.
        NameSortKeys keys(items.size());
        keys.build(items, 0, items.size() / 2);
        keys.build(items, items.size() / 2, items.size());
        // Covers both orders of each pair and each name against itself, so a tie must give zero
        // and swapping the arguments must flip the sign.
        for (qsizetype a = 0; a < items.size(); ++a) {
            for (qsizetype b = 0; b < items.size(); ++b) {
                const int expected = sign(collator.compare(names.at(a), names.at(b)));
                if (sign(keys.compare(a, b)) != expected)
                    QFAIL(qPrintable(QStringLiteral("%1 against %2: %3 expected")
                                         .arg(names.at(a), names.at(b))
                                         .arg(expected)));
            }
        }
    }

    // A large listing is sorted in ranges on several threads and merged: the result must
    // be that of one stable sort by the same rules, in both directions and by size.
    void largeListingSortsAsOneSort_data()
    {
        QTest::addColumn<DirectoryModel::SortKey>("key");
        QTest::addColumn<bool>("ascending");
        QTest::newRow("name ascending") << DirectoryModel::SortKey::name << true;
        QTest::newRow("name descending") << DirectoryModel::SortKey::name << false;
        QTest::newRow("size ascending") << DirectoryModel::SortKey::size << true;
        QTest::newRow("size descending") << DirectoryModel::SortKey::size << false;
    }
    void largeListingSortsAsOneSort()
    {
        QFETCH(DirectoryModel::SortKey, key);
        QFETCH(bool, ascending);
        // The fixed seed yields the same numbers on each run, so a failure can be repeated.
        QRandomGenerator random(19);
        QList<FileItem> items;
        for (int i = 0; i < 12000; ++i) {
            // Few distinct sizes and names equal but for case, so ties are common.
            const QString base = QStringLiteral("Item %1").arg(random.bounded(3000));
            const QString name = random.bounded(2) ? base : base.toLower();
            items.append(itemNamed(name + QStringLiteral("-%1").arg(i % 3), random.bounded(10) == 0,
                                   random.bounded(50)));
        }
        // Copied before sorting: equal items keep their input order, so both sorts must start from
        // the same one.
        QList<FileItem> expected = items;
        const QCollator collator = collatorFor(QLocale(QLocale::English, QLocale::UnitedStates));
        auto nameBefore = [&](const FileItem &a, const FileItem &b) {
            const int order = collator.compare(a.displayName(), b.displayName());
            // Names that tie in the collator fall back to exact comparison: "Item 5-0" comes
            // before "item 5-0" because 'I' has the lower code.
            return order != 0 ? order < 0 : a.name < b.name;
        };
        auto value = [&](const FileItem &item) { return item.size.value_or(-1); };
        auto primary = [&](const FileItem &a, const FileItem &b) {
            return key == DirectoryModel::SortKey::name ? nameBefore(a, b) : value(a) < value(b);
        };
        std::stable_sort(expected.begin(), expected.end(),
                         [&](const FileItem &a, const FileItem &b) {
                             // Tested before the direction is applied, so folders lead in
                             // descending order too.
                             if (a.isDirectory != b.isDirectory)
                                 return a.isDirectory;
                             // Equal sizes go by ascending name in both directions. Folders all
                             // count as -1, so among themselves they are ordered by name.
                             if (key != DirectoryModel::SortKey::name && value(a) == value(b))
                                 return nameBefore(a, b);
                             // Descending swaps the arguments instead of negating the result. A
                             // negated test would be true both ways for equal items, which
                             // std::stable_sort does not allow.
                             return ascending ? primary(a, b) : primary(b, a);
                         });

        DirectoryListing::sortItems(items, key, ascending);
        QCOMPARE(items.size(), expected.size());
        for (qsizetype i = 0; i < items.size(); ++i) {
            QCOMPARE(items.at(i).name, expected.at(i).name);
            // Items can share a name yet differ in size, so when sorting by name this is what
            // reveals equal items that changed places.
            QCOMPARE(items.at(i).size, expected.at(i).size);
        }
    }
};

TX_TEST_MAIN_GUI(NameSortKeysTest)
#include "tst_namesortkeys.moc"
