/*
 * Moves real files to the trash and inspects what lands on disk, along with the alert shown for
 * failures. TrashQueue takes a list of URLs and reports through a callback, so its tests wait with
 * QTRY_COMPARE, while Trash::shared().moveToTrash takes one path and returns a Status. Work
 * folders sit inside home to share its trash, except where a tmpfs is mounted as a second volume.
 * The trash is not emptied between tests, so they use different names or compare its contents
 * before and after.
 */
#include "model/trashqueue.h"
#include "platform/alert.h"
#include "platform/trash.h"
#include "support/scriptedalerts.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

class TrashTest : public QObject
{
    Q_OBJECT
private:
    ScriptedAlerts m_presenter;
    // Refers into m_presenter, so it must stay declared after it: members are initialized in
    // declaration order.
    QList<AlertRequest> &m_alerts = m_presenter.requests;
    QString trashFolder() const
    {
        // Written out by hand, so it is right only while XDG_DATA_HOME is unset, as initTestCase
        // arranges.
        return QDir::homePath() + QStringLiteral("/.local/share/Trash/files");
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A fresh account: no ~/.local/share yet, and no XDG_DATA_HOME to point elsewhere.
        qunsetenv("XDG_DATA_HOME");
        // Also succeeds when the folder does not exist. The first move then has to create the
        // whole trash path itself.
        QVERIFY(QDir(QDir::homePath() + QStringLiteral("/.local")).removeRecursively());
    }
    // Runs before each data row too, so the check for exactly one alert counts only that row's
    // own.
    void init() { m_alerts.clear(); }

