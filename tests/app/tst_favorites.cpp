/*
 * Checks the stored favourites list, the import of GTK bookmarks files and the watch that repeats
 * this import, using real folders and files. Most cases write a list straight into UserDefaults,
 * act through FavoritesStore, then compare folder names and the number of change notifications.
 * That number is kept in one counter shared by the whole run, so init() clears it along with the
 * stored values and the bookmarks files. Where a post is due the count is polled, since it may
 * arrive only once the event loop runs.
 */
#include "app/favoritesstore.h"
#include "app/finderfavorites.h"
#include "platform/alert.h"
#include "platform/notificationcenter.h"
#include "platform/userdefaults.h"
#include "support/scriptedalerts.h"
#include "support/testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>

// The favourites store over "sidebarFavorites" and the GTK bookmarks reader it imports.
class FavoritesTest : public QObject
{
    Q_OBJECT

    QString home() const { return QDir::homePath(); }
    QString bookmarksPath() const { return home() + QStringLiteral("/.config/gtk-3.0/bookmarks"); }
    QString legacyPath() const { return home() + QStringLiteral("/.gtk-bookmarks"); }
    QString folder(const QString &name) const
    {
        return TestSupport::root() + QStringLiteral("/f/") + name;
    }

    // Writes the paths past the store, so a list with duplicates such as A, B, A can be set up,
    // which insert() would not build.
    void setList(const QStringList &names)
    {
        QStringList paths;
        for (const QString &n : names)
            paths << folder(n);
        UserDefaults::standard().setValue(QString::fromLatin1(FavoritesStore::key), paths);
    }
    // Goes through FavoritesStore::urls(), so with nothing stored this call itself triggers the
    // first-read fill. The last path component is enough to tell the test folders apart.
    QStringList names() const
    {
        QStringList result;
        for (const QUrl &url : FavoritesStore::urls())
            result << url.fileName();
        return result;
    }
    // Handed out by reference so that the observer can raise, and init() can reset, the same
    // number.
    int &posts()
    {
        static int count = 0;
        return count;
    }
    // Returns a bool so that the caller can wrap it in QVERIFY and stop there; a check inside a
    // helper leaves just the helper.
    [[nodiscard]] bool writeBookmarks(const QString &path, const QStringList &lines)
    {
        TX_CHECK(TestSupport::writeFile(path, lines.join(QLatin1Char('\n')).toUtf8() + "\n"));
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The folders must really exist, because the parser drops bookmarks whose folder is
        // absent. The name "missing" used later is left out here for that reason.
        for (const char *n : {"A", "B", "C", "D", "E", "with space", "ñandú"})
            QDir().mkpath(folder(QString::fromUtf8(n)));
        // Registered once for the run; doing this in init() would add an observer per case and
        // count a single post several times.
        NotificationCenter::shared().observe(QString::fromLatin1(FavoritesStore::changed), this,
                                             [this] { ++posts(); });
    }

    // Runs before each test function and each data row, so no case may rely on what another one
    // stored.
    void init()
    {
        // Stopped before the bookmarks files are deleted below, so that a watch left on by an
        // earlier case does not react to the deletion.
        FavoritesStore::stopFinderAutoSync();
        UserDefaults::standard().remove(QString::fromLatin1(FavoritesStore::key));
        // Folders imported once are remembered even after their removal, so B from an earlier case
        // could otherwise be skipped in the next.
        UserDefaults::standard().remove(QString::fromLatin1(FavoritesStore::importedKey));
        QFile::remove(bookmarksPath());
        QFile::remove(legacyPath());
        // Deletes these folders with their contents under whatever QDir::homePath() returns, so
        // the run depends on a scratch home directory.
        for (const char *d : {"Desktop", "Documents", "Downloads"})
            QDir(home() + QLatin1Char('/') + QLatin1String(d)).removeRecursively();
        // Delivers posts still queued from the previous case before the counter is zeroed; in the
        // reverse order they would count towards the next case.
        QCoreApplication::processEvents();
        posts() = 0;
    }

