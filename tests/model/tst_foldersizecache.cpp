#include "model/foldersizecache.h"
#include "platform/notificationcenter.h"
#include "platform/pathcodec.h"
#include "platform/processend.h"
#include "platform/servermounter.h"
#include "support/testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>

#include <algorithm>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <sys/mount.h>
#include <unistd.h>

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
// This machine's own files as a share of the session's virtual file system daemon shows
// them, through its FUSE folder: a symbolic link there looks like the folder it points at,
// as on a server mounted with Connect to Server. Gives the FUSE path of "/", or nothing.
QString mountLocalShare()
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return {};
    // The daemon's FUSE folder comes up a moment after the daemon itself.
    for (int attempt = 0; attempt < 5; ++attempt) {
        Result<ServerMounter::Mounted> mounted = ServerMounter::Mounted{};
        std::thread worker(
            [&] { mounted = ServerMounter::shared().mount(QUrl("localtest:///"), nullptr); });
        worker.join();
        if (mounted && !mounted->localPath.isEmpty())
            return mounted->localPath;
        QThread::msleep(500);
    }
    return {};
}

bool unmountLocalShare()
{
    QProcess gio;
    gio.start("gio", {"mount", "-u", "localtest:///"});
    return gio.waitForFinished(30000) && gio.exitStatus() == QProcess::NormalExit
           && gio.exitCode() == 0;
}

// A tree of 8^depth folders below base, each with a small file, and links that lead back
// up: followed, they never end.
bool makeLoopingTree(const QString &base, int depth)
{
    QStringList paths{"f"};
    QStringList level{""};
    for (int d = 0; d < depth; ++d) {
        QStringList next;
        for (const QString &folder : level)
            for (int i = 0; i < 8; ++i)
                next << folder + QString::number(i) + "/";
        for (const QString &folder : next)
            paths << folder + "f";
        level = next;
    }
    if (!TestSupport::makeTree(base, paths))
        return false;
    for (const char *target : {"..", "../..", "."}) {
        const QByteArray link = PathCodec::encode(base + "/0/" + QString::number(qHash(target)));
        if (::symlink(target, link.constData()) != 0)
            return false;
    }
    return true;
}
// The process serving this test session's local share (found by its bus address), or 0.
pid_t localShareServer()
{
    const QByteArray bus = "DBUS_SESSION_BUS_ADDRESS=" + qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QStringList pids = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        const QString exe = QFile::symLinkTarget("/proc/" + pid + "/exe");
        if (!exe.endsWith("/gvfsd-localtest"))
            continue;
        if (TestSupport::readFile("/proc/" + pid + "/environ").split('\0').contains(bus))
            return pid_t(pid.toInt());
    }
    return 0;
}

// This process's threads that walk for folder sizes: what each is doing (the number of
// the system call it waits in, "running" when it runs) and the CPU time it has had.
struct WalkThread {
    QByteArray syscall;
    qint64 ticks = 0;
};
QList<WalkThread> walkThreads()
{
    QList<WalkThread> threads;
    const QString tasks = "/proc/self/task/";
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (TestSupport::readFile(tasks + task + "/comm") != "tx-folder-size\n")
            continue;
        const QByteArray stat = TestSupport::readFile(tasks + task + "/stat");
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        threads << WalkThread{TestSupport::readFile(tasks + task + "/syscall").split(' ').value(0),
                              fields.value(11).toLongLong() + fields.value(12).toLongLong()};
    }
    return threads;
}
qint64 walkTicks()
{
    qint64 ticks = 0;
    for (const WalkThread &t : walkThreads())
        ticks += t.ticks;
    return ticks;
}
// Walk threads that are not waiting on a lock or for work (the futex call, 202).
int walkThreadsBusy()
{
    const QList<WalkThread> threads = walkThreads();
    return int(std::count_if(threads.begin(), threads.end(),
                             [](const WalkThread &t) { return t.syscall != "202"; }));
}

QElapsedTimer applicationEnd;

