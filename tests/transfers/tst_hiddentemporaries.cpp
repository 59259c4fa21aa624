// The hidden temporaries of transfers (a folder made whole under a hidden name, an item
// prepared or set aside for a replacement) as other processes, kills and odd file systems
// meet them: on a share of the tests' own FUSE file system (a clock days behind, calls
// held at a chosen moment, renames without their flags, no hard links) and with real
// processes of ours beside the queue.
#include "platform/pathcodec.h"
#include "support/quirkmount.h"
#include "support/testsupport.h"
#include "transfers/conflictarbiter.h"
#include "transfers/fsfixture.h"
#include "transfers/transferqueue.h"
#include "transfers/transferworker.h"

#include <QApplication>
#include <QProcess>
#include <QStandardPaths>

#include <sys/stat.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>

using namespace FsFixture;

namespace {

// A tree as sorted "path=content" lines (folders end in "/").
QStringList snapshot(const QString &root)
{
    const QByteArray out = run(QStringLiteral("find"),
                               {root, QStringLiteral("-mindepth"), QStringLiteral("1"),
                                QStringLiteral("-printf"), QStringLiteral("%P\\t%y\\n")});
    QStringList lines;
    for (const QByteArray &line : out.split('\n')) {
        if (line.isEmpty())
            continue;
        const QList<QByteArray> f = line.split('\t');
        const QString rel = QString::fromLocal8Bit(f[0]);
        lines << (f[1] == "d" ? rel + QLatin1Char('/')
                              : rel + QLatin1Char('=')
                                    + QString::fromLatin1(read(root + QLatin1Char('/') + rel)));
    }
    lines.sort();
    return lines;
}

// The entries of a folder in the order the file system lists them, which is the order a
// copy takes them in.
QStringList listingOrder(const QString &folder)
{
    QStringList names;
    if (DIR *dir = ::opendir(QFile::encodeName(folder).constData())) {
        while (const dirent *e = ::readdir(dir)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names << QFile::decodeName(e->d_name);
        }
        ::closedir(dir);
    }
    return names;
}

ino_t inodeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

class HiddenTemporariesTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void liveFolderOfAnotherProcessKept_data();
    void liveFolderOfAnotherProcessKept();
    void sameVolumeReplaceSurvivesAKill_data();
    void sameVolumeReplaceSurvivesAKill();
    void finalRenameNeverReplaces_data();
    void finalRenameNeverReplaces();

private:
    QString path(const QString &rel) const { return m_dir->path() + QLatin1Char('/') + rel; }
    // How a task of the queue ended.
    struct Outcome {
        bool done = false;
        QString failure;
    };
    TransferTaskPtr enqueue(FileOperations::Kind kind, const QString &source, const QString &dest);
    // Waits for the task's end.
    static Outcome waitFor(const TransferTaskPtr &task);

    std::unique_ptr<TestSupport::TemporaryFolder> m_dir;
};

void HiddenTemporariesTest::init()
{
    m_dir = std::make_unique<TestSupport::TemporaryFolder>(TestSupport::root()
                                                           + QStringLiteral("/hidden-XXXXXX"));
    QVERIFY(m_dir->isValid());
    TransferQueue::shared().setShowsWindow(false);
    TransferQueue::shared().setPrompter(
        [](const QString &, const QString &, std::function<void(ConflictArbiter::Answer)> reply) {
            reply({});
        });
}

void HiddenTemporariesTest::cleanup()
{
    QTRY_VERIFY_WITH_TIMEOUT(!TransferQueue::shared().hasActiveTask(), 60000);
    TransferQueue::shared().clearFinished();
    m_dir.reset();
}

TransferTaskPtr HiddenTemporariesTest::enqueue(FileOperations::Kind kind, const QString &source,
                                               const QString &dest)
{
    TransferQueue::shared().enqueue(kind, {PathCodec::toUrl(source)}, PathCodec::toUrl(dest));
    return TransferQueue::shared().tasks().last();
}

HiddenTemporariesTest::Outcome HiddenTemporariesTest::waitFor(const TransferTaskPtr &task)
{
    if (!QTest::qWaitFor([&] { return !task->state.isActive(); }, 120000))
        return {false, QStringLiteral("the task did not end")};
    return {task->state.phase == TransferTask::Phase::done, task->state.failureText};
}

void HiddenTemporariesTest::liveFolderOfAnotherProcessKept_data()
{
    QTest::addColumn<bool>("move");
    QTest::newRow("copy") << false;
    QTest::newRow("move") << true;
}

