#include "platform/dispatch.h"
#include "platform/notificationcenter.h"
#include "support/testsupport.h"
#include "transfers/conflictarbiter.h"
#include "transfers/fsfixture.h"
#include "transfers/transferqueue.h"

#include <QApplication>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>

using namespace FsFixture;
using Phase = TransferTask::Phase;

// Tasks run through the queue as the user runs them, while the source changes under them:
// the task is paused (or another program acts right before an item's copy), the source is
// changed, and the task goes on. What the task does must follow the source as it stands,
// on real file systems.
class TransferChangesTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void foldersAsTheyStandAtTheirTurn_data();
    void foldersAsTheyStandAtTheirTurn();
    void rewrittenWithItsTimesPutBack_data();
    void rewrittenWithItsTimesPutBack();
    void fifoInAFilesPlace();
    void destinationReadAfreshForEachTask();

private:
    QString path(const QString &rel) const { return m_dir->path() + QLatin1Char('/') + rel; }
    QUrl url(const QString &rel) const { return QUrl::fromLocalFile(path(rel)); }
    TransferTaskPtr last() const { return TransferQueue::shared().tasks().last(); }
    // A fresh file system of the kind ("tmpfs", "ext4") mounted in the test folder; empty
    // where this process may not mount one.
    QString mountVolume(const QString &kind);
    // Enqueues a task that the user pauses as soon as it runs (its sizes summed); the
    // task holds inside its first file's copy.
    TransferTaskPtr enqueuePaused(FileOperations::Kind kind, const QList<QUrl> &sources,
                                  const QUrl &destination);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QObject> m_observer;
    QStringList m_mounts;
};

void TransferChangesTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>(TestSupport::root()
                                            + QStringLiteral("/changes-XXXXXX"));
    QVERIFY(m_dir->isValid());
    m_observer = std::make_unique<QObject>();
    TransferQueue::shared().setShowsWindow(false);
    TransferQueue::shared().setPrompter(
        [](const QString &, const QString &, std::function<void(ConflictArbiter::Answer)> reply) {
            reply({});
        });
}

void TransferChangesTest::cleanup()
{
    if (QTest::currentTestFailed()) {
        for (const auto &task : TransferQueue::shared().tasks())
            TransferQueue::shared().cancel(task);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!TransferQueue::shared().hasActiveTask(), 30000);
    CopyEngine::setShared(nullptr);
    m_observer.reset();
    TransferQueue::shared().clearFinished();
    QVERIFY2(leftoverTemporaries(m_dir->path()).isEmpty(),
             qPrintable(leftoverTemporaries(m_dir->path()).join(QLatin1Char(' '))));
    for (const QString &mount : std::as_const(m_mounts))
        unmount(mount);
    m_mounts.clear();
    m_dir.reset();
}

QString TransferChangesTest::mountVolume(const QString &kind)
{
    const QString mount = path(QStringLiteral("volume-%1").arg(m_mounts.size()));
    const bool mounted = kind == QLatin1String("tmpfs")
                             ? isRoot() && mountTmpfs(mount, "256m")
                             : mountExt4Image(path(QStringLiteral("image-%1").arg(m_mounts.size())),
                                              mount, QStringLiteral("256M"));
    if (!mounted)
        return {};
    m_mounts << mount;
    return mount;
}

TransferTaskPtr TransferChangesTest::enqueuePaused(FileOperations::Kind kind,
                                                   const QList<QUrl> &sources,
                                                   const QUrl &destination)
{
    auto &queue = TransferQueue::shared();
    queue.enqueue(kind, sources, destination);
    const TransferTaskPtr task = last();
    auto paused = std::make_shared<bool>(false);
    NotificationCenter::shared().observe(QString::fromLatin1(TransferQueue::changed),
                                         m_observer.get(), [task, paused] {
                                             // Runs while the worker waits for the change to
                                             // be shown, before it copies anything.
                                             if (task->state.phase == Phase::running && !*paused) {
                                                 *paused = true;
                                                 TransferQueue::shared().togglePause(task);
                                             }
                                         });
    return task;
}

void TransferChangesTest::foldersAsTheyStandAtTheirTurn_data()
{
    QTest::addColumn<QString>("fileSystem");
    QTest::newRow("tmpfs") << "tmpfs";
    QTest::newRow("ext4") << "ext4";
}