    void trash_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QStringList>("failing");
        // The tree holds a file within "folder" but the request names the folder, so a folder with
        // contents must move as one item.
        QTest::newRow("all succeed") << QStringList{"a.txt", "folder/inner"}
                                     << QStringList{"a.txt", "folder"} << QStringList{};
        // The missing file sits in the middle: "two.txt" must still be moved after the failure.
        QTest::newRow("one vanished")
            << QStringList{"one.txt", "two.txt"} << QStringList{"one.txt", "gone.txt", "two.txt"}
            << QStringList{"gone.txt"};
        QTest::newRow("all vanished")
            << QStringList{} << QStringList{"x", "y"} << QStringList{"x", "y"};
    }
    void trash()
    {
        QFETCH(QStringList, present);
        QFETCH(QStringList, asked);
        QFETCH(QStringList, failing);
        QTemporaryDir dir(QDir::homePath() + QStringLiteral("/work-XXXXXX"));
        QVERIFY(TestSupport::makeTree(dir.path(), present));
        QList<QUrl> urls;
        for (const QString &name : asked)
            urls << QUrl::fromLocalFile(dir.filePath(name));
        int completions = 0;
        TrashQueue::moveToTrash(urls, [&] { ++completions; });
        QTRY_COMPARE(completions, 1);

        for (const QString &name : asked) {
            QVERIFY(!QFileInfo::exists(dir.filePath(name)));
            // The asked names contain no slash, so each can be looked up directly in the trash
            // folder. A vanished item must leave nothing there.
            QCOMPARE(QFileInfo::exists(trashFolder() + QLatin1Char('/') + name),
                     !failing.contains(name));
        }
        if (failing.isEmpty()) {
            QVERIFY(m_alerts.isEmpty());
            return;
        }
        // One alert covers the whole request: when both "x" and "y" are missing, it holds two
        // lines in the order asked.
        QCOMPARE(m_alerts.size(), 1);
        QCOMPARE(m_alerts.at(0).style, AlertRequest::Style::warning);
        QCOMPARE(m_alerts.at(0).message,
                 QStringLiteral("Some items could not be moved to the Trash"));
        QStringList lines;
        for (const QString &name : failing)
            lines << QStringLiteral("«%1»: %2")
                         .arg(name, QString::fromLocal8Bit(std::strerror(ENOENT)));
        QCOMPARE(m_alerts.at(0).informativeText, lines.join('\n'));
        // QTRY_COMPARE stops as soon as the count reaches 1, so a second callback would go unseen
        // without this wait.
        QTest::qWait(50);
        QCOMPARE(completions, 1);
    }

    void requestsRunInOrder()
    {
        QTemporaryDir dir(QDir::homePath() + QStringLiteral("/work-XXXXXX"));
        QVERIFY(TestSupport::makeTree(dir.path(), {"first", "second"}));
        QStringList order;
        // The requests are issued back to back without waiting, so only the queue can keep their
        // callbacks in order.
        TrashQueue::moveToTrash({QUrl::fromLocalFile(dir.filePath("first"))},
                                [&] { order << "first"; });
        TrashQueue::moveToTrash({QUrl::fromLocalFile(dir.filePath("second"))},
                                [&] { order << "second"; });
        // An empty request must still call back, and only after those ahead of it.
        TrashQueue::moveToTrash({}, [&] { order << "nothing"; });
        QTRY_COMPARE(order, (QStringList{"first", "second", "nothing"}));
        QVERIFY(m_alerts.isEmpty());
    }

    void sameNameTwice()
    {
        // The trash keeps both under distinct names; neither is lost.
        for (int i = 0; i < 2; ++i) {
            // A new folder on each pass lets two files share a name; the second arrives when
            // "twin.txt" is already taken in the trash.
            QTemporaryDir dir(QDir::homePath() + QStringLiteral("/work-XXXXXX"));
            QVERIFY(TestSupport::writeFile(dir.filePath("twin.txt"), QByteArray::number(i)));
            QVERIFY(Trash::shared().moveToTrash(dir.filePath("twin.txt")).ok());
        }
        const QStringList inTrash = QDir(trashFolder()).entryList({"twin*"}, QDir::Files);
        QCOMPARE(inTrash.size(), 2);
    }

    void whereTheDesktopLooks_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("otherVolume");
        QTest::newRow("home") << QByteArray("plain name.txt") << false;
        // 251 + 4 = 255 bytes, the usual limit for a file name on Linux. Adding ".trashinfo" would
        // make 265, so the trash has to shorten the name.
        QTest::newRow("255-byte name") << QByteArray(251, 'n') + ".txt" << false;
        QTest::newRow("255-byte name, blank and accent")
            << QByteArray("é ") + QByteArray(248, 'x') + ".md" << false;
        QTest::newRow("second file system") << QByteArray("on tmpfs.txt") << true;
        QTest::newRow("second file system, 255-byte name") << QByteArray(255, 'm') << true;
    }
    void whereTheDesktopLooks()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, otherVolume);
        QTemporaryDir dir(QDir::homePath() + QStringLiteral("/work-XXXXXX"));
        QString folder = dir.path();
        QString trash = QDir::homePath() + QStringLiteral("/.local/share/Trash");
        QByteArray expectedPath;
        if (otherVolume) {
            folder += QStringLiteral("/volume");
            QDir().mkpath(folder);
            // Skipping returns before the guard below exists, so nothing is unmounted unless the
            // mount succeeded.
            if (::geteuid() != 0
                || ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=1m")
                       != 0)
                QSKIP("needs permission to mount a tmpfs");
            // A second volume keeps its trash at its own top, named after the user's number:
            // mounting needs user 0, so this is ".Trash-0".
            trash = folder + QStringLiteral("/.Trash-") + QString::number(::geteuid());
            QVERIFY(TestSupport::makeTree(folder, {QStringLiteral("inner/")}));
            // On a second volume the recorded path is relative to its top: "inner/on%20tmpfs.txt".
            // Slashes are excluded from the encoding so they still separate folders.
            expectedPath = "inner/" + name.toPercentEncoding("/");
        }
        // Declared after dir, so it is destroyed first: the volume is detached before
        // QTemporaryDir removes the folder it was mounted on.
        const auto unmount = qScopeGuard([&] {
            if (otherVolume)
                ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
        });
        const QString item = (otherVolume ? folder + QStringLiteral("/inner/")
                                          : folder + QLatin1Char('/'))
                             + QString::fromUtf8(name);
        // The home trash records the absolute path, again percent-encoded: a blank becomes %20 and
        // "é" becomes %C3%A9.
        if (!otherVolume)
            expectedPath = QFile::encodeName(item).toPercentEncoding("/");
        QVERIFY(TestSupport::writeFile(item, "contents of " + name));
        // Earlier tests and rows leave records behind, so the new one is found by removing these
        // names from the later listing.
        const QStringList before = QDir(trash + QStringLiteral("/info")).entryList(QDir::Files);

        const Status status = Trash::shared().moveToTrash(item);
        QVERIFY2(status.ok(), qPrintable(status.error()));
        QVERIFY(!QFileInfo::exists(item));
        // The trash's two subfolders must not turn up directly in home.
        QVERIFY(!QFileInfo::exists(QDir::homePath() + QStringLiteral("/files")));
        QVERIFY(!QFileInfo::exists(QDir::homePath() + QStringLiteral("/info")));
        QStringList added = QDir(trash + QStringLiteral("/info")).entryList(QDir::Files);
        for (const QString &old : before)
            added.removeOne(old);
        QCOMPARE(added.size(), 1);
        QVERIFY(added[0].endsWith(QStringLiteral(".trashinfo")));
        // The limit is counted in encoded bytes and includes the suffix, which leaves at most 245
        // for the rest.
        QVERIFY(QFile::encodeName(added[0]).size() <= 255);
        const QList<QByteArray> lines =
            TestSupport::readFile(trash + QStringLiteral("/info/") + added[0]).split('\n');
        QVERIFY(lines.size() >= 3);
        QCOMPARE(lines[0], QByteArray("[Trash Info]"));
        QCOMPARE(lines[1], "Path=" + expectedPath);
        QVERIFY(lines[2].startsWith("DeletionDate="));
        // "DeletionDate=" is 13 characters long, so what follows is the date alone.
        QVERIFY(
            QDateTime::fromString(QString::fromLatin1(lines[2].mid(13)), Qt::ISODate).isValid());
        // Dropping the 10 characters of ".trashinfo" gives the name of the kept file. Reading it
        // through the record shows that the two belong together, even when the name was shortened.
        const QString inTrash = trash + QStringLiteral("/files/") + added[0].chopped(10);
        QCOMPARE(TestSupport::readFile(inTrash), "contents of " + name);
    }
};

TX_TEST_MAIN_GUI(TrashTest)
#include "tst_trash.moc"
