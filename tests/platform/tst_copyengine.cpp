/*
 * Copies, renames and exchanges real files through the shared CopyEngine and compares what lands
 * on disk: bytes, metadata, holes, error codes and leftovers. The program defines its own
 * copy_file_range and pread, so the engine's data calls pass through a simulated medium that can
 * slow them and records the largest. Those settings are globals that outlive a test, so a test
 * that depends on them sets them first. init gives a test a fresh folder, and cleanup unmounts
 * what the test mounted there before the folder goes. Tests that need a second file system skip
 * without root.
 */
#include "platform/copyengine.h"
#include "support/testsupport.h"
#include "transfers/fsfixture.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

#include <QElapsedTimer>

#include <atomic>
#include <cerrno>
#include <thread>

using namespace FsFixture;

// A medium of a chosen speed: the engine's data calls, defined here, do the real work and
// then take as long as the bytes they moved would take at that speed. The largest call is
// recorded, to see how the engine sizes its calls.
namespace {
std::atomic<qint64> mediumBytesPerSecond{0}; // 0: as fast as the machine
std::atomic<qint64> largestCall{0};

// Called after the real transfer, on the thread that made it, so the delay looks to the engine
// like a slow call.
void actAsMedium(ssize_t length)
{
    if (length <= 0)
        return; // a refused call answers at once
    // Raises the maximum without a lock. A failed exchange reloads seen, so the loop ends as soon
    // as the stored value is at least this length.
    qint64 seen = largestCall.load();
    while (qint64(length) > seen && !largestCall.compare_exchange_weak(seen, qint64(length))) {
    }
    if (const qint64 speed = mediumBytesPerSecond.load()) {
        // At 1 MiB/s a call of 256 KiB gives 262144 * 1000000000 / 1048576 = 250000000 ns, a
        // quarter of a second. The product fits in 64 bits for calls up to about 8 GiB.
        const qint64 ns = qint64(length) * 1'000'000'000 / speed;
        // Whole seconds are split off because nanosleep refuses a nanosecond field of 1000000000
        // or more.
        const struct timespec pause = {time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
        ::nanosleep(&pause, nullptr);
    }
}
} // namespace

// A function defined in the program is found before the C library's when symbols are resolved, so
// calls by the engine arrive here. The signature must match the library's exactly.
extern "C" ssize_t copy_file_range(int in, off64_t *inOffset, int out, off64_t *outOffset,
                                   size_t length, unsigned int flags)
{
    using Real = ssize_t (*)(int, off64_t *, int, off64_t *, size_t, unsigned int);
    // RTLD_NEXT looks past this definition to the library's own; a plain call by name would
    // recurse. The lookup happens once, and the initialisation of a static local is safe between
    // threads.
    static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "copy_file_range"));
    const ssize_t done = real(in, inOffset, out, outOffset, length, flags);
    // After a failure this returns without sleeping, so the errno of the real call reaches the
    // engine unchanged.
    actAsMedium(done);
    return done;
}

// Only the reading side of a read/write copy is wrapped. Writes are not slowed, so the bytes are
// charged to the medium once.
extern "C" ssize_t pread(int fd, void *buffer, size_t length, off_t offset)
{
    using Real = ssize_t (*)(int, void *, size_t, off_t);
    static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "pread"));
    const ssize_t done = real(fd, buffer, length, offset);
    actAsMedium(done);
    return done;
}

class CopyEngineTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void copiesDataAndMetadata();
    void keepsHoles();
    void copiesLinksAndFifos();
    void refusesSocketsAndExistingTargets();
    void cancelLeavesNothing();
    void targetFolderRemovedMidCopy();
    void diskFullLeavesNothing();
    void exchangeAndNoReplaceRename();
    void betweenFileSystems();
    void slowMediumNoticesCancel_data();
    void slowMediumNoticesCancel();
    void fastMediumMovesLargeCalls();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    // Set before the mount is tried, so a non-empty path means that a mount may exist, not that it
    // does. cleanup relies on it.
    QString m_mount;
    QString path(const QString &rel) const { return m_dir->path() + QLatin1Char('/') + rel; }
};

void CopyEngineTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>(TestSupport::root() + QStringLiteral("/engine-XXXXXX"));
    QVERIFY(m_dir->isValid());
}

void CopyEngineTest::cleanup()
{
    // The mount point lies inside the temporary folder, and a folder with something mounted in it
    // cannot be removed, so the unmount comes first.
    if (!m_mount.isEmpty())
        unmount(m_mount);
    // Cleared so that cleanup after a later test that mounts nothing does not unmount this path
    // again.
    m_mount.clear();
    m_dir.reset();
}

void CopyEngineTest::copiesDataAndMetadata()
{
    const QString src = path(QStringLiteral("data.bin")), dst = path(QStringLiteral("copy.bin"));
    // 3145745 bytes: the odd 17 at the end make the copy handle a tail that fills no block.
    const QByteArray bytes = pattern(3 * 1024 * 1024 + 17);
    QVERIFY(write(src, bytes));
    // The mode is set before the ACL: on a file that already has one, chmod changes the ACL's mask
    // instead of the owning group's entry.
    QCOMPARE(::chmod(QFile::encodeName(src).constData(), 0640), 0);
    QVERIFY(::setxattr(QFile::encodeName(src).constData(), "user.note", "hola", 4, 0) == 0);
    int status = 0;
    run(QStringLiteral("setfacl"), {QStringLiteral("-m"), QStringLiteral("u:nobody:r--"), src},
        &status);
    if (status != 0)
        QSKIP("setfacl is not available or the file system has no ACLs");
    // The first entry is the access time, the second the modification time. The nanoseconds are
    // not zero, so a copy that kept whole seconds only would fail below.
    const struct timespec times[2] = {{1000000000, 123456789}, {1200000000, 987654321}};
    // Comes after the write, which would itself move the modification time.
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(src).constData(), times, 0), 0);

    qint64 lastReport = 0;
    const int err = CopyEngine::shared().copyItem(src, dst, [&](qint64 done) {
        lastReport = done;
        return true;
    });
    QCOMPARE(err, 0);
    QCOMPARE(read(dst), bytes);
    QCOMPARE(lastReport, qint64(bytes.size()));

    struct stat a, b;
    QCOMPARE(::stat(QFile::encodeName(src).constData(), &a), 0);
    QCOMPARE(::stat(QFile::encodeName(dst).constData(), &b), 0);
    QCOMPARE(b.st_mode, a.st_mode);
    QCOMPARE(b.st_mtim.tv_sec, a.st_mtim.tv_sec);
    QCOMPARE(b.st_mtim.tv_nsec, a.st_mtim.tv_nsec);
    QCOMPARE(b.st_uid, a.st_uid);
    // The first line of getfattr's output names the file and so differs between source and copy;
    // mid(1) drops it. By default the dump holds only user attributes, so the ACL is compared
    // separately.
    auto attrs = [](const QString &p) {
        return run(QStringLiteral("getfattr"),
                   {QStringLiteral("-d"), QStringLiteral("--absolute-names"), p})
            .split('\n')
            .mid(1);
    };
    // The -c option leaves out the header with the file's name, so the two listings can be
    // compared as they are.
    auto acl = [](const QString &p) {
        return run(QStringLiteral("getfacl"), {QStringLiteral("-c"), QStringLiteral("-p"), p});
    };
    QCOMPARE(attrs(dst), attrs(src));
    QVERIFY(attrs(dst).join().contains("user.note=\"hola\""));
    QCOMPARE(acl(dst), acl(src));
    QVERIFY(acl(dst).contains("user:nobody:r--"));
    QVERIFY(entriesStartingWith(m_dir->path(), QStringLiteral(".tx-")).isEmpty());
}