    void firstReadFillsFromStandardFoldersSilently()
    {
        QDir().mkpath(home() + QStringLiteral("/Documents"));
        QDir().mkpath(home() + QStringLiteral("/Downloads"));
        // Desktop is not created here, so it must be missing from the result: home comes first,
        // then the standard folders that exist.
        QList<QUrl> expected{QUrl::fromLocalFile(home()),
                             QUrl::fromLocalFile(home() + QStringLiteral("/Documents")),
                             QUrl::fromLocalFile(home() + QStringLiteral("/Downloads"))};
        QCOMPARE(FavoritesStore::urls(), expected);
        // Gives a queued post the chance to arrive; without this the zero below would prove
        // nothing.
        QCoreApplication::processEvents();
        QCOMPARE(posts(), 0);
        // The filled list has been stored, so later reads start from it instead of filling again.
        QVERIFY(UserDefaults::standard().stringListValue(QString::fromLatin1(FavoritesStore::key)));
    }

    void firstReadPrefersSystemFavorites()
    {
        // B is written before A to show that the file's order is kept, and the text after the
        // space is a label, not part of the path.
        QVERIFY(writeBookmarks(bookmarksPath(),
                               {QUrl::fromLocalFile(folder("B")).toString(QUrl::FullyEncoded),
                                QUrl::fromLocalFile(folder("A")).toString(QUrl::FullyEncoded)
                                    + " Label"}));
        QCOMPARE(names(), (QStringList{"B", "A"}));
        // The first read has already taken both folders, so the sync adds 0. That differs from
        // nullopt, which means there was no file it could import.
        QCOMPARE(FavoritesStore::syncWithFinder(), std::optional<int>(0));
    }

    // A stored empty list differs from an absent key: a user who removed everything must not get
    // the standard folders back. The second read shows that the first did not refill the list.
    void emptyListStaysEmpty()
    {
        UserDefaults::standard().setValue(QString::fromLatin1(FavoritesStore::key), QStringList());
        QVERIFY(FavoritesStore::urls().isEmpty());
        QVERIFY(FavoritesStore::urls().isEmpty());
    }