// A share whose clock is days behind ours: a second process's first task into the folder
// (another machine of the share, or another copy of the program) meets the hidden folder
// of a copy under way there. The second process may get as far as removing entries of it
// (the share holds it at one of them); the copy goes on meanwhile and puts its folder in
// place. Whatever the second process does, the copy ends whole or fails, and a move never
// removes a source whose copy is not at its name.
void HiddenTemporariesTest::liveFolderOfAnotherProcessKept()
{
    QFETCH(bool, move);
    const QString src = path(QStringLiteral("src/tree"));
    QStringList files;
    for (int i = 0; i < 300; ++i)
        files << QStringLiteral("f%1.txt").arg(i, 3, 10, QLatin1Char('0'));
    QVERIFY(TestSupport::makeTree(src, files));
    const QStringList order = listingOrder(src);
    QCOMPARE(order.size(), files.size());
    const QStringList before = snapshot(src);
    QVERIFY(write(path(QStringLiteral("other.txt")), "other"));

    // Two machines that share a folder: each has its own mount of it. Hold 0: the copy,
    // two thirds through the folder. Hold 1: the second machine's process, should it
    // remove entries of the copy's hidden folder, a third through them.
    const QString behind = QStringLiteral("--clock-behind=") + QString::number(2 * 24 * 60 * 60);
    QuirkMount share(path(QStringLiteral("share")),
                     {behind, QStringLiteral("--hold=create:") + order.at(200)});
    if (!share.isMounted())
        QSKIP("needs /dev/fuse, root and the test file system (libfuse3)");
    QuirkMount otherMachine(path(QStringLiteral("other-machine")),
                            {behind, QStringLiteral("--hold=unlink:") + order.at(100)},
                            share.backing());
    QVERIFY(otherMachine.isMounted());

    const TransferTaskPtr task = enqueue(move ? FileOperations::Kind::move
                                              : FileOperations::Kind::copy,
                                         src, share.path());
    QVERIFY(share.waitHeld(0));
    QProcess other;
    other.setProcessChannelMode(QProcess::ForwardedChannels);
    other.start(QStringLiteral(TX_TRANSFERS_CHILD),
                {QStringLiteral("copy"), QStringLiteral("skip"), otherMachine.path(),
                 path(QStringLiteral("other.txt"))});
    QVERIFY(QTest::qWaitFor(
        [&] { return other.state() == QProcess::NotRunning || otherMachine.isHeld(0); }, 60000));
    share.release(0);
    const Outcome outcome = waitFor(task);
    otherMachine.release(0);
    QVERIFY(QTest::qWaitFor([&] { return other.state() == QProcess::NotRunning; }, 60000));

    QCOMPARE(other.exitStatus(), QProcess::NormalExit);
    QCOMPARE(other.exitCode(), 0);
    QCOMPARE(read(share.path() + QStringLiteral("/other.txt")), QByteArray("other"));
    QVERIFY2(outcome.done, qPrintable(outcome.failure));
    QCOMPARE(snapshot(share.path() + QStringLiteral("/tree")), before);
    if (move)
        QVERIFY(!QFileInfo::exists(src));
    else
        QCOMPARE(snapshot(src), before);
    QVERIFY2(leftoverTemporaries(share.path()).isEmpty(),
             qPrintable(leftoverTemporaries(share.path()).join(QLatin1Char(' '))));
}

void HiddenTemporariesTest::sameVolumeReplaceSurvivesAKill_data()
{
    QTest::addColumn<bool>("folder");
    QTest::addColumn<bool>("exchanges");
    QTest::newRow("folder, file system that exchanges") << true << true;
    QTest::newRow("file, file system that exchanges") << false << true;
    QTest::newRow("folder, share without exchanges") << true << false;
    QTest::newRow("file, share without exchanges") << false << false;
}