void CopyEngineTest::keepsHoles()
{
    const QString src = path(QStringLiteral("sparse.img")), dst = path(QStringLiteral("copy.img"));
    {
        // The inner scope closes the file, which flushes Qt's buffer before the engine opens it.
        QFile f(src);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Resizing allocates no data: the file is 256 MiB long but holds only the 4 KiB written at
        // 100 MiB.
        QVERIFY(f.resize(256LL * 1024 * 1024));
        QVERIFY(f.seek(100LL * 1024 * 1024));
        QVERIFY(f.write(pattern(4096)) == 4096);
    }
    QCOMPARE(CopyEngine::shared().copyItem(src, dst, {}), 0);
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(dst).constData(), &st), 0);
    QCOMPARE(qint64(st.st_size), 256LL * 1024 * 1024);
    // st_blocks counts units of 512 bytes. The 4 KiB of data need 8 of them, a filled copy would
    // need 524288, and the limit of 1 MiB leaves room for larger allocation units.
    QVERIFY2(qint64(st.st_blocks) * 512 < 1024 * 1024, "the holes were filled in");
    QFile f(dst);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.seek(100LL * 1024 * 1024));
    QCOMPARE(f.read(4096), pattern(4096));
    QVERIFY(f.seek(0));
    QCOMPARE(f.read(65536), QByteArray(65536, '\0'));
}

void CopyEngineTest::copiesLinksAndFifos()
{
    const QString link = path(QStringLiteral("link")), fifo = path(QStringLiteral("pipe"));
    // The target does not exist, so a copy that followed the link would fail instead of copying
    // the link.
    QCOMPARE(::symlink("does/not/exist", QFile::encodeName(link).constData()), 0);
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0604), 0);

    QCOMPARE(CopyEngine::shared().copyItem(link, path(QStringLiteral("link2")), {}), 0);
    // symLinkTarget answers with an absolute path, so only its end is compared; readlink then
    // checks the stored text itself.
    QCOMPARE(QFile::symLinkTarget(path(QStringLiteral("link2")))
                 .endsWith(QStringLiteral("does/not/exist")),
             true);
    // readlink writes no terminating zero. The zeroed array, with one byte held back, supplies it.
    char text[64] = {};
    QCOMPARE(::readlink(QFile::encodeName(path(QStringLiteral("link2"))).constData(), text,
                        sizeof text - 1),
             14);
    QCOMPARE(QByteArray(text), QByteArray("does/not/exist"));

    // No reader exists: opening the FIFO would block the copy forever.
    QCOMPARE(CopyEngine::shared().copyItem(fifo, path(QStringLiteral("pipe2")), {}), 0);
    struct stat st;
    // lstat describes the entry itself and does not open it.
    QCOMPARE(::lstat(QFile::encodeName(path(QStringLiteral("pipe2"))).constData(), &st), 0);
    QVERIFY(S_ISFIFO(st.st_mode));
    // The mask drops the file type bits. The usual umask 022 clears only write bits, so it leaves
    // 0604 as it is.
    QCOMPARE(st.st_mode & 07777, mode_t(0604));
}

void CopyEngineTest::refusesSocketsAndExistingTargets()
{
    const QString sock = path(QStringLiteral("s.sock"));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray p = QFile::encodeName(sock);
    // A path of exactly the array's size is refused too, since the terminating zero needs a byte.
    if (p.size() >= int(sizeof addr.sun_path))
        QSKIP("temporary path too long for a socket");
    std::memcpy(addr.sun_path, p.constData(), size_t(p.size()));
    // bind creates the socket file that the engine is then asked to copy.
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    QCOMPARE(CopyEngine::shared().copyItem(sock, path(QStringLiteral("s2")), {}),
             CopyEngine::unsupportedType);
    ::close(fd);
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("s2"))));

    QVERIFY(write(path(QStringLiteral("a")), "new"));
    QVERIFY(write(path(QStringLiteral("b")), "old"));
    QCOMPARE(CopyEngine::shared().copyItem(path(QStringLiteral("a")), path(QStringLiteral("b")),
                                           {}),
             EEXIST);
    QCOMPARE(read(path(QStringLiteral("b"))), QByteArray("old"));
    // A symlink planted at the target name is not followed.
    QCOMPARE(::symlink("b", QFile::encodeName(path(QStringLiteral("c"))).constData()), 0);
    // c points to b, so had the link been followed, b would now read "new".
    QCOMPARE(CopyEngine::shared().copyItem(path(QStringLiteral("a")), path(QStringLiteral("c")),
                                           {}),
             EEXIST);
    QCOMPARE(read(path(QStringLiteral("b"))), QByteArray("old"));
    QVERIFY(entriesStartingWith(m_dir->path(), QStringLiteral(".tx-")).isEmpty());
}

