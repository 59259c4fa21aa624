#include "model/directorylisting.h"
#include "model/directorymodel.h"
#include "model/foldersizecache.h"
#include "model/settings.h"
#include "platform/blockingthreads.h"
#include "platform/filelabels.h"
#include "platform/folderwatcher.h"
#include "platform/notificationcenter.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <malloc.h>
#include <sys/time.h>
#include <unistd.h>

using SortKey = DirectoryModel::SortKey;

namespace {
QStringList names(const FileItemRows &items)
{
    QStringList out;
    for (const FileItem &item : items)
        out << item.displayName();
    return out;
}

bool setDate(const QString &path, qint64 secondsSinceEpoch)
{
    const struct timeval times[2] = {{time_t(secondsSinceEpoch), 0},
                                     {time_t(secondsSinceEpoch), 0}};
    return ::lutimes(QFile::encodeName(path).constData(), times) == 0;
}
} // namespace

class DirectoryModelTest : public QObject
{
    Q_OBJECT
    QTemporaryDir m_large;
    bool m_largeMade = false;

    // A folder too large to be filtered at once, made on first use: "f00000", "f00001"...
    QString largeFolder()
    {
        if (!m_largeMade) {
            for (int i = 0; i < DirectoryModel::filterAtOnceUpTo + 50; ++i)
                if (!TestSupport::writeFile(
                        m_large.filePath(QStringLiteral("f%1").arg(i, 5, 10, QLatin1Char('0')))))
                    return {};
            m_largeMade = true;
        }
        return m_large.path();
    }

private Q_SLOTS:
    void init() { ViewSettings::setShowHiddenFiles(false); }