// While the task waits (paused in the first folder's large file), a file is added to a
// later folder that had items, one is removed from it, and one is added to a folder that
// was empty: each folder is copied with what it holds when its turn comes.
void TransferChangesTest::foldersAsTheyStandAtTheirTurn()
{
    QFETCH(QString, fileSystem);
    const QString volume = mountVolume(fileSystem);
    if (volume.isEmpty())
        QSKIP(qPrintable(QStringLiteral("needs root and permission to mount a ") + fileSystem));
    const QString src = volume + QStringLiteral("/src"), dest = volume + QStringLiteral("/dest");
    QVERIFY(write(src + QStringLiteral("/first/big.bin"), pattern(64 * 1024 * 1024)));
    QVERIFY(TestSupport::makeTree(src, {QStringLiteral("later/kept.txt"),
                                        QStringLiteral("later/gone.txt"),
                                        QStringLiteral("later/deeper/inner.txt"),
                                        QStringLiteral("empty/")}));
    QVERIFY(QDir().mkpath(dest));

    const TransferTaskPtr task = enqueuePaused(FileOperations::Kind::copy,
                                               {QUrl::fromLocalFile(src + QStringLiteral("/first")),
                                                QUrl::fromLocalFile(src + QStringLiteral("/later")),
                                                QUrl::fromLocalFile(src
                                                                    + QStringLiteral("/empty"))},
                                               QUrl::fromLocalFile(dest));
    QTRY_COMPARE(task->state.phase, Phase::paused);
    QVERIFY(write(src + QStringLiteral("/later/added.txt"), "added"));
    QVERIFY(write(src + QStringLiteral("/later/deeper/added too.txt"), "added too"));
    QVERIFY(QFile::remove(src + QStringLiteral("/later/gone.txt")));
    QVERIFY(write(src + QStringLiteral("/empty/added.txt"), "added"));
    TransferQueue::shared().togglePause(task);

    QTRY_VERIFY_WITH_TIMEOUT(!task->state.isActive(), 30000);
    QCOMPARE(task->state.failureText, QString());
    QCOMPARE(task->state.phase, Phase::done);
    const auto names = [](const QString &folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                      QDir::Name);
    };
    QCOMPARE(names(dest + QStringLiteral("/later")),
             QStringList({"added.txt", "deeper", "kept.txt"}));
    QCOMPARE(names(dest + QStringLiteral("/later/deeper")),
             QStringList({"added too.txt", "inner.txt"}));
    QCOMPARE(read(dest + QStringLiteral("/later/added.txt")), QByteArray("added"));
    QCOMPARE(names(dest + QStringLiteral("/empty")), QStringList{"added.txt"});
    QCOMPARE(names(dest), QStringList({"empty", "first", "later"}));
}

void TransferChangesTest::rewrittenWithItsTimesPutBack_data()
{
    QTest::addColumn<bool>("move");
    QTest::newRow("copy") << false;
    QTest::newRow("move to another file system") << true;
}

// The file is rewritten in place while the task waits (paused after its first chunk), at
// the same size, and its times are put back, as an editor that keeps the date does. The
// copy would hold old and new bytes: it fails, leaves nothing, and a move keeps its source.
void TransferChangesTest::rewrittenWithItsTimesPutBack()
{
    QFETCH(bool, move);
    const QString file = path(QStringLiteral("src/big.bin"));
    const QByteArray bytes = pattern(64 * 1024 * 1024);
    QVERIFY(write(file, bytes));
    QString dest = path(QStringLiteral("dest"));
    if (move) {
        dest = mountVolume(QStringLiteral("tmpfs"));
        if (dest.isEmpty())
            QSKIP("needs root and permission to mount a tmpfs");
    }
    QVERIFY(QDir().mkpath(dest));
    struct stat before;
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &before), 0);

    const TransferTaskPtr task = enqueuePaused(move ? FileOperations::Kind::move
                                                    : FileOperations::Kind::copy,
                                               {QUrl::fromLocalFile(file)},
                                               QUrl::fromLocalFile(dest));
    QTRY_COMPARE(task->state.phase, Phase::paused);
    const QByteArray rewritten = pattern(1024 * 1024, 2);
    {
        const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        QCOMPARE(::pwrite(fd, rewritten.constData(), size_t(rewritten.size()), 0),
                 ssize_t(rewritten.size()));
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        QCOMPARE(::futimens(fd, times), 0);
        ::close(fd);
    }
    struct stat after;
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &after), 0);
    QCOMPARE(after.st_size, before.st_size);
    QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    QCOMPARE(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    TransferQueue::shared().togglePause(task);

    QTRY_VERIFY_WITH_TIMEOUT(!task->state.isActive(), 30000);
    QCOMPARE(task->state,
             TransferTask::State::failed(QStringLiteral("«big.bin»: changed while it was being "
                                                        "copied")));
    QCOMPARE(QDir(dest).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                  | QDir::NoDotAndDotDot),
             QStringList());
    QCOMPARE(read(file), rewritten + bytes.mid(rewritten.size()));
}