// Runs once the application object is gone, in the process that walked.
void reportAfterTheApplication()
{
    std::printf("end took %lld ms\n", applicationEnd.elapsed());
    const qint64 ticks = walkTicks();
    QThread::msleep(500);
    std::printf("walk ticks after the end: %lld\n", walkTicks() - ticks);
    // The share's server answers again: the walk it held returns, to nothing.
    ::kill(pid_t(qEnvironmentVariableIntValue("TX_SIZE_SERVER")), SIGCONT);
    QElapsedTimer clock;
    clock.start();
    // The returning walk can pass through a lock on its way (a futex wait too): every
    // thread must be seen waiting for a tenth of a second in a row.
    int busy = walkThreadsBusy();
    for (int quiet = 0; quiet < 5 && clock.elapsed() < 10000;) {
        QThread::msleep(20);
        busy = walkThreadsBusy();
        quiet = busy == 0 ? quiet + 1 : 0;
    }
    std::printf("walk threads busy once the server answers: %d\n", busy);
    std::fflush(stdout);
}

} // namespace

class FolderSizeCacheTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // A process started by a test to walk the share has the runtime folder from its
        // parent.
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")
            || qEnvironmentVariableIsSet("TX_SIZE_SHARED_FOLDER"))
            return;
        TestSupport::mountLocalTestShare();
    }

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

    // A folder reached by a second name (a bind mount inside itself) is summed once.
    void folderEnteredOnce()
    {
        QTemporaryDir dir;
        QVERIFY(TestSupport::makeTree(dir.path(), {"f", "a/inner/"}));
        const QByteArray inner = PathCodec::encode(dir.filePath("a/inner"));
        if (::geteuid() != 0
            || ::mount(PathCodec::encode(dir.path()).constData(), inner.constData(), nullptr,
                       MS_BIND, nullptr)
                   != 0)
            QSKIP("needs permission to bind-mount a folder");
        const auto unmount = qScopeGuard([&] { ::umount2(inner.constData(), MNT_DETACH); });
        QCOMPARE(FolderSizeCache::walk(dir.path()), std::optional<qint64>(1));
    }

    // On a share, links look like folders: the walk still never enters one, and ends.
    void linksOnAShareAreNotFollowed()
    {
        const QString share = mountLocalShare();
        if (share.isEmpty())
            QSKIP("the virtual file system daemon's FUSE folder is not available");
        QTemporaryDir dir;
        QVERIFY(makeLoopingTree(dir.path(), 1));
        auto &cache = FolderSizeCache::shared();
        QVERIFY(!cache.size(url(share + dir.path())));
        QTRY_VERIFY_WITH_TIMEOUT(cache.size(url(share + dir.path())), 20000);
        QCOMPARE(cache.size(url(share + dir.path())), FolderSizeCache::walk(dir.path()));
    }

    // A link to a folder, asked for itself (the share's listing shows it as a folder), is
    // sized as the same link on a local disk is: by nothing it points to.
    void aLinkOnAShareIsNotSizedByItsTarget()
    {
        const QString share = mountLocalShare();
        if (share.isEmpty())
            QSKIP("the virtual file system daemon's FUSE folder is not available");
        QTemporaryDir dir;
        QVERIFY(TestSupport::writeFile(dir.filePath("target/big"), QByteArray(100000, 'x')));
        QVERIFY(QFile::link(dir.filePath("target"), dir.filePath("link")));
        QVERIFY(QFile::link("target", dir.filePath("relative")));
        auto &cache = FolderSizeCache::shared();
        for (const char *name : {"link", "relative"}) {
            const QString onShare = share + dir.filePath(name);
            QVERIFY(QFileInfo(onShare).isDir()); // through FUSE the link reads as a folder
            QVERIFY(!cache.size(url(onShare)));
            QTRY_VERIFY_WITH_TIMEOUT(cache.size(url(onShare)), 20000);
            QCOMPARE(cache.size(url(onShare)), FolderSizeCache::walk(dir.filePath(name)));
        }
        QCOMPARE(FolderSizeCache::walk(dir.filePath("link")), std::optional<qint64>(0));
        // The folder itself is still summed through the share.
        QVERIFY(!cache.size(url(share + dir.filePath("target"))));
        QTRY_COMPARE_WITH_TIMEOUT(cache.size(url(share + dir.filePath("target"))),
                                  std::optional<qint64>(100000), 20000);
    }

    // Walks of a slow share take their own lane: sizes of local folders arrive while they
    // run, walks stop when the view leaves their folder or an unmount is asked, and the
    // unmount then succeeds.
    void shareWalksNeitherStarveNorHold()
    {
        const QString share = mountLocalShare();
        if (share.isEmpty())
            QSKIP("the virtual file system daemon's FUSE folder is not available");
        QTemporaryDir remote;
        for (const char *big : {"b1", "b2", "b3"})
            QVERIFY(makeLoopingTree(remote.filePath(big), 3)); // 585 folders each
        QVERIFY(TestSupport::makeTree(remote.path(), {"small/f"}));
        QTemporaryDir local;
        QVERIFY(TestSupport::makeTree(local.path(), {"sub/abc"}));
        auto &cache = FolderSizeCache::shared();
        int view = 0;
        cache.setShownFolder(&view, url(share + remote.path()));
        const auto unshow = qScopeGuard([&] { cache.setShownFolder(&view, QUrl()); });
        for (const char *big : {"b1", "b2", "b3"})
            QVERIFY(!cache.size(url(share + remote.filePath(big))));
        QVERIFY(!cache.size(url(local.filePath("sub"))));
        QTRY_COMPARE_WITH_TIMEOUT(cache.size(url(local.filePath("sub"))), std::optional<qint64>(7),
                                  3000);
        QVERIFY(!cache.size(url(share + remote.filePath("b1")))); // still under way

        // The view moves to another folder of the share: the big walks stop, and a small
        // one there does not wait for them.
        cache.setShownFolder(&view, url(share + remote.filePath("small")));
        cache.setShownFolder(&view, url(share + remote.path()));
        QVERIFY(!cache.size(url(share + remote.filePath("small"))));
        QTRY_COMPARE_WITH_TIMEOUT(cache.size(url(share + remote.filePath("small"))),
                                  std::optional<qint64>(7), 3000);

        // Eject: the walks under way there stop, and the share unmounts.
        for (const char *big : {"b1", "b2"})
            QVERIFY(!cache.size(url(share + remote.filePath(big))));
        QTest::qWait(300);
        cache.stopWalksUnder(url(share));
        const auto resume = qScopeGuard([&] { cache.resumeWalksUnder(url(share)); });
        QVERIFY(!cache.size(url(share + remote.filePath("b3")))); // starts no walk
        QVERIFY(unmountLocalShare());
    }

    // The application ends while two walks are under way: one of a large local tree and
    // one on a share whose server stopped answering. The end stops the first and is held
    // by the second no longer than the deadline of every wait at the end; once the server
    // answers after the application has gone, it returns and waits like the others.
    void walksEndWithTheApplication()
    {
        auto &cache = FolderSizeCache::shared();
        if (qEnvironmentVariableIsSet("TX_SIZE_SHARED_FOLDER")) {
            QVERIFY(!cache.size(url("/usr")));
            QVERIFY(!cache.size(url(qEnvironmentVariable("TX_SIZE_SHARED_FOLDER"))));
            QTRY_VERIFY(walkThreads().size() >= 2);
            QVERIFY(!cache.size(url("/usr"))); // still under way
            std::atexit(reportAfterTheApplication);
            applicationEnd.start();
            return;
        }
        const QString share = mountLocalShare();
        if (share.isEmpty())
            QSKIP("the virtual file system daemon's FUSE folder is not available");
        const pid_t server = localShareServer();
        if (server == 0)
            QSKIP("the share's server process is not found");
        QTemporaryDir dir;
        QVERIFY(TestSupport::makeTree(dir.path(), {"f"}));
        QVERIFY(::kill(server, SIGSTOP) == 0);
        const auto resume = qScopeGuard([server] { ::kill(server, SIGCONT); });

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TX_SIZE_SHARED_FOLDER", share + dir.path());
        env.insert("TX_SIZE_SERVER", QString::number(server));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {"walksEndWithTheApplication"});
        QVERIFY(child.waitForFinished(60000));
        const QByteArray out = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 out.constData());
        // A tick or two for a thread on its way to wait; a walk that went on would take many.
        const qsizetype ticks = out.indexOf("walk ticks after the end: ");
        QVERIFY2(ticks >= 0 && out.mid(ticks + 26).split('\n').value(0).toInt() <= 2,
                 out.constData());
        QVERIFY2(out.contains("walk threads busy once the server answers: 0\n"), out.constData());
        // The share's server stays stopped until the end is over: an end that waited for
        // the walk there would not come in any bound.
        const qsizetype at = out.indexOf("end took ");
        QVERIFY2(at >= 0
                     && out.mid(at + 9).split(' ').value(0).toInt()
                            < (ProcessEnd::limit + TestSupport::loadSlack).count(),
                 out.constData());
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