void CopyEngineTest::cancelLeavesNothing()
{
    const QString src = path(QStringLiteral("big.bin")), dst = path(QStringLiteral("out.bin"));
    QVERIFY(write(src, pattern(80 * 1024 * 1024)));
    int calls = 0;
    QStringList seenMidCopy;
    const int err = CopyEngine::shared().copyItem(src, dst, [&](qint64) {
        // Replaced at each callback, so the list checked below was taken at the callback that
        // cancels.
        seenMidCopy =
            QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        // The first call gives 1 < 2 and goes on, the second gives 2 < 2 and cancels. The count
        // must then stay at 2: no callback follows a refusal.
        return ++calls < 2;
    });
    QCOMPARE(err, ECANCELED);
    QCOMPARE(calls, 2);
    // While it is written, the copy has no name at all (or a hidden one where the file
    // system cannot make unnamed files): never the final one.
    QVERIFY(!seenMidCopy.contains(QStringLiteral("out.bin")));
    QVERIFY(!QFileInfo::exists(dst));
    QVERIFY(entriesStartingWith(m_dir->path(), QStringLiteral(".tx-")).isEmpty());
}

// The folder the copy goes into disappears while the unnamed copy is written: naming it
// fails with "no such file" (whichever way the copy is linked) and nothing is left; a
// later copy elsewhere still works.
void CopyEngineTest::targetFolderRemovedMidCopy()
{
    const QString src = path(QStringLiteral("big.bin")), folder = path(QStringLiteral("gone"));
    QVERIFY(write(src, pattern(80 * 1024 * 1024)));
    QVERIFY(QDir().mkdir(folder));
    bool removed = false;
    const int err =
        CopyEngine::shared().copyItem(src, folder + QStringLiteral("/out.bin"), [&](qint64) {
            // rmdir succeeds only on an empty folder, which it is while the copy has no name. With
            // a hidden named copy it fails at each callback, removed stays false and the test
            // skips.
            if (!removed)
                removed = ::rmdir(QFile::encodeName(folder).constData()) == 0;
            return true;
        });
    if (!removed)
        QSKIP("this file system has no unnamed files: the hidden copy keeps the folder");
    QCOMPARE(err, ENOENT);
    QVERIFY(!QFileInfo::exists(folder));
    // The same shared engine is used again, so a failure that left it in a bad state would show
    // here.
    QCOMPARE(CopyEngine::shared().copyItem(src, path(QStringLiteral("out.bin")), {}), 0);
    QCOMPARE(read(path(QStringLiteral("out.bin"))), read(src));
}

