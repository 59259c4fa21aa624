/*
 * Each test changes a real folder and waits in the event loop for the watcher to report it. The
 * watch is started first, then a QSignalSpy is attached, and only then is the disk touched, so a
 * signal in the spy comes after the watch was set up. Every test has its own watchers.
 */
#include "platform/folderwatcher.h"
#include "support/testsupport.h"

#include <QDir>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>

class FolderWatcherTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void events_data()
    {
        // The value picks the branch in events(), whose last else takes anything unknown as a
        // write.
        QTest::addColumn<QString>("change");
        QTest::newRow("create") << "create";
        QTest::newRow("remove") << "remove";
        QTest::newRow("rename inside") << "rename";
        QTest::newRow("write a file") << "write";
    }
    void events()
    {
        QFETCH(QString, change);
        QTemporaryDir dir;
        QVERIFY(TestSupport::writeFile(dir.filePath("f"), "x"));
        FolderWatcher watcher;
        QVERIFY(watcher.watch(dir.path()));
        QSignalSpy spy(&watcher, &FolderWatcher::changed);
        if (change == "create")
            QVERIFY(TestSupport::writeFile(dir.filePath("new")));
        else if (change == "remove")
            QVERIFY(QFile::remove(dir.filePath("f")));
        else if (change == "rename")
            QVERIFY(QFile::rename(dir.filePath("f"), dir.filePath("g")));
        else
            QVERIFY(TestSupport::writeFile(dir.filePath("f"), "changed"));
        QVERIFY(spy.wait());
        QVERIFY(watcher.isWatching());
    }

    void folderRemovedEndsTheWatch()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("sub"));
        FolderWatcher watcher;
        QVERIFY(watcher.watch(dir.filePath("sub")));
        QSignalSpy spy(&watcher, &FolderWatcher::changed);
        QVERIFY(QDir(dir.path()).rmdir("sub"));
        // The watch ends while events are processed, so the check is retried with the event loop
        // running.
        QTRY_VERIFY(!watcher.isWatching());
        QVERIFY(spy.count() >= 1);
    }

    void twoWatchersOfOneFolder()
    {
        QTemporaryDir dir;
        FolderWatcher a, b;
        QVERIFY(a.watch(dir.path()));
        QVERIFY(b.watch(dir.path()));
        QSignalSpy spyA(&a, &FolderWatcher::changed), spyB(&b, &FolderWatcher::changed);
        QVERIFY(TestSupport::writeFile(dir.filePath("1")));
        // One condition covers both spies: wait() needs a new emission, so waiting for them in
        // turn would time out if both had already fired.
        QTRY_VERIFY(spyA.count() && spyB.count());
        // Stopping one leaves the other watching.
        a.stop();
        spyA.clear();
        spyB.clear();
        QVERIFY(TestSupport::writeFile(dir.filePath("2")));
        QVERIFY(spyB.wait());
        // Checked only after b has reported the second file.
        QCOMPARE(spyA.count(), 0);
    }

    void unwatchable()
    {
        FolderWatcher watcher;
        QVERIFY(!watcher.watch(QStringLiteral("/no/such/folder")));
        QVERIFY(!watcher.isWatching());
    }
};

TX_TEST_MAIN_GUI(FolderWatcherTest)
#include "tst_folderwatcher.moc"