    void fuzzyMatches_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("matches");
        QTest::newRow("letters in order") << "Report.pdf"
                                          << "rpt" << true;
        QTest::newRow("upper-case query") << "Report.pdf"
                                          << "RPT" << true;
        QTest::newRow("out of order") << "tpr.txt"
                                      << "rpt" << false;
        QTest::newRow("diacritic in name") << "Café.txt"
                                           << "cafe" << true;
        QTest::newRow("diacritic in query") << "CAFE.txt"
                                            << "café" << true;
        QTest::newRow("decomposed name") << QString::fromUtf8("Cafe\xcc\x81.txt") << "CAFÉ" << true;
        QTest::newRow("enye folds") << "Año.txt"
                                    << "ano" << true;
        QTest::newRow("repeated letter needs two") << "ab.txt"
                                                   << "aa" << false;
        QTest::newRow("greedy but complete") << "aXbXa"
                                             << "aba" << true;
        QTest::newRow("inner blank needs a blank") << "ab.txt"
                                                   << "a b" << false;
        QTest::newRow("inner blank matched") << "a b.txt"
                                             << "a b" << true;
        QTest::newRow("empty query") << "x"
                                     << "" << true;
        QTest::newRow("longer than name") << "ab"
                                          << "abc" << false;
        QTest::newRow("emoji cluster")
            << QString::fromUtf8("x\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd.png")
            << QString::fromUtf8("\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd") << true;
        QTest::newRow("part of a cluster is not a match")
            << QString::fromUtf8("\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd.png")
            << QString::fromUtf8("\xf0\x9f\x8f\xbd") << false;
        QTest::newRow("non-ASCII name, ASCII query") << "Über.txt"
                                                     << "ubr" << true;
    }
    void fuzzyMatches()
    {
        QFETCH(QString, name);
        QFETCH(QString, query);
        QFETCH(bool, matches);
        QCOMPARE(DirectoryModel::fuzzyMatches(name, query), matches);
    }

    void emptyFolderPublishesOnce()
    {
        QTemporaryDir dir;
        DirectoryModel model;
        int calls = 0;
        model.setOnChange([&] { ++calls; });
        model.load(QUrl::fromLocalFile(dir.path()));
        QVERIFY(model.items().isEmpty());
        QCOMPARE(calls, 1);
        QVERIFY(!model.isVirtual());
    }

    void unreadableListsEmpty_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::newRow("missing") << "gone";
        QTest::newRow("a file") << "file.txt";
    }
    void unreadableListsEmpty()
    {
        QFETCH(QString, relative);
        QTemporaryDir dir;
        QVERIFY(TestSupport::makeTree(dir.path(), {"file.txt"}));
        DirectoryModel model;
        int calls = 0;
        model.setOnChange([&] { ++calls; });
        model.load(QUrl::fromLocalFile(dir.filePath(relative)));
        QVERIFY(model.items().isEmpty());
        QCOMPARE(calls, 1);
    }

    void loadResolvesDots()
    {
        QTemporaryDir dir;
        QVERIFY(TestSupport::makeTree(dir.path(), {"a/", "b/x.txt"}));
        DirectoryModel model;
        model.load(QUrl::fromLocalFile(dir.path() + QStringLiteral("/a/./../b")));
        QCOMPARE(model.directoryURL(), QUrl::fromLocalFile(dir.filePath("b")));
        QCOMPARE(names(model.items()), QStringList{"x.txt"});
    }

    void filter_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("expected");
        const QStringList all{"folder", "a b.txt", "ab.txt", "Report.pdf", "zz.txt"};
        QTest::newRow("only blanks") << "  \t " << all;
        QTest::newRow("blanks around") << "  rep\t" << QStringList{"Report.pdf"};
        QTest::newRow("inner blank") << "a b" << QStringList{"a b.txt"};
        QTest::newRow("folders filtered too") << "fol" << QStringList{"folder"};
        QTest::newRow("nothing") << "qqq" << QStringList{};
    }
    void filter()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        QVERIFY(TestSupport::makeTree(dir.path(),
                                      {"folder/", "a b.txt", "ab.txt", "Report.pdf", "zz.txt"}));
        DirectoryModel model;
        model.setFilterText(filter);
        model.load(QUrl::fromLocalFile(dir.path()));
        QCOMPARE(names(model.items()), expected);
        QCOMPARE(model.filterText(), filter);
    }

    void sort_data()
    {
        QTest::addColumn<SortKey>("key");
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<QStringList>("expected");
        // Files: b.txt 5 bytes 2001, a.txt 5 bytes 2001, c.txt 1 byte 2003,
        // file10 9 bytes 2002, File9 2 bytes 2000; folders Zeta (link to one) and alpha.
        QTest::newRow("name ascending, numeric, any case")
            << SortKey::name << true
            << QStringList{"alpha", "Zeta", "a.txt", "b.txt", "c.txt", "File9", "file10"};
        QTest::newRow("name descending keeps folders first")
            << SortKey::name << false
            << QStringList{"Zeta", "alpha", "file10", "File9", "c.txt", "b.txt", "a.txt"};
        QTest::newRow("size ascending, ties by name")
            << SortKey::size << true
            << QStringList{"alpha", "Zeta", "c.txt", "File9", "a.txt", "b.txt", "file10"};
        QTest::newRow("size descending, ties still by ascending name")
            << SortKey::size << false
            << QStringList{"alpha", "Zeta", "file10", "a.txt", "b.txt", "File9", "c.txt"};
        QTest::newRow("date ascending, ties by name")
            << SortKey::date << true
            << QStringList{"alpha", "Zeta", "File9", "a.txt", "b.txt", "file10", "c.txt"};
        QTest::newRow("date descending, ties still by ascending name")
            << SortKey::date << false
            << QStringList{"alpha", "Zeta", "c.txt", "file10", "a.txt", "b.txt", "File9"};
    }
    void sort()
    {
        QFETCH(SortKey, key);
        QFETCH(bool, ascending);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        QVERIFY(TestSupport::makeTree(dir.path(), {"alpha/", ".target/"}));
        const struct {
            const char *name;
            QByteArray bytes;
            qint64 year;
        } files[] = {{"b.txt", "12345", 2001},
                     {"a.txt", "12345", 2001},
                     {"c.txt", "1", 2003},
                     {"file10", "123456789", 2002},
                     {"File9", "12", 2000}};
        for (const auto &f : files) {
            QVERIFY(TestSupport::writeFile(dir.filePath(f.name), f.bytes));
            QVERIFY(setDate(dir.filePath(f.name), (f.year - 1970) * 365 * 86400));
        }
        // A link to a folder sorts as a folder; both carry the same date, so their order
        // by date is the name order.
        QVERIFY(QFile::link(dir.filePath(".target"), dir.filePath("Zeta")));
        QVERIFY(setDate(dir.filePath("alpha"), 0));
        QVERIFY(setDate(dir.filePath(".target"), 0));

        DirectoryModel model;
        model.setSortKey(key);
        model.setSortAscending(ascending);
        model.load(QUrl::fromLocalFile(dir.path()));
        QCOMPARE(names(model.items()), expected);

        // Reached by re-sorting a listing that was sorted another way: the same order.
        DirectoryModel resorted;
        resorted.setSortKey(key == SortKey::date ? SortKey::size : SortKey::date);
        resorted.setSortAscending(!ascending);
        resorted.load(QUrl::fromLocalFile(dir.path()));
        resorted.setSortKey(key);
        resorted.setSortAscending(ascending);
        resorted.reapply();
        QCOMPARE(names(resorted.items()), expected);

        // Marks made for a reload on the listing as read follow each record through the
        // sort, shown filtered or not; whatever the marker held is let go of meanwhile.
        for (const QString &filter : {QString(), QStringLiteral("t")}) {
            model.setFilterText(filter);
            auto held = std::make_shared<int>();
            const std::weak_ptr<int> heldSeen = held;
            model.markNextListing([held = std::move(held)](const QList<FileItem> &listing) {
                std::vector<char> marks;
                for (const FileItem &item : listing)
                    marks.push_back(char(item.name.size()));
                return marks;
            });
            model.reload();
            QVERIFY(heldSeen.expired());
            const std::vector<char> marks = model.takeListingMarks();
            QCOMPARE(qsizetype(marks.size()), model.items().listing().size());
            QVERIFY(model.items().size() < qsizetype(marks.size()) || filter.isEmpty());
            for (qsizetype row = 0; row < model.items().size(); ++row)
                QCOMPARE(int(marks[size_t(model.items().positionOf(row))]),
                         int(model.items().at(row).name.size()));
            QVERIFY(model.takeListingMarks().empty());
        }
    }

    void filterKeystrokesKeepTheOrder()
    {
        // Each keystroke filters the listing as sorted; the result must equal a fresh
        // read with that filter, including names the collator holds equal ("Dup", "dup").
        QTemporaryDir dir;
        for (int i = 0; i < 5000; ++i)
            QVERIFY(
                TestSupport::writeFile(dir.filePath(QStringLiteral("r%1 s%2").arg(i).arg(i % 13)),
                                       QByteArray(i % 11, 'x')));
        QVERIFY(TestSupport::writeFile(dir.filePath("Dup"), "123"));
        QVERIFY(TestSupport::writeFile(dir.filePath("dup"), "123"));
        QVERIFY(TestSupport::makeTree(dir.path(), {"rs folder/"}));
        DirectoryModel model;
        model.setSortKey(SortKey::size);
        model.setSortAscending(false);
        model.load(QUrl::fromLocalFile(dir.path()));
        for (const char *text : {"r", "r1", "r1 s1", "r1", "du", " ", "r2"}) {
            model.setFilterText(QString::fromLatin1(text));
            model.reapply();
            DirectoryModel fresh;
            fresh.setSortKey(SortKey::size);
            fresh.setSortAscending(false);
            fresh.setFilterText(QString::fromLatin1(text));
            fresh.load(QUrl::fromLocalFile(dir.path()));
            QCOMPARE(names(model.items()), names(fresh.items()));
            QVERIFY2(!model.items().isEmpty(), text);
        }
        // A new order after filtering applies to the filtered items too.
        model.setSortKey(SortKey::name);
        model.setSortAscending(true);
        model.setFilterText(QStringLiteral("du"));
        model.reapply();
        QCOMPARE(names(model.items()), (QStringList{"Dup", "dup"}));
    }

    // A new filter over a large listing is matched on worker threads: the rows shown stay
    // until its matches land, and whatever changes the rows first (another keystroke,
    // erasing, a new order, a reload) wins over them, whether they were still being sought
    // or already on their way to the main thread.
    void largeListingFilterLandsLater_data()
    {
        QTest::addColumn<QString>("then");
        QTest::addColumn<bool>("matchesSent");
        for (const char *then : {"type", "erase", "sort", "reload"})
            for (const bool sent : {false, true})
                QTest::addRow("%s, matches %s", then, sent ? "sent" : "sought")
                    << QString::fromLatin1(then) << sent;
    }

    void largeListingFilterLandsLater()
    {
        QFETCH(QString, then);
        QFETCH(bool, matchesSent);
        const QString folder = largeFolder();
        QVERIFY(!folder.isEmpty());
        DirectoryModel model;
        int changes = 0;
        model.setOnChange([&] { ++changes; });
        model.load(QUrl::fromLocalFile(folder));
        const QStringList whole = names(model.items());
        QCOMPARE(whole.size(), DirectoryModel::filterAtOnceUpTo + 50);
        changes = 0;
        model.setFilterText(QStringLiteral("f1"));
        model.reapply();
        QVERIFY(model.isFiltering());
        QCOMPARE(names(model.items()), whole);
        QCOMPARE(changes, 0);
        if (matchesSent)
            BlockingThreads::shared().waitForIdle(
                std::chrono::seconds(30)); // sent, not yet delivered
        if (then == QLatin1String("type")) {
            model.setFilterText(QStringLiteral("f12"));
            model.reapply();
        } else if (then == QLatin1String("erase")) {
            model.setFilterText(QStringLiteral(" "));
            model.reapply();
            QVERIFY(!model.isFiltering());
        } else if (then == QLatin1String("sort")) {
            model.setSortAscending(false);
            model.reapply();
            QVERIFY(!model.isFiltering());
        } else {
            model.reload();
            QVERIFY(!model.isFiltering());
        }
        QTRY_VERIFY(!model.isFiltering());
        // Whatever the first filter sent is delivered now, and must change nothing.
        BlockingThreads::shared().waitForIdle(std::chrono::seconds(30));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(changes, 1);
        DirectoryModel fresh;
        fresh.setSortAscending(model.sortAscending());
        fresh.setFilterText(model.filterText());
        fresh.load(QUrl::fromLocalFile(folder));
        QCOMPARE(names(model.items()), names(fresh.items()));
        QVERIFY(!model.items().isEmpty());
    }

    void listingReadsLabels()
    {
        // Labels are read relative to the folder while listing: a labelled file and
        // folder, a file without one, and a link to the labelled file (a link's own
        // label is its own, never its target's).
        QTemporaryDir dir;
        QVERIFY(TestSupport::makeTree(dir.path(), {"folder/", "plain", "red"}));
        if (!FileLabels::setLabelNumber(dir.filePath("red"), 6))
            QSKIP("this file system keeps no user extended attributes");
        QVERIFY(FileLabels::setLabelNumber(dir.filePath("folder"), 4));
        QVERIFY(QFile::link(dir.filePath("red"), dir.filePath("link")));
        for (bool flat : {false, true}) {
            DirectoryModel model;
            model.setFlat(flat);
            model.load(QUrl::fromLocalFile(dir.path()));
            QMap<QString, int> labels;
            for (const FileItem &item : model.items())
                labels.insert(item.displayName(), item.labelNumber);
            const QMap<QString, int> expected{{"folder", 4}, {"plain", 0}, {"red", 6}, {"link", 0}};
            QCOMPARE(labels, expected);
        }
    }

    // A large listing shows its rows before its labels, which are read on a worker and
    // written into the very records shown, also when the rows were filtered or sorted
    // again before the labels came.
    void largeListingLabelsFollowTheRows_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<bool>("descending");
        QTest::newRow("as read") << QString() << false;
        QTest::newRow("filtered before the labels come") << QStringLiteral("f40") << false;
        QTest::newRow("sorted again before the labels come") << QString() << true;
    }

    void largeListingLabelsFollowTheRows()
    {
        QFETCH(QString, filter);
        QFETCH(bool, descending);
        QTemporaryDir dir;
        const int n = DirectoryModel::labelsBeforeRowsUpTo + 100;
        for (int i = 0; i < n; ++i)
            QVERIFY(TestSupport::writeFile(
                dir.filePath(QStringLiteral("f%1").arg(i, 4, 10, QLatin1Char('0')))));
        if (!FileLabels::setLabelNumber(dir.filePath("f4002"), 6))
            QSKIP("this file system keeps no user extended attributes");
        QVERIFY(FileLabels::setLabelNumber(dir.filePath("f0007"), 4));
        const QMap<QString, int> labelled{{"f4002", 6}, {"f0007", 4}};

        DirectoryModel model;
        QSignalSpy labelsRead(&model, &DirectoryModel::labelsRead);
        model.load(QUrl::fromLocalFile(dir.path()));
        QCOMPARE(model.items().size(), n);
        // The rows come first: the labels are handed over only through the event loop.
        QCOMPARE(model.items().at(4002).labelNumber, 0);
        model.setFilterText(filter);
        model.setSortAscending(!descending);
        model.reapply();
        const FileItemRows shown = model.items(); // as a view holds it
        QVERIFY(labelsRead.wait());
        QTRY_VERIFY([&] {
            for (const FileItem &item : shown)
                if (item.labelNumber != labelled.value(item.name, 0))
                    return false;
            return true;
        }());
        QCOMPARE(shown.size(), model.items().size());
        QVERIFY(shown.isSameAs(model.items()));
        // Views repaint for the positions the signal names: every labelled record lies
        // within them.
        const QList<FileItem> &listing = model.items().listing();
        for (qsizetype i = 0; i < listing.size(); ++i) {
            if (!listing.at(i).labelNumber)
                continue;
            bool named = false;
            for (const QList<QVariant> &span : std::as_const(labelsRead))
                named = named || (span.at(0).toLongLong() <= i && i <= span.at(1).toLongLong());
            QVERIFY2(named, qPrintable(listing.at(i).name));
        }
        // Clearing the filter shows every label from the listing itself.
        model.setFilterText(QString());
        model.reapply();
        QMap<QString, int> found;
        for (const FileItem &item : model.items())
            if (item.labelNumber)
                found.insert(item.name, item.labelNumber);
        QCOMPARE(found, labelled);
    }

    void largeFolderKeepsEveryItemInOrder()
    {
        // Large folders are read and keyed by several threads; nothing may be lost or
        // misplaced on the way.
        QTemporaryDir dir;
        const int n = 6000;
        for (int i = n; i >= 1; --i)
            QVERIFY(TestSupport::writeFile(dir.filePath(QStringLiteral("f%1").arg(i)),
                                           QByteArray(i % 7, 'x')));
        DirectoryModel model;
        model.load(QUrl::fromLocalFile(dir.path()));
        QCOMPARE(model.items().size(), n);
        for (int i = 0; i < n; ++i) {
            const FileItem &item = model.items().at(i);
            QCOMPARE(item.name, QStringLiteral("f%1").arg(i + 1));
            QCOMPARE(item.url(), QUrl::fromLocalFile(dir.filePath(item.name)));
            QCOMPARE(item.size, std::optional<qint64>((i + 1) % 7));
        }
    }

    void largeListingReusesWhatTheLastOneFreed()
    {
        // A reload lets go of the old listing before it reads the new one: the memory the
        // old names and sort keys took must take the new ones, even when threads have come
        // and stayed in between (the shared pool's, reading labels or sizes) and taken
        // whatever allocator arenas no thread held.
        QTemporaryDir dir;
        const int n = 20000;
        for (int i = 0; i < n; ++i)
            QVERIFY(TestSupport::writeFile(
                dir.filePath(QStringLiteral("a name of some length ") + QString::number(i)), {}));
        const auto systemBytes = [] {
            const struct mallinfo2 info = mallinfo2();
            return qint64(info.arena + info.hblkhd);
        };
        const auto read = [&] {
            QList<FileItem> items = DirectoryListing::listFolder(dir.path(), false, false);
            DirectoryListing::sortItems(items, SortKey::name, true);
            return items;
        };
        // A few times first, so that the allocator's own thresholds have settled; each
        // listing is let go at once.
        for (int warm = 0; warm < 3; ++warm)
            QCOMPARE(read().size(), n);

        std::mutex lock;
        std::condition_variable changed;
        int started = 0;
        bool leave = false;
        std::vector<std::thread> stayers;
        for (int t = 0; t < 4; ++t) {
            stayers.emplace_back([&] {
                static std::atomic<void *> kept;
                kept.store(std::malloc(64)); // a thread's first allocation takes an arena
                std::free(kept.exchange(nullptr));
                std::unique_lock<std::mutex> hold(lock);
                ++started;
                changed.notify_all();
                changed.wait(hold, [&] { return leave; });
            });
        }
        {
            std::unique_lock<std::mutex> hold(lock);
            changed.wait(hold, [&] { return started == 4; });
        }
        const qint64 beforeSecond = systemBytes();
        const QList<FileItem> second = read();
        const qint64 growth = systemBytes() - beforeSecond;
        {
            const std::lock_guard<std::mutex> hold(lock);
            leave = true;
            changed.notify_all();
        }
        for (std::thread &t : stayers)
            t.join();
        QCOMPARE(second.size(), n);
        // The names alone take more than 50 bytes each, and a listing that missed the freed
        // memory grew by over 100 bytes per item; a busy machine's other threads can take
        // a few hundred kilobytes meanwhile.
        QVERIFY2(growth < n * 48, qPrintable(QStringLiteral("grew by %1 bytes").arg(growth)));
    }

    void largeListingsAtOnce()
    {
        // Listings read on several threads at once share the helper threads: each still
        // gets its whole listing in order, and none waits for another's work.
        QTemporaryDir dir;
        const int n = 5000;
        for (int i = 0; i < n; ++i)
            QVERIFY(TestSupport::writeFile(dir.filePath(QString::number(100000 + i)), {}));
        std::vector<QStringList> listed(4);
        std::vector<std::thread> readers;
        for (size_t r = 0; r < listed.size(); ++r) {
            readers.emplace_back([&, r] {
                for (int round = 0; round < 5; ++round) {
                    QList<FileItem> items = DirectoryListing::listFolder(dir.path(), false, false);
                    DirectoryListing::sortItems(items, SortKey::name, round % 2 == 0);
                    listed[r] = names(items);
                }
            });
        }
        for (std::thread &t : readers)
            t.join();
        QStringList expected;
        for (int i = 0; i < n; ++i)
            expected << QString::number(100000 + i);
        for (const QStringList &one : listed)
            QCOMPARE(one, expected);
    }

    void hiddenItems()
    {
        QTemporaryDir dir;
        QVERIFY(TestSupport::makeTree(dir.path(), {".hidden", ".config/", "shown"}));
        DirectoryModel model;
        model.load(QUrl::fromLocalFile(dir.path()));
        QCOMPARE(names(model.items()), QStringList{"shown"});
        ViewSettings::setShowHiddenFiles(true);
        model.reload();
        QCOMPARE(names(model.items()), (QStringList{".config", ".hidden", "shown"}));
        QVERIFY(model.items().at(1).isHidden);
    }

    void flatView_data()
    {
        QTest::addColumn<bool>("showHidden");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("hidden off skips hidden folders' contents")
            << false << ""
            << QStringList{"a", "a/sub", "link", "a/k.txt", "a/sub/deep.txt", "top.txt"};
        QTest::newRow("hidden on")
            << true << "" << QStringList{".h",   "a",       "a/sub",          "link",   ".h/x.txt",
                                         ".top", "a/k.txt", "a/sub/deep.txt", "top.txt"};
        QTest::newRow("filter sees the relative path") << false << "ak" << QStringList{"a/k.txt"};
        QTest::newRow("slash in the filter") << false << "sub/d" << QStringList{"a/sub/deep.txt"};
    }
    void flatView()
    {
        QFETCH(bool, showHidden);
        QFETCH(QString, filter);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        QVERIFY(TestSupport::makeTree(dir.path(), {"a/k.txt", "a/sub/deep.txt", ".h/x.txt", ".top",
                                                   "top.txt"}));
        // A link back to the listed folder is listed but never entered.
        QVERIFY(QFile::link(dir.path(), dir.filePath("link")));
        ViewSettings::setShowHiddenFiles(showHidden);
        DirectoryModel model;
        model.setFlat(true);
        model.setFilterText(filter);
        model.load(QUrl::fromLocalFile(dir.path()));
        QCOMPARE(names(model.items()), expected);
        for (const FileItem &item : model.items())
            QCOMPARE(item.url(), QUrl::fromLocalFile(dir.filePath(item.displayName())));
    }

    void flatViewOfRootAndLimit()
    {
        const QList<FileItem> items = DirectoryListing::listTree(QStringLiteral("/"), false, 40);
        QCOMPARE(items.size(), 40);
        for (const FileItem &item : items)
            QCOMPARE(QLatin1Char('/') + item.displayName(), item.path());
    }

    // A flat view stopped at its limit knows it, so the status line can say so.
    void flatViewCutAtLimit()
    {
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath("deep")));
        for (int i = 0; i < DirectoryModel::flatLimit; ++i)
            QVERIFY(TestSupport::writeFile(dir.filePath(QStringLiteral("deep/f%1").arg(i))));
        DirectoryModel model;
        model.setFlat(true);
        model.load(QUrl::fromLocalFile(dir.path()));
        QCOMPARE(model.items().size(), qsizetype(DirectoryModel::flatLimit));
        QVERIFY(model.isCutAtLimit());
        model.setFlat(false);
        model.reload();
        QVERIFY(!model.isCutAtLimit());
    }

    void virtualList()
    {
        QTemporaryDir dir;
        QVERIFY(
            TestSupport::makeTree(dir.path(), {"z.txt", "a.txt", ".h.txt", "m.txt", "folder/x"}));
        DirectoryModel model;
        model.load(QUrl::fromLocalFile(dir.filePath("folder")));
        int calls = 0;
        model.setOnChange([&] { ++calls; });
        model.setFilterText(QStringLiteral("qqq"));
        const QList<QUrl> urls{QUrl::fromLocalFile(dir.filePath("z.txt")),
                               QUrl::fromLocalFile(dir.filePath("gone.txt")),
                               QUrl::fromLocalFile(dir.filePath(".h.txt")),
                               QUrl::fromLocalFile(dir.filePath("m.txt")),
                               QUrl::fromLocalFile(dir.filePath("a.txt"))};
        model.showVirtual(urls);
        QCOMPARE(calls, 1);
        QVERIFY(model.isVirtual());
        QCOMPARE(model.directoryURL(), QUrl::fromLocalFile(dir.filePath("folder")));
        // Given order; no filter, hidden rule or sort.
        QCOMPARE(names(model.items()), (QStringList{"z.txt", ".h.txt", "m.txt", "a.txt"}));

        // Any reload (a file action's, a changed switch's) shows the model's folder again,
        // watched: a file made there afterwards appears.
        model.setFilterText(QString());
        model.reload();
        QVERIFY(!model.isVirtual());
        QCOMPARE(names(model.items()), QStringList{"x"});
        QCOMPARE(calls, 2);
        QVERIFY(TestSupport::makeTree(dir.path(), {"folder/new"}));
        QTRY_COMPARE(names(model.items()), (QStringList{"new", "x"}));

        model.showVirtual(urls);
        QVERIFY(model.isVirtual());
        model.reapply();
        QVERIFY(!model.isVirtual());
        QCOMPARE(names(model.items()), (QStringList{"new", "x"}));
    }

    void changeBeforeVirtualListKeepsTheList()
    {
        QTemporaryDir dir, other;
        QVERIFY(TestSupport::makeTree(dir.path(), {"sub/x"}));
        QVERIFY(TestSupport::makeTree(other.path(), {"recent.txt"}));
        DirectoryModel model;
        model.load(QUrl::fromLocalFile(dir.filePath("sub")));
        int calls = 0;
        model.setOnChange([&] { ++calls; });
        // The folder goes away just before the list is shown; the delayed reload that
        // follows must neither leave the list nor climb to the parent. A second watcher
        // of the folder shares the model's inotify reads: once it has seen the removal,
        // so has the model, which has only scheduled its reload.
        FolderWatcher probe;
        QVERIFY(probe.watch(dir.filePath("sub")));
        QSignalSpy seen(&probe, &FolderWatcher::changed);
        QVERIFY(QDir(dir.filePath("sub")).removeRecursively());
        QTRY_VERIFY(!seen.isEmpty());
        QCOMPARE(calls, 0);
        model.showVirtual({QUrl::fromLocalFile(other.filePath("recent.txt"))});
        QTest::qWait(3 * DirectoryModel::reloadDelayMs);
        QVERIFY(model.isVirtual());
        QCOMPARE(names(model.items()), QStringList{"recent.txt"});
        QCOMPARE(model.directoryURL(), QUrl::fromLocalFile(dir.filePath("sub")));
    }

    void burstOfChangesReloadsOnce()
    {
        QTemporaryDir dir;
        DirectoryModel model;
        int calls = 0;
        model.setOnChange([&] { ++calls; });
        model.load(QUrl::fromLocalFile(dir.path()));
        QCOMPARE(calls, 1);
        for (int i = 0; i < 10; ++i)
            QVERIFY(TestSupport::writeFile(dir.filePath(QString::number(i))));
        QTRY_COMPARE(calls, 2);
        QCOMPARE(model.items().size(), 10);
        // Nothing further comes of the same burst.
        QTest::qWait(3 * DirectoryModel::reloadDelayMs);
        QCOMPARE(calls, 2);
    }

    void changeDropsCachedSizes()
    {
        QTemporaryDir dir;
        QVERIFY(TestSupport::makeTree(dir.path(), {"sub/f"}));
        const QUrl sub = QUrl::fromLocalFile(dir.filePath("sub"));
        auto &cache = FolderSizeCache::shared();
        QSignalSpy updated(&NotificationCenter::shared(), &NotificationCenter::posted);
        QVERIFY(!cache.size(sub));
        QTRY_VERIFY(cache.size(sub).has_value());
        QCOMPARE(*cache.size(sub), qint64(5)); // "sub/f" holds its own name

        DirectoryModel model;
        int calls = 0;
        model.setOnChange([&] { ++calls; });
        model.load(QUrl::fromLocalFile(dir.path()));
        QVERIFY(TestSupport::writeFile(dir.filePath("new")));
        QTRY_COMPARE(calls, 2);
        QVERIFY(!cache.size(sub)); // forgotten: a new walk has started
        QTRY_VERIFY(cache.size(sub).has_value());
    }

    void vanishedFolderClimbs_data()
    {
        QTest::addColumn<QString>("listed");
        QTest::addColumn<QString>("remove");
        QTest::addColumn<QString>("expected");
        QTest::newRow("parent gone too") << "a/b/c"
                                         << "a/b"
                                         << "a";
        QTest::newRow("only the folder") << "a/b/c"
                                         << "a/b/c"
                                         << "a/b";
    }
    void vanishedFolderClimbs()
    {
        QFETCH(QString, listed);
        QFETCH(QString, remove);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QVERIFY(TestSupport::makeTree(dir.path(), {"a/b/c/file"}));
        DirectoryModel model;
        model.load(QUrl::fromLocalFile(dir.filePath(listed)));
        QVERIFY(QDir(dir.filePath(remove)).removeRecursively());
        QTRY_COMPARE(model.directoryURL(), QUrl::fromLocalFile(dir.filePath(expected)));
        // The ancestor is watched now.
        QVERIFY(TestSupport::writeFile(dir.filePath(expected + "/later")));
        QTRY_VERIFY(names(model.items()).contains("later"));
    }

    // A file system gone under the listed folder, its folders still answering: the listing
    // climbs above its mount point. A folder on another mount (one whose path merely
    // begins with the same letters included) stays.
    void goneMountClimbsAboveItsMountPoint_data()
    {
        QTest::addColumn<QString>("listed");
        QTest::addColumn<QString>("mountPoint");
        QTest::addColumn<QString>("expected");
        QTest::newRow("inside") << "share/a/b"
                                << "share"
                                << "";
        QTest::newRow("the mount point") << "share"
                                         << "share"
                                         << "";
        QTest::newRow("mount point given with a slash") << "share/a"
                                                        << "share/"
                                                        << "";
        QTest::newRow("a mount above gone too") << "outer/share/a"
                                                << "outer/share"
                                                << "";
        QTest::newRow("another mount") << "shared/a"
                                       << "share"
                                       << "shared/a";
        QTest::newRow("a folder above the mount") << "outer"
                                                  << "outer/share"
                                                  << "outer";
    }
    void goneMountClimbsAboveItsMountPoint()
    {
        QFETCH(QString, listed);
        QFETCH(QString, mountPoint);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QVERIFY(
            TestSupport::makeTree(dir.path(), {"share/a/b/", "shared/a/file", "outer/share/a/"}));
        DirectoryModel model;
        model.load(QUrl::fromLocalFile(dir.filePath(listed)));
        model.mountWentAway(dir.filePath(mountPoint));
        // Every folder still exists here: where the listing goes is chosen from the mount
        // point, not from what the folders answer.
        const QString folder = expected.isEmpty()
                                   ? QFileInfo(QDir::cleanPath(dir.filePath(mountPoint))).path()
                                   : dir.filePath(expected);
        QCOMPARE(model.directoryURL(), QUrl::fromLocalFile(folder));
        QTRY_VERIFY(!model.items().isEmpty());
    }

    void renamedFolderClimbs()
    {
        QTemporaryDir dir;
        QVERIFY(TestSupport::makeTree(dir.path(), {"old/file"}));
        DirectoryModel model;
        model.load(QUrl::fromLocalFile(dir.filePath("old")));
        QVERIFY(QDir(dir.path()).rename("old", "new"));
        QTRY_COMPARE(model.directoryURL(), QUrl::fromLocalFile(dir.path()));
        QCOMPARE(names(model.items()), QStringList{"new"});
    }

    void recreatedFolderIsWatchedAgain()
    {
        QTemporaryDir dir;
        QVERIFY(TestSupport::makeTree(dir.path(), {"x/file"}));
        DirectoryModel model;
        int calls = 0;
        model.setOnChange([&] { ++calls; });
        model.load(QUrl::fromLocalFile(dir.filePath("x")));
        QVERIFY(QDir(dir.filePath("x")).removeRecursively());
        QVERIFY(QDir(dir.path()).mkdir("x"));
        QTRY_VERIFY(calls >= 2);
        QVERIFY(TestSupport::writeFile(dir.filePath("x/again")));
        QTRY_COMPARE(names(model.items()), QStringList{"again"});
        QCOMPARE(model.directoryURL(), QUrl::fromLocalFile(dir.filePath("x")));
    }

    void shutdownStopsWatching()
    {
        QTemporaryDir dir;
        DirectoryModel model;
        int calls = 0;
        model.setOnChange([&] { ++calls; });
        model.load(QUrl::fromLocalFile(dir.path()));
        model.shutdown();
        QVERIFY(TestSupport::writeFile(dir.filePath("f")));
        QTest::qWait(3 * DirectoryModel::reloadDelayMs);
        QCOMPARE(calls, 1);
    }
};

TX_TEST_MAIN_GUI(DirectoryModelTest)
#include "tst_directorymodel.moc"