void CopyEngineTest::diskFullLeavesNothing()
{
    if (!isRoot())
        QSKIP("mounting a small tmpfs needs root");
    m_mount = path(QStringLiteral("small"));
    if (!mountTmpfs(m_mount, "2m"))
        QSKIP("this machine does not allow mounting a tmpfs");
    const QString src = path(QStringLiteral("big.bin"));
    // 5 MiB cannot fit into the 2 MiB mount, so the copy starts and then runs out of space. The
    // source lies outside the mount.
    QVERIFY(write(src, pattern(5 * 1024 * 1024)));
    const int err = CopyEngine::shared().copyItem(src, m_mount + QStringLiteral("/big.bin"), {});
    QCOMPARE(err, ENOSPC);
    // The listing includes hidden entries, so a partial copy under a temporary name would be found
    // too.
    QVERIFY(
        QDir(m_mount).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

void CopyEngineTest::exchangeAndNoReplaceRename()
{
    QVERIFY(write(path(QStringLiteral("x")), "x"));
    // One side is a file and the other a folder, so their kinds show whether the exchange took
    // place.
    QVERIFY(QDir().mkdir(path(QStringLiteral("y"))));
    CopyEngine &engine = CopyEngine::shared();
    // The refusal must leave both names as they were, because the exchange that follows starts
    // from them.
    QCOMPARE(engine.renameNoReplace(path(QStringLiteral("x")), path(QStringLiteral("y"))), EEXIST);
    QCOMPARE(engine.exchange(path(QStringLiteral("x")), path(QStringLiteral("y"))), 0);
    QVERIFY(QFileInfo(path(QStringLiteral("x"))).isDir());
    QCOMPARE(read(path(QStringLiteral("y"))), QByteArray("x"));
    QCOMPARE(engine.renameNoReplace(path(QStringLiteral("y")), path(QStringLiteral("z"))), 0);
    QCOMPARE(read(path(QStringLiteral("z"))), QByteArray("x"));
}

// Copies between two file systems take the read/write path (the kernel answers EXDEV);
// one buffer serves every file, so a short file after a long one must not carry the long
// one's bytes, and holes stay holes both ways.
void CopyEngineTest::betweenFileSystems()
{
    if (!isRoot())
        QSKIP("mounting a tmpfs needs root");
    m_mount = path(QStringLiteral("mem"));
    if (!mountTmpfs(m_mount, "64m"))
        QSKIP("this machine does not allow mounting a tmpfs");
    // 716803 bytes, so the last read of the file is not a round size.
    const QByteArray longBytes = pattern(700 * 1024 + 3);
    const QByteArray shortBytes = QByteArray("short");
    QVERIFY(write(path(QStringLiteral("long.bin")), longBytes));
    QVERIFY(write(path(QStringLiteral("short.bin")), shortBytes));
    const QString sparse = path(QStringLiteral("sparse.bin"));
    QVERIFY(write(sparse, QByteArray()));
    // truncate extends the empty file to 8 MiB of hole; the 4 KiB written at 4 MiB leave a hole on
    // both sides.
    QCOMPARE(::truncate(QFile::encodeName(sparse).constData(), 8 * 1024 * 1024), 0);
    {
        QFile f(sparse);
        QVERIFY(f.open(QIODevice::ReadWrite));
        f.seek(4 * 1024 * 1024);
        f.write(pattern(4096));
    }
    CopyEngine &engine = CopyEngine::shared();
    // The order matters: the short file follows the long one, so stale bytes in the buffer would
    // show up in it.
    for (const char *name : {"long.bin", "short.bin", "sparse.bin"}) {
        const QString there = m_mount + QLatin1Char('/') + QLatin1String(name);
        const QString back = path(QStringLiteral("back-") + QLatin1String(name));
        QCOMPARE(engine.copyItem(path(QLatin1String(name)), there, {}), 0);
        QCOMPARE(engine.copyItem(there, back, {}), 0);
        QCOMPARE(read(there), read(path(QLatin1String(name))));
        QCOMPARE(read(back), read(path(QLatin1String(name))));
    }
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(m_mount + QStringLiteral("/sparse.bin")).constData(), &st),
             0);
    // Filled holes would take 8 MiB, far over this limit, while the real data is 4 KiB.
    QVERIFY(qint64(st.st_blocks) * 512 < 1024 * 1024);
    QCOMPARE(::stat(QFile::encodeName(path(QStringLiteral("back-sparse.bin"))).constData(), &st),
             0);
    QVERIFY(qint64(st.st_blocks) * 512 < 1024 * 1024);
}

// The two rows send the copy through different data calls: copy_file_range within one file system,
// pread between two.
void CopyEngineTest::slowMediumNoticesCancel_data()
{
    QTest::addColumn<bool>("betweenFileSystems");
    QTest::newRow("within one file system") << false;
    QTest::newRow("between file systems") << true;
}