// Another program puts a FIFO in the place of a file that the folder's listing showed,
// right before the file's turn. The copy opens nothing that can wait: the folder ends with
// its error at once, nothing hidden stays, and the next task runs.
void TransferChangesTest::fifoInAFilesPlace()
{
    const QString box = path(QStringLiteral("src/box"));
    QVERIFY(TestSupport::makeTree(box, {QStringLiteral("a.txt"), QStringLiteral("b.txt"),
                                        QStringLiteral("c.txt")}));
    QVERIFY(write(path(QStringLiteral("src/next.txt")), "next"));
    const QString dest = path(QStringLiteral("dest"));
    QVERIFY(QDir().mkpath(dest));
    const QByteArray fifo = QFile::encodeName(box + QStringLiteral("/b.txt"));
    HookedEngine engine;
    bool swapped = false;
    engine.beforeCopy = [&](const QString &target) {
        if (!swapped && target.endsWith(QLatin1String("/b.txt")))
            swapped = ::unlink(fifo.constData()) == 0 && ::mkfifo(fifo.constData(), 0644) == 0;
    };
    CopyEngine::setShared(&engine);

    auto &queue = TransferQueue::shared();
    queue.enqueue(FileOperations::Kind::copy, {url(QStringLiteral("src/box"))},
                  QUrl::fromLocalFile(dest));
    const TransferTaskPtr first = last();
    queue.enqueue(FileOperations::Kind::copy, {url(QStringLiteral("src/next.txt"))},
                  QUrl::fromLocalFile(dest));
    const TransferTaskPtr second = last();
    // The type is checked at once on the opened descriptor: ten seconds tell that from
    // an open that waits for a writer for good.
    const bool ended = QTest::qWaitFor([&] { return !first->state.isActive(); }, 10000);
    if (!ended) {
        // Frees a worker that waits in the open for a writer, so the test can end.
        const int writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            ::close(writer);
        QTRY_VERIFY_WITH_TIMEOUT(!first->state.isActive(), 30000);
    }
    QVERIFY2(ended, "the copy waits on the FIFO");
    QVERIFY(swapped);
    QCOMPARE(first->state,
             TransferTask::State::failed(QStringLiteral("«box»: changed while it was being "
                                                        "copied")));
    QTRY_COMPARE(second->state.phase, Phase::done);
    QCOMPARE(QDir(dest).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                  | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("next.txt")});
}

// What a task learnt of its destination is not carried into the next task: a default ACL
// given to the destination between two tasks is met by the second as `cp -a` meets it
// (a copied item keeps its source's ACL, never the inherited one).
void TransferChangesTest::destinationReadAfreshForEachTask()
{
    QVERIFY(write(path(QStringLiteral("src/one.txt")), "one"));
    QVERIFY(write(path(QStringLiteral("src/two.txt")), "two"));
    QVERIFY(TestSupport::makeTree(path(QStringLiteral("src/tree")), {QStringLiteral("in.txt")}));
    const QString dest = path(QStringLiteral("dest"));
    QVERIFY(QDir().mkpath(dest));
    int status = -1;
    run(QStringLiteral("setfacl"), {QStringLiteral("-m"), QStringLiteral("u:nobody:r"), dest},
        &status);
    if (status != 0)
        QSKIP("setfacl is not available or the file system has no ACLs");
    auto acl = [](const QString &p) {
        return run(QStringLiteral("getfacl"), {QStringLiteral("-c"), QStringLiteral("-p"), p});
    };

    auto &queue = TransferQueue::shared();
    bool aclGiven = false;
    queue.enqueue(FileOperations::Kind::copy, {url(QStringLiteral("src/one.txt"))},
                  QUrl::fromLocalFile(dest), std::nullopt, [&](bool) {
                      // Between the two tasks: the worker waits for this to return.
                      int given = -1;
                      run(QStringLiteral("setfacl"),
                          {QStringLiteral("-d"), QStringLiteral("-m"),
                           QStringLiteral("u:nobody:rwx"), dest},
                          &given);
                      aclGiven = given == 0;
                  });
    queue.enqueue(FileOperations::Kind::copy,
                  {url(QStringLiteral("src/two.txt")), url(QStringLiteral("src/tree"))},
                  QUrl::fromLocalFile(dest));
    const TransferTaskPtr second = last();
    QTRY_VERIFY_WITH_TIMEOUT(!second->state.isActive(), 30000);
    QVERIFY(aclGiven);
    QCOMPARE(second->state.phase, Phase::done);
    QCOMPARE(acl(dest + QStringLiteral("/two.txt")), acl(path(QStringLiteral("src/two.txt"))));
    QCOMPARE(acl(dest + QStringLiteral("/tree/in.txt")),
             acl(path(QStringLiteral("src/tree/in.txt"))));
    QCOMPARE(acl(dest + QStringLiteral("/tree")), acl(path(QStringLiteral("src/tree"))));
}

TX_TEST_MAIN(TransferChangesTest)
#include "tst_transferchanges.moc"