// A move within one volume over an existing item, as another process of ours does it,
// killed at each call that changes a name: at every such moment, and after the next
// task's sweep of our temporaries (as if a day had passed), the moved item stands under
// a name the user sees, at its destination or still at its source.
void HiddenTemporariesTest::sameVolumeReplaceSurvivesAKill()
{
    QFETCH(bool, folder);
    QFETCH(bool, exchanges);
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        QSKIP("needs strace");
    std::optional<QuirkMount> share;
    QString base = path(QStringLiteral("volume"));
    if (!exchanges) {
        share.emplace(path(QStringLiteral("share")),
                      QStringList{QStringLiteral("--no-rename-flags"),
                                  QStringLiteral("--no-link")});
        if (!share->isMounted())
            QSKIP("needs /dev/fuse, root and the test file system (libfuse3)");
        base = share->path();
    }
    const QString src = base + QStringLiteral("/src/item");
    const QString dest = base + QStringLiteral("/dest");
    const QString target = dest + QStringLiteral("/item");
    // Where the moved item's content is, if anywhere under a name the user sees.
    const auto movedContent = [&](const QString &item) {
        return read(folder ? item + QStringLiteral("/new.txt") : item);
    };

    const QStringList calls{QStringLiteral("renameat2"), QStringLiteral("rename"),
                            QStringLiteral("unlinkat"),  QStringLiteral("unlink"),
                            QStringLiteral("rmdir"),     QStringLiteral("mkdir"),
                            QStringLiteral("link"),      QStringLiteral("linkat")};
    // The sanitizer build's leak check cannot run in a traced process.
    QProcessEnvironment traced = QProcessEnvironment::systemEnvironment();
    traced.insert(QStringLiteral("ASAN_OPTIONS"),
                  traced.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    int kills = 0;
    for (const QString &call : calls) {
        for (int n = 1;; ++n) {
            TestSupport::removeTree(base + QStringLiteral("/src"));
            TestSupport::removeTree(dest);
            if (folder) {
                QVERIFY(TestSupport::makeTree(src, {QStringLiteral("new.txt"),
                                                    QStringLiteral("sub/deep.txt")}));
                QVERIFY(TestSupport::makeTree(target, {QStringLiteral("old.txt")}));
            } else {
                QVERIFY(write(src, "new.txt"));
                QVERIFY(write(target, "old"));
            }
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.setProcessEnvironment(traced);
            child.start(strace,
                        {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"),
                         QStringLiteral("/dev/null"), QStringLiteral("-e"),
                         QStringLiteral("trace=") + call, QStringLiteral("-e"),
                         QStringLiteral("inject=%1:signal=SIGKILL:when=%2").arg(call).arg(n),
                         QStringLiteral(TX_TRANSFERS_CHILD), QStringLiteral("move"),
                         QStringLiteral("replace"), dest, src});
            QVERIFY(child.waitForFinished(60000));
            const bool killed = child.exitStatus() != QProcess::NormalExit
                                || child.exitCode() == 128 + SIGKILL;
            if (!killed) {
                // Past the last such call: the move ran to its end.
                QCOMPARE(child.exitCode(), 0);
                QCOMPARE(movedContent(target), QByteArray("new.txt"));
                QVERIFY(!QFileInfo::exists(src));
                QVERIFY(entriesStartingWith(dest, QStringLiteral(".tx-")).isEmpty());
                QVERIFY(entriesStartingWith(base + QStringLiteral("/src"), QStringLiteral(".tx-"))
                            .isEmpty());
                break;
            }
            ++kills;
            TransferWorker::sweepStaleTemporaries(dest, -10);
            TransferWorker::sweepStaleTemporaries(base + QStringLiteral("/src"), -10);
            QVERIFY2(movedContent(target) == "new.txt" || movedContent(src) == "new.txt",
                     qPrintable(QStringLiteral("killed at %1 number %2").arg(call).arg(n)));
            QVERIFY2(n < 100, "the move never ended");
        }
    }
    QVERIFY(kills > 0);
}

void HiddenTemporariesTest::finalRenameNeverReplaces_data()
{
    QTest::addColumn<bool>("folder");
    QTest::newRow("file") << false;
    QTest::newRow("folder") << true;
}

// On a file system that refuses renames that must not replace, and hard links, another
// program makes the item's name for itself while the copy is putting its item there: the
// other program's item is never replaced.
void HiddenTemporariesTest::finalRenameNeverReplaces()
{
    QFETCH(bool, folder);
    const QString name = folder ? QStringLiteral("tree") : QStringLiteral("a.txt");
    QuirkMount share(path(QStringLiteral("share")),
                     {QStringLiteral("--no-rename-flags"), QStringLiteral("--no-link"),
                      QStringLiteral("--hold=rename:") + name});
    if (!share.isMounted())
        QSKIP("needs /dev/fuse, root and the test file system (libfuse3)");
    const QString src = path(QStringLiteral("src/") + name);
    if (folder)
        QVERIFY(TestSupport::makeTree(src, {QStringLiteral("ours.txt")}));
    else
        QVERIFY(write(src, "ours"));

    const TransferTaskPtr task = enqueue(FileOperations::Kind::copy, src, share.path());
    QVERIFY(share.waitHeld(0));
    // The other program, on another machine of the share, makes a new item of its own: it
    // never opens one that exists.
    const QString theirPath = share.backing() + QLatin1Char('/') + name;
    const QByteArray t = QFile::encodeName(theirPath);
    bool theirs = false;
    if (folder) {
        theirs = ::mkdir(t.constData(), 0755) == 0;
    } else if (const int fd = ::open(t.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
               fd >= 0) {
        theirs = ::write(fd, "theirs", 6) == 6;
        ::close(fd);
    }
    const ino_t theirInode = theirs ? inodeOf(theirPath) : 0;
    share.release(0);
    const Outcome outcome = waitFor(task);

    if (theirs) {
        QCOMPARE(inodeOf(theirPath), theirInode);
        if (!folder)
            QCOMPARE(read(theirPath), QByteArray("theirs"));
        QVERIFY(!outcome.done);
    } else {
        QVERIFY2(outcome.done, qPrintable(outcome.failure));
        QCOMPARE(snapshot(share.path()), snapshot(path(QStringLiteral("src"))));
    }
    QVERIFY(leftoverTemporaries(share.path()).isEmpty());
}

TX_TEST_MAIN(HiddenTemporariesTest)
#include "tst_hiddentemporaries.moc"