    void insert_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("added");
        QTest::addColumn<int>("index");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<int>("expectedPosts");
        QTest::newRow("middle") << QStringList{"A", "B"} << "C" << 1 << QStringList{"A", "C", "B"}
                                << 1;
        // Indexes outside the list are clamped: -5 becomes 0, and 99 becomes 2 for a list of two.
        QTest::newRow("below zero goes first")
            << QStringList{"A", "B"} << "C" << -5 << QStringList{"C", "A", "B"} << 1;
        QTest::newRow("past the end goes last")
            << QStringList{"A", "B"} << "C" << 99 << QStringList{"A", "B", "C"} << 1;
        // Inserting a listed folder neither moves nor repeats it, and nothing is posted.
        QTest::newRow("already listed")
            << QStringList{"A", "B"} << "A" << 2 << QStringList{"A", "B"} << 0;
    }

    void insert()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, added);
        QFETCH(int, index);
        QFETCH(QStringList, after);
        QFETCH(int, expectedPosts);
        setList(before);
        FavoritesStore::insert(QUrl::fromLocalFile(folder(added)), index);
        QCOMPARE(names(), after);
        QTRY_COMPARE(posts(), expectedPosts);
    }

    // The index names a gap in the list as it was before the move. Taking A out of A, B, C, D
    // shifts the rest down by one, so gap 3 becomes position 2 and gives B, C, A, D.
    void move_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("moved");
        QTest::addColumn<int>("index");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<int>("expectedPosts");
        const QStringList abcd{"A", "B", "C", "D"};
        QTest::newRow("first to 3") << abcd << "A" << 3 << QStringList{"B", "C", "A", "D"} << 1;
        QTest::newRow("first to 4") << abcd << "A" << 4 << QStringList{"B", "C", "D", "A"} << 1;
        QTest::newRow("first far past the end")
            << abcd << "A" << 40 << QStringList{"B", "C", "D", "A"} << 1;
        QTest::newRow("last to 0") << abcd << "D" << 0 << QStringList{"D", "A", "B", "C"} << 1;
        // Moving upwards needs no correction, since the removed entry lies after the target gap.
        QTest::newRow("third above first")
            << abcd << "C" << 0 << QStringList{"C", "A", "B", "D"} << 1;
        QTest::newRow("not listed") << abcd << "E" << 0 << abcd << 0;
        // The first A leaves position 0, gap 2 becomes position 1, and the other copy stays last:
        // B, A, A.
        QTest::newRow("duplicate moves the first")
            << QStringList{"A", "B", "A"} << "A" << 2 << QStringList{"B", "A", "A"} << 1;
    }

    void move()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, moved);
        QFETCH(int, index);
        QFETCH(QStringList, after);
        QFETCH(int, expectedPosts);
        setList(before);
        FavoritesStore::move(QUrl::fromLocalFile(folder(moved)), index);
        QCOMPARE(names(), after);
        QTRY_COMPARE(posts(), expectedPosts);
    }

    void removeDropsEveryCopyAndAlwaysPosts()
    {
        setList({"A", "B", "A"});
        FavoritesStore::remove(QUrl::fromLocalFile(folder("A")));
        QCOMPARE(names(), QStringList{"B"});
        QTRY_COMPARE(posts(), 1);
        // E was not in the list, yet the post still comes, which raises the count to 2.
        FavoritesStore::remove(QUrl::fromLocalFile(folder("E")));
        QCOMPARE(names(), QStringList{"B"});
        QTRY_COMPARE(posts(), 2);
    }

    void syncAppendsOnlyNewFolders()
    {
        setList({"A"});
        QCOMPARE(FavoritesStore::syncWithFinder(), std::nullopt); // no bookmarks file
        // A is already listed and B appears twice, so a single folder is new and is appended after
        // A.
        QVERIFY(writeBookmarks(bookmarksPath(), {QUrl::fromLocalFile(folder("B")).toString(),
                                                 QUrl::fromLocalFile(folder("A")).toString(),
                                                 QUrl::fromLocalFile(folder("B")).toString()}));
        QCOMPARE(FavoritesStore::syncWithFinder(), std::optional<int>(1));
        QCOMPARE(names(), (QStringList{"A", "B"}));
        QTRY_COMPARE(posts(), 1);
        QCOMPARE(FavoritesStore::syncWithFinder(), std::optional<int>(0));
        // Lets a wrongly sent post arrive before the count is checked to be still 1.
        QCoreApplication::processEvents();
        QCOMPARE(posts(), 1);
    }

    void bookmarksParsing()
    {
        // Kept are the local folders that exist. Skipped are the remote scheme, the foreign host,
        // the missing folder, the blank line and the text that is no URI. Encoding turns the space
        // in the path into %20, so the first real space starts the label.
        const QByteArray content =
            QUrl::fromLocalFile(folder("with space")).toEncoded() + " My label\n"
            + "sftp://host/srv/data Remote\n" + "file://otherhost/tmp\n"
            + QUrl::fromLocalFile(folder("missing")).toEncoded() + "\n" + "\n"
            + QUrl::fromLocalFile(folder(QString::fromUtf8("ñandú"))).toEncoded() + "\n"
            + QUrl::fromLocalFile(folder("with space")).toEncoded() + "\n" + "not a uri at all\n";
        const QList<QUrl> urls = FinderFavorites::parse(content);
        // Each folder once, however often (or however spelled) it is listed.
        QCOMPARE(urls, (QList<QUrl>{QUrl::fromLocalFile(folder("with space")),
                                    QUrl::fromLocalFile(folder(QString::fromUtf8("ñandú")))}));
        // Unencoded paths are accepted too, and a trailing "/" or "/./" still names the same
        // folder, so three lines give one entry.
        QCOMPARE(FinderFavorites::parse("file://" + QFile::encodeName(folder("A")) + "\nfile://"
                                        + QFile::encodeName(folder("A")) + "/\nfile://"
                                        + QFile::encodeName(folder("A")) + "/./\n"),
                 QList<QUrl>{QUrl::fromLocalFile(folder("A"))});
    }

    void bookmarksFileCandidates()
    {
        QCOMPARE(FinderFavorites::fileURL(), std::nullopt);
        QVERIFY(FinderFavorites::read().isEmpty());
        QVERIFY(writeBookmarks(legacyPath(), {QUrl::fromLocalFile(folder("C")).toString()}));
        QCOMPARE(FinderFavorites::fileURL(),
                 std::optional<QUrl>(QUrl::fromLocalFile(legacyPath())));
        QCOMPARE(FinderFavorites::read(), QList<QUrl>{QUrl::fromLocalFile(folder("C"))});
        // The older file is still there, but the gtk-3.0 one takes precedence and the two are not
        // merged: the result is D without C.
        QVERIFY(writeBookmarks(bookmarksPath(), {QUrl::fromLocalFile(folder("D")).toString()}));
        QCOMPARE(FinderFavorites::fileURL(),
                 std::optional<QUrl>(QUrl::fromLocalFile(bookmarksPath())));
        QCOMPARE(FinderFavorites::read(), QList<QUrl>{QUrl::fromLocalFile(folder("D"))});
    }

    void removedFavoriteStaysRemoved()
    {
        setList({"A"});
        QVERIFY(writeBookmarks(bookmarksPath(), {QUrl::fromLocalFile(folder("A")).toString(),
                                                 QUrl::fromLocalFile(folder("B")).toString()}));
        QCOMPARE(FavoritesStore::syncWithFinder(), std::optional<int>(1));
        FavoritesStore::remove(QUrl::fromLocalFile(folder("B")));
        QVERIFY(writeBookmarks(bookmarksPath(), {QUrl::fromLocalFile(folder("A")).toString(),
                                                 QUrl::fromLocalFile(folder("B")).toString(),
                                                 QUrl::fromLocalFile(folder("C")).toString()}));
        // B is in the file again but was imported and then removed, so the count of 1 is C alone.
        QCOMPARE(FavoritesStore::syncWithFinder(), std::optional<int>(1));
        QCOMPARE(names(), (QStringList{"A", "C"}));
    }

    void oversizedBookmarksRefused()
    {
        ScriptedAlerts alerts;
        setList({"A"});
        const QByteArray line = QUrl::fromLocalFile(folder("B")).toEncoded() + "\n";
        QByteArray big;
        // Stops at the first size above the limit, so the file is too large by at most one line.
        while (big.size() <= FinderFavorites::maxFileSize)
            big += line;
        QVERIFY(TestSupport::writeFile(bookmarksPath(), big));
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(FavoritesStore::syncWithFinder(), std::nullopt);
        QCOMPARE(FavoritesStore::syncWithFinder(), std::nullopt);
        QVERIFY(timer.elapsed() < 2000);
        QCOMPARE(names(), QStringList{"A"});
        QCOMPARE(alerts.requests.size(), 1); // told once
        QCOMPARE(alerts.requests[0].informativeText,
                 QStringLiteral("“") + bookmarksPath()
                     + QStringLiteral("” is larger than 1 MB and was not imported."));
        // Just within the bound, the many repeats make one favourite.
        big.truncate(FinderFavorites::maxFileSize - FinderFavorites::maxFileSize % line.size());
        // The cut falls on a line end: with lines of 30 bytes and a limit of 1000, 1000 - 1000 %
        // 30 = 990 leaves 33 whole lines and no broken address at the end.
        QVERIFY(TestSupport::writeFile(bookmarksPath(), big));
        QCOMPARE(FavoritesStore::syncWithFinder(), std::optional<int>(1));
        QCOMPARE(names(), (QStringList{"A", "B"}));
    }

    // GTK rewrites the file by renaming a new one over it; the watch must survive that.
    void autoSyncFollowsAtomicReplacement()
    {
        setList({"A"});
        QVERIFY(writeBookmarks(bookmarksPath(), {QUrl::fromLocalFile(folder("A")).toString()}));
        FavoritesStore::startFinderAutoSync();
        QVERIFY(FavoritesStore::isWatchingFinder());

        auto replace = [this](const QStringList &names) {
            QStringList lines;
            for (const QString &n : names)
                lines << QUrl::fromLocalFile(folder(n)).toString();
            // Placed beside the target because rename() works only within one filesystem.
            const QString temp = bookmarksPath() + QStringLiteral(".tmp");
            QVERIFY(writeBookmarks(temp, lines));
            QVERIFY(::rename(QFile::encodeName(temp).constData(),
                             QFile::encodeName(bookmarksPath()).constData())
                    == 0);
        };
        replace({"A", "B"});
        QTRY_COMPARE(names(), (QStringList{"A", "B"}));
        // Must be checked straight after the import: the replaced file is no longer watched, and
        // the new one is not watched yet.
        QVERIFY(!FavoritesStore::isWatchingFinder());
        // After the quiet second the new file is watched in turn.
        QTRY_VERIFY(FavoritesStore::isWatchingFinder());
        replace({"A", "B", "C"});
        QTRY_COMPARE(names(), (QStringList{"A", "B", "C"}));
        QTRY_VERIFY(FavoritesStore::isWatchingFinder());
        // A rewrite in place is seen as well.
        QVERIFY(writeBookmarks(bookmarksPath(), {QUrl::fromLocalFile(folder("D")).toString()}));
        // The file now lists D alone, yet A, B and C remain, as a sync adds entries and does not
        // remove those gone from the file.
        QTRY_COMPARE(names(), (QStringList{"A", "B", "C", "D"}));
    }
};

TX_TEST_MAIN_GUI(FavoritesTest)
#include "tst_favorites.moc"
