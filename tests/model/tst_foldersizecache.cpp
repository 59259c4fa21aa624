#include "model/foldersizecache.h"
#include "platform/notificationcenter.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <sys/stat.h>

namespace {
QUrl url(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

// Counts the size notifications from now on.
class UpdateSpy : public QSignalSpy
{
public:
    UpdateSpy() : QSignalSpy(&NotificationCenter::shared(), &NotificationCenter::posted) {}
    int updates() const
    {
        int n = 0;
        for (const QList<QVariant> &args : *this)
            n += args.at(0).toString() == QLatin1String(FolderSizeCache::updated);
        return n;
    }
};
} // namespace

class FolderSizeCacheTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void walkTotals_data()
    {
        QTest::addColumn<QStringList>("tree");
        QTest::addColumn<qint64>("total");
        // makeTree writes each file's own relative path as its content.
        QTest::newRow("empty") << QStringList{} << qint64(0);
        QTest::newRow("nested and hidden counted")
            << QStringList{"a", "d/bb", "d/e/.ccc", ".h/dd"} << qint64(1 + 4 + 8 + 5);
        QTest::newRow("folders add nothing") << QStringList{"x/", "y/z/"} << qint64(0);
    }
    void walkTotals()
    {
        QFETCH(QStringList, tree);
        QFETCH(qint64, total);
        QTemporaryDir dir;
        QVERIFY(TestSupport::makeTree(dir.path(), tree));
        QCOMPARE(FolderSizeCache::walk(dir.path()), total);
    }

    void unreadableTotalsZero()
    {
        QTemporaryDir dir;
        QCOMPARE(FolderSizeCache::walk(dir.filePath("missing")), qint64(0));
        QVERIFY(TestSupport::writeFile(dir.filePath("file"), "12345"));
        QCOMPARE(FolderSizeCache::walk(dir.filePath("file")), qint64(0));
    }

    void linksAreNotFollowed()
    {
        QTemporaryDir outside, dir;
        QVERIFY(TestSupport::writeFile(outside.filePath("big"), QByteArray(100000, 'x')));
        QVERIFY(TestSupport::writeFile(dir.filePath("own"), "123"));
        QVERIFY(QFile::link(outside.path(), dir.filePath("folderlink")));
        QVERIFY(QFile::link(outside.filePath("big"), dir.filePath("filelink")));
        QVERIFY(QFile::link(dir.path(), dir.filePath("loop")));
        // A link counts its own length, as the system reports it; nothing it points to.
        const qint64 links = outside.path().size() + outside.filePath("big").size()
                             + dir.path().size();
        QCOMPARE(FolderSizeCache::walk(dir.path()), 3 + links);
    }

    void staysOnItsFileSystem()
    {
        struct stat dev, shm;
        if (::stat("/dev", &dev) != 0 || ::stat("/dev/shm", &shm) != 0 || dev.st_dev == shm.st_dev)
            QSKIP("needs /dev/shm mounted apart from /dev");
        QTemporaryFile big(QStringLiteral("/dev/shm/tx-size-XXXXXX"));
        QVERIFY(big.open());
        big.fileName(); // gives the file its name in the folder
        QVERIFY(big.resize(qint64(1) << 30)); // sparse: costs no memory
        QVERIFY(FolderSizeCache::walk(QStringLiteral("/dev")) < (qint64(1) << 30));
        QVERIFY(FolderSizeCache::walk(QStringLiteral("/dev/shm")) >= (qint64(1) << 30));
    }

    void answersAfterTheWalk()
    {
        QTemporaryDir dir;
        QVERIFY(TestSupport::makeTree(dir.path(), {"f", "sub/g"}));
        auto &cache = FolderSizeCache::shared();
        UpdateSpy spy;
        QVERIFY(!cache.size(url(dir.path())));
        QVERIFY(!cache.size(url(dir.path()))); // a walk is under way: no second one
        QTRY_COMPARE(spy.updates(), 1);
        QCOMPARE(cache.size(url(dir.path())), std::optional<qint64>(1 + 5));
        QTest::qWait(100);
        QCOMPARE(spy.updates(), 1);
    }

    void invalidateByPrefix()
    {
        QTemporaryDir dir;
        QVERIFY(TestSupport::makeTree(dir.path(), {"Docs/sub/f", "Docs2/f", "Other/f"}));
        auto &cache = FolderSizeCache::shared();
        const QStringList folders{"Docs", "Docs/sub", "Docs2", "Other"};
        for (const QString &f : folders)
            cache.size(url(dir.filePath(f)));
        QTRY_VERIFY(std::all_of(folders.begin(), folders.end(), [&](const QString &f) {
            return cache.size(url(dir.filePath(f))).has_value();
        }));
        cache.invalidate(url(dir.filePath("Docs")));
        QVERIFY(!cache.size(url(dir.filePath("Docs"))));
        QVERIFY(!cache.size(url(dir.filePath("Docs/sub"))));
        QVERIFY(!cache.size(url(dir.filePath("Docs2"))));
        QVERIFY(cache.size(url(dir.filePath("Other"))).has_value());
        QTRY_VERIFY(std::all_of(folders.begin(), folders.end(), [&](const QString &f) {
            return cache.size(url(dir.filePath(f))).has_value();
        }));

        // A change deep inside: the folders holding it are stale as well, their
        // neighbours are not.
        QVERIFY(TestSupport::writeFile(dir.filePath("Docs/sub/big"), QByteArray(5000, 'x')));
        cache.invalidate(url(dir.filePath("Docs/sub")));
        QVERIFY(!cache.size(url(dir.filePath("Docs"))));
        QVERIFY(!cache.size(url(dir.filePath("Docs/sub"))));
        QVERIFY(cache.size(url(dir.filePath("Docs2"))).has_value());
        QVERIFY(cache.size(url(dir.filePath("Other"))).has_value());
        const qint64 small = QFileInfo(dir.filePath("Docs/sub/f")).size();
        QTRY_COMPARE(cache.size(url(dir.filePath("Docs"))), std::optional<qint64>(small + 5000));
        // Let the walks just started end before the next test counts notifications.
        QTRY_VERIFY(std::all_of(folders.begin(), folders.end(), [&](const QString &f) {
            return cache.size(url(dir.filePath(f))).has_value();
        }));
    }

    void invalidatedWalkDoesNotStore()
    {
        QTemporaryDir dir;
        QVERIFY(TestSupport::makeTree(dir.path(), {"f"}));
        auto &cache = FolderSizeCache::shared();
        UpdateSpy spy;
        QVERIFY(!cache.size(url(dir.path())));
        // The walk's result reaches the main thread only after this returns, so the
        // folder changes while the walk is under way.
        QVERIFY(TestSupport::writeFile(dir.filePath("more"), QByteArray(1000, 'x')));
        cache.invalidate(url(dir.path()));
        QTRY_COMPARE(spy.updates(), 1);
        QVERIFY(!cache.size(url(dir.path()))); // not stored: a fresh walk starts
        QTRY_COMPARE(spy.updates(), 2);
        QCOMPARE(cache.size(url(dir.path())), std::optional<qint64>(1 + 1000));
    }
};

TX_TEST_MAIN_GUI(FolderSizeCacheTest)
#include "tst_foldersizecache.moc"