// On a medium of 1 MiB/s the callback comes at least every 250 ms from the start, and
// a cancel is obeyed within that: nothing of the copy is left.
void CopyEngineTest::slowMediumNoticesCancel()
{
    QFETCH(bool, betweenFileSystems);
    QString folder = m_dir->path();
    if (betweenFileSystems) {
        if (!isRoot())
            QSKIP("mounting a tmpfs needs root");
        m_mount = path(QStringLiteral("other"));
        if (!mountTmpfs(m_mount, "64m"))
            QSKIP("this machine does not allow mounting a tmpfs");
        folder = m_mount;
    }
    const QString src = path(QStringLiteral("big.bin")), dst = folder + QStringLiteral("/out.bin");
    QVERIFY(write(src, pattern(24 * 1024 * 1024)));
    std::atomic_bool cancelled{false};
    std::atomic<qint64> cancelledAt{0};
    QElapsedTimer clock;
    // last starts at 0, the start of the clock, so the wait for the first callback counts as a gap
    // too.
    qint64 last = 0, longestGap = 0, callbacks = 0;
    // Slowed only once the source is written, so that preparing it is not affected.
    mediumBytesPerSecond = 1024 * 1024;
    largestCall = 0;
    clock.start();
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        // Stored before the flag is raised, so whoever sees the cancel finds its time already set.
        cancelledAt = clock.elapsed();
        cancelled = true;
    });
    const int err = CopyEngine::shared().copyItem(src, dst, [&](qint64) {
        const qint64 now = clock.elapsed();
        longestGap = std::max(longestGap, now - last);
        last = now;
        ++callbacks;
        return !cancelled.load();
    });
    const qint64 ended = clock.elapsed();
    // Joined before the first check: a failing check returns from the function, and destroying a
    // thread that is still joinable ends the program.
    canceller.join();
    // Also reset before the checks, or a failure would leave the medium slow for the tests that
    // follow.
    mediumBytesPerSecond = 0;
    QCOMPARE(err, ECANCELED);
    // With gaps of 250 ms callbacks come at 250, 500, 750, 1000 and 1250 ms; the fifth is the
    // first after the cancel at 1200 ms.
    QVERIFY2(callbacks >= 5, qPrintable(QString::number(callbacks)));
    // No call takes the medium longer than 250 ms: that holds however loaded the machine.
    QVERIFY2(largestCall.load() <= 256 * 1024, qPrintable(QString::number(largestCall)));
    // What the clock shows adds the machine's own delays; a call sized by bytes alone
    // would take seconds here (the whole copy takes 24 s).
    const qint64 bound = 250 + TestSupport::loadSlack.count();
    QVERIFY2(longestGap <= bound, qPrintable(QString::number(longestGap)));
    // After the cancel only the call under way has to end before the next callback sees the flag.
    QVERIFY2(ended - cancelledAt.load() <= bound,
             qPrintable(QString::number(ended - cancelledAt.load())));
    QVERIFY(!QFileInfo::exists(dst));
    QVERIFY(entriesStartingWith(folder, QStringLiteral(".tx-")).isEmpty());
}

// Where the medium is fast the calls grow to tens of MiB, where their own cost is nothing.
void CopyEngineTest::fastMediumMovesLargeCalls()
{
    const QString src = path(QStringLiteral("big.bin")), dst = path(QStringLiteral("out.bin"));
    // 200 MiB leave the engine room to grow its calls to the 16 MiB asked for below.
    const QByteArray bytes = pattern(200 * 1024 * 1024);
    QVERIFY(write(src, bytes));
    // The record still holds the largest call of earlier tests, which could satisfy the check by
    // itself.
    largestCall = 0;
    QCOMPARE(CopyEngine::shared().copyItem(src, dst, {}), 0);
    QVERIFY2(largestCall.load() >= 16 * 1024 * 1024, qPrintable(QString::number(largestCall)));
    // The contents are compared as well, since calls of changing size must neither skip nor repeat
    // bytes.
    QCOMPARE(read(dst), bytes);
}

TX_TEST_MAIN_GUI(CopyEngineTest)
#include "tst_copyengine.moc"
