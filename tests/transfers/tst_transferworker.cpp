/*
 * Runs real transfers through TransferWorker in a temporary folder and checks the resulting trees,
 * the sources and the error lines it returns. The usual path is to build a source tree, call
 * execute(), which plays scripted conflict answers and records the prompts, and compare snapshot()
 * lines. Where a race or a failing call is needed, a HookedEngine on the stack becomes the shared
 * CopyEngine and acts at a chosen moment. init() resets the answers, prompts and control that the
 * tests share; cleanup() must run afterwards to drop the engine, unmount volumes and check for
 * leftover temporaries.
 */
#include "platform/copyengine.h"
#include "support/testsupport.h"
#include "transfers/conflictarbiter.h"
#include "transfers/fsfixture.h"
#include "transfers/transferworker.h"

#include <QApplication>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

using namespace FsFixture;
using Answer = ConflictArbiter::Answer;

// QTest::addColumn and QFETCH keep a column's value in a QVariant, so this optional has to be
// declared as a metatype. The macro specializes a Qt template and therefore stands at global
// scope, outside the namespace below.
Q_DECLARE_METATYPE(std::optional<ConflictResolution>)

namespace {

// Reads a tree into "path=content" lines (folders end in "/", links show "->target").
QStringList snapshot(const QString &root)
{
    // find prints one record per item: the path below root, a type letter and the link target,
    // with tabs between them. Leaving out the root itself lets trees under differently named
    // folders compare equal. A tab or newline in a file name would break the records, so test
    // names must not contain them.
    const QByteArray out = run(QStringLiteral("find"),
                               {root, QStringLiteral("-mindepth"), QStringLiteral("1"),
                                QStringLiteral("-printf"), QStringLiteral("%P\\t%y\\t%l\\n")});
    QStringList lines;
    for (const QByteArray &line : out.split('\n')) {
        // The output ends with a newline, so the split yields an empty last element, which has no
        // type field to read at f[1].
        if (line.isEmpty())
            continue;
        const QList<QByteArray> f = line.split('\t');
        const QString rel = QString::fromLocal8Bit(f[0]);
        // Content goes in as hex cut to 64 digits, that is the first 32 bytes: a.txt holding "new"
        // gives "a.txt=6e6577". Files that differ only further in look the same here, so
        // cancelMidFile and pauseHoldsBytes compare their big files with read(). Links and FIFOs
        // must be caught before the last branch, because reading a link follows it and reading a
        // FIFO can block.
        if (f[1] == "d")
            lines << rel + QLatin1Char('/');
        else if (f[1] == "l")
            lines << rel + QStringLiteral(" -> ") + QString::fromLocal8Bit(f[2]);
        else if (f[1] == "p")
            lines << rel + QStringLiteral(" (fifo)");
        else
            lines << rel + QLatin1Char('=')
                         + QString::fromLatin1(
                             read(root + QLatin1Char('/') + rel).toHex().left(64));
    }
    // find lists a folder in the file system's own order, so two equal trees may come out
    // differently until sorted. Lists written by hand in the tests must follow this order too: "a
    // 2.txt" comes before "a.txt" because a space sorts before a dot.
    lines.sort();
    return lines;
}

} // namespace

// QTest uses one object for all test functions, so members outlive a function unless init() or
// cleanup() resets them. Both run around each data row, not just around each function, and a
// function gets its rows from the one with the same name plus "_data".
class TransferWorkerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void singleItems_data();
    void singleItems();
    void foldersKeepEverything();
    void folderMetadataKept();
    void intoItself_data();
    void intoItself();
    void danglingSymlinkIsAConflict();
    void replaceAcrossKinds_data();
    void replaceAcrossKinds();
    void applyToAllAsksOnce();
    void movesAcrossVolumes();
    void diskFull();
    void permissionErrors();
    void sourceVanishes();
    void cancelMidFile();
    void cancelMidFolder();
    void pauseHoldsBytes();
    void failedExchange_data();
    void failedExchange();
    void sizingHonoursCancel();
    void cleanupSparesOthersItems();
    void freeNameTakenMeanwhile_data();
    void freeNameTakenMeanwhile();
    void moveLeavesWhatItDidNotCopy();
    void moveKeepsAFileRewrittenAfterItsCopy();
    void moveKeepsSourcesWithoutWholeCopies();
    void moveOverTheFolderThatHoldsIt();
    void metadataAsCpA_data();
    void metadataAsCpA();
    void changedWhileCopied_data();
    void changedWhileCopied();
    void staleTemporariesSwept();
    void folderAppearsWhole_data();
    void folderAppearsWhole();

private:
    // Builds an absolute path inside the current test's folder. It dereferences m_dir, so it may
    // be used only between init() and cleanup().
    QString path(const QString &rel) const { return m_dir->path() + QLatin1Char('/') + rel; }
    // Returns the worker's error lines, an empty list if nothing failed. Without a preset,
    // conflicts draw on m_answers; report may be left empty.
    QStringList execute(const QStringList &sources, const QString &dest, bool move,
                        std::optional<ConflictResolution> preset = std::nullopt,
                        TransferWorker::Reporter report = {});
    // Returns the mount point, or an empty string when the test is not run by root or the mount
    // fails. Callers have to check for that and skip or fall back to one volume.
    QString mountOtherVolume(const QByteArray &size);

    // Made anew by init(), so a data row does not see the files of the row before it.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Mount points that cleanup() unmounts from first to last; one that has to go early is put at
    // the front.
    QStringList m_mounts;
    // Answers for conflicts still to come, taken from the front by the prompter in execute().
    QList<Answer> m_answers;
    // Holds an "item in destination" line for each prompt. It grows over several execute() calls
    // within a test, so counts add up until the test clears it.
    QStringList m_prompts;
    // Shared with the worker while it runs: a reporter sets cancel or pause here and the transfer
    // in progress reacts. A cancel stays set until init() takes it back.
    TransferControl m_control;
};

void TransferWorkerTest::init()
{
    // QTemporaryDir replaces the six X with random characters, so repeated or parallel runs do not
    // share a folder.
    m_dir = std::make_unique<QTemporaryDir>(TestSupport::root() + QStringLiteral("/worker-XXXXXX"));
    QVERIFY(m_dir->isValid());
    // A test may end with unused answers or with the cancel flag set; either would change what the
    // next row does.
    m_answers.clear();
    m_prompts.clear();
    m_control.setCancelled(false);
    m_control.setPaused(false);
}

void TransferWorkerTest::cleanup()
{
    // Hooked engines live on the stack of the test that set them and are gone by now, so the
    // shared pointer has to be dropped before the next transfer uses it.
    CopyEngine::setShared(nullptr);
    // Unmounting comes before the chmod and the removal below: both walk the folder recursively
    // and would otherwise reach into the mounted volumes, and a folder that is still a mount point
    // cannot be deleted.
    for (const QString &m : m_mounts)
        unmount(m);
    m_mounts.clear();
    if (m_dir) {
        // Leave nothing read-only behind for the temporary folder's own removal.
        run(QStringLiteral("chmod"),
            {QStringLiteral("-R"), QStringLiteral("u+rwx"), m_dir->path()});
        // Holds every test to leaving no temporaries behind, failed and cancelled transfers
        // included. The volumes are unmounted by now, so tests that write to one list its entries
        // themselves.
        QVERIFY2(leftoverTemporaries(m_dir->path()).isEmpty(),
                 qPrintable(leftoverTemporaries(m_dir->path()).join(QLatin1Char(' '))));
    }
    m_dir.reset();
}

QStringList TransferWorkerTest::execute(const QStringList &sources, const QString &dest, bool move,
                                        std::optional<ConflictResolution> preset,
                                        TransferWorker::Reporter report)
{
    QList<QUrl> urls;
    for (const QString &s : sources)
        urls << QUrl::fromLocalFile(s);
    // Calling an empty std::function throws, so a caller with no interest in progress gets a
    // reporter that does nothing.
    if (!report)
        report = [](qint64, const QString &) {};
    // Conflicts are asked of the script of answers, in order; past its end they are skipped.
    const ConflictArbiter::Prompter prompter =
        [this](const QString &item, const QString &destination, std::function<void(Answer)> reply) {
            // The question is recorded before it is answered, and the reply comes within the same
            // call, so the tests need no event loop or user interface for a conflict.
            m_prompts << item + QStringLiteral(" in ") + destination;
            reply(m_answers.isEmpty() ? Answer{} : m_answers.takeFirst());
        };
    return TransferWorker::execute(urls, QUrl::fromLocalFile(dest), move, m_control, preset, report,
                                   {}, prompter);
}

QString TransferWorkerTest::mountOtherVolume(const QByteArray &size)
{
    if (!isRoot())
        return {};
    // The number of mounts so far makes the name unique within a test: the first volume is
    // other-volume-0, and one mounted after it gets a higher number.
    const QString mount = path(QStringLiteral("other-volume-%1").arg(m_mounts.size()));
    if (!mountTmpfs(mount, size))
        return {};
    // Listed only once the mount has succeeded, since cleanup() unmounts whatever stands in the
    // list.
    m_mounts << mount;
    return mount;
}

void TransferWorkerTest::singleItems_data()
{
    // A row gives the complete content expected in the destination, so a stray extra file fails it
    // as well. sourceKept is not looked at when sameFolder is set, because the source is then part
    // of that content.
    QTest::addColumn<bool>("move");
    QTest::addColumn<bool>("sameFolder");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<std::optional<ConflictResolution>>("preset");
    QTest::addColumn<int>("answer"); // -1: no prompt expected
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("sourceKept");

    const auto none = std::optional<ConflictResolution>();
    // Written as snapshot() shows content: "new" is 6e6577 and "old" is 6f6c64, so a line tells
    // which of the two files ended up under a name.
    const auto A = QString::fromLatin1(QByteArray("new").toHex());
    const auto O = QString::fromLatin1(QByteArray("old").toHex());
    QTest::newRow("copy") << false << false << false << none << -1 << QStringList{"a.txt=" + A}
                          << true;
    QTest::newRow("move") << true << false << false << none << -1 << QStringList{"a.txt=" + A}
                          << false;
    // Though the preset says replace, a file copied into its own folder must not replace itself:
    // the copy takes the next free name, and nobody is asked.
    QTest::newRow("copy into own folder")
        << false << true << false << std::optional(ConflictResolution::replace) << -1
        << QStringList{"a 2.txt=" + A, "a.txt=" + A} << true;
    // Moving an item to where it already is changes nothing and counts as success, without a
    // prompt.
    QTest::newRow("move into own folder")
        << true << true << false << none << -1 << QStringList{"a.txt=" + A} << true;
    QTest::newRow("keep both") << false << false << true << none
                               << int(ConflictResolution::keepBoth)
                               << QStringList{"a 2.txt=" + A, "a.txt=" + O} << true;
    QTest::newRow("replace") << false << false << true << none << int(ConflictResolution::replace)
                             << QStringList{"a.txt=" + A} << true;
    QTest::newRow("skip") << false << false << true << none << int(ConflictResolution::skip)
                          << QStringList{"a.txt=" + O} << true;
    QTest::newRow("move replace") << true << false << true << none
                                  << int(ConflictResolution::replace) << QStringList{"a.txt=" + A}
                                  << false;
    // A skipped move has to leave the source in place, as its content exists nowhere else.
    QTest::newRow("move skip") << true << false << true << none << int(ConflictResolution::skip)
                               << QStringList{"a.txt=" + O} << true;
    // A preset takes the place of the answer, so these rows expect no prompt even though a.txt
    // already exists.
    QTest::newRow("preset keep both")
        << false << false << true << std::optional(ConflictResolution::keepBoth) << -1
        << QStringList{"a 2.txt=" + A, "a.txt=" + O} << true;
    QTest::newRow("preset replace")
        << false << false << true << std::optional(ConflictResolution::replace) << -1
        << QStringList{"a.txt=" + A} << true;
}

void TransferWorkerTest::singleItems()
{
    QFETCH(bool, move);
    QFETCH(bool, sameFolder);
    QFETCH(bool, existing);
    QFETCH(std::optional<ConflictResolution>, preset);
    QFETCH(int, answer);
    QFETCH(QStringList, expected);
    QFETCH(bool, sourceKept);

    const QString dest = path(QStringLiteral("dest"));
    // With sameFolder the source is dest/a.txt itself. Such rows must keep existing false, or
    // writing "old" below would overwrite the source before the transfer starts.
    const QString sourceFolder = sameFolder ? dest : path(QStringLiteral("src"));
    QVERIFY(QDir().mkpath(dest));
    // The src folder does not exist at this point; the test relies on write() to create missing
    // parent folders.
    QVERIFY(write(sourceFolder + QStringLiteral("/a.txt"), "new"));
    if (existing)
        QVERIFY(write(dest + QStringLiteral("/a.txt"), "old"));
    if (answer >= 0)
        m_answers << Answer{ConflictResolution(answer), false};

    // Starts at a value no byte count can have, so a transfer that reports nothing fails the
    // comparison with 3, the length of "new".
    qint64 reported = -1;
    const QStringList errors = execute({sourceFolder + QStringLiteral("/a.txt")}, dest, move,
                                       preset,
                                       [&](qint64 bytes, const QString &) { reported = bytes; });
    QCOMPARE(errors, QStringList());
    QCOMPARE(snapshot(dest), expected);
    // A prompt has to appear exactly when the row scripts an answer. This also catches a needless
    // question, which would otherwise be skipped without an error line.
    QCOMPARE(m_prompts.size(), answer >= 0 ? 1 : 0);
    QCOMPARE(reported, qint64(3)); // skipped and unmoved items count as done too
    if (!sameFolder)
        QCOMPARE(QFileInfo::exists(sourceFolder + QStringLiteral("/a.txt")), sourceKept);
}

void TransferWorkerTest::foldersKeepEverything()
{
    const QString src = path(QStringLiteral("src/tree"));
    // A name ending in a slash becomes an empty folder, which a copy driven by files alone would
    // lose.
    QVERIFY(TestSupport::makeTree(src,
                                  {QStringLiteral(".hidden"), QStringLiteral("sub/deeper/file.txt"),
                                   QStringLiteral("empty/"), QStringLiteral("x.bin")}));
    // Links are compared by their target text. This one has to stay relative, and the next has a
    // target that does not exist, so following either instead of copying the link shows up.
    QCOMPARE(::symlink("sub/deeper/file.txt",
                       QFile::encodeName(src + QStringLiteral("/rel-link")).constData()),
             0);
    QCOMPARE(::symlink("/nonexistent/target",
                       QFile::encodeName(src + QStringLiteral("/dangling")).constData()),
             0);
    // Opening a FIFO for reading waits for a writer, and there is none. A copy has to make a new
    // FIFO; one that read it like a file would hang here.
    QCOMPARE(::mkfifo(QFile::encodeName(src + QStringLiteral("/fifo")).constData(), 0600), 0);
    // With the usual umask of 022 a new folder gets 0755, so 0750 reveals a copy that did not
    // carry the mode over.
    QCOMPARE(::chmod(QFile::encodeName(src + QStringLiteral("/sub")).constData(), 0750), 0);
    const QString topFifo = path(QStringLiteral("src/top-fifo"));
    QCOMPARE(::mkfifo(QFile::encodeName(topFifo).constData(), 0600), 0);
    const QString dest = path(QStringLiteral("dest"));
    QVERIFY(QDir().mkpath(dest));

    // One FIFO is passed as a source of its own and another lies inside the tree, so both ways of
    // reaching one are tested.
    QCOMPARE(execute({src, topFifo}, dest, false), QStringList());
    QCOMPARE(snapshot(dest + QStringLiteral("/tree")), snapshot(src));
    QVERIFY(QFileInfo(dest + QStringLiteral("/tree/dangling")).isSymLink());
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(dest + QStringLiteral("/tree/sub")).constData(), &st), 0);
    // The mask keeps the permission and special bits and drops the file type: 040750 & 07777 is
    // 0750.
    QCOMPARE(st.st_mode & 07777, mode_t(0750));
    QCOMPARE(::lstat(QFile::encodeName(dest + QStringLiteral("/top-fifo")).constData(), &st), 0);
    QVERIFY(S_ISFIFO(st.st_mode));
}

void TransferWorkerTest::folderMetadataKept()
{
    const QString src = path(QStringLiteral("src/tree"));
    QVERIFY(TestSupport::makeTree(src, {QStringLiteral("shared/inside.txt"),
                                        QStringLiteral("deep/er/plain.txt")}));
    const QString shared = src + QStringLiteral("/shared");
    int status = 0;
    // The entry before -d goes into the folder's own ACL, the one after it into the default ACL
    // that new items inherit. A missing program and a file system without ACLs both end in a
    // failing status, so one check serves for the two.
    run(QStringLiteral("setfacl"),
        {QStringLiteral("-m"), QStringLiteral("u:nobody:r-x"), QStringLiteral("-d"),
         QStringLiteral("-m"), QStringLiteral("u:nobody:rwx"), shared},
        &status);
    if (status != 0)
        QSKIP("setfacl is not available or the file system has no ACLs");
    QCOMPARE(::setxattr(QFile::encodeName(shared).constData(), "user.kind", "box", 3, 0), 0);
    // On an item with an ACL, chmod sets the ACL mask from the group bits. 0750 gives a mask of
    // r-x, which leaves nobody's r-x entry in full effect.
    QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 0750), 0);
    // The first entry is the access time, the second the modification time. The 7 nanoseconds show
    // whether the copy keeps more than whole seconds. They are set last, as making an entry in the
    // folder later would move its modification time.
    const struct timespec times[2] = {{1100000000, 5}, {1300000000, 7}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(shared).constData(), times, 0), 0);
    QVERIFY(write(path(QStringLiteral("src/plain.txt")), "plain"));
    // The destination hands a default ACL to new items; copies keep their source's ACLs.
    const QString dest = path(QStringLiteral("dest"));
    QVERIFY(QDir().mkpath(dest));
    run(QStringLiteral("setfacl"),
        {QStringLiteral("-d"), QStringLiteral("-m"), QStringLiteral("u:nobody:rwx"), dest},
        &status);
    QCOMPARE(status, 0);
    // It is also set-group-ID for another group (where this user may give it one), which
    // its new items take.
    if (::geteuid() == 0) {
        // A uid of -1 leaves the owner alone and changes the group only. The 2 in 02775 is the
        // set-group-ID bit.
        const QByteArray destBytes = QFile::encodeName(dest);
        QCOMPARE(::chown(destBytes.constData(), uid_t(-1), gid_t(65534)), 0);
        QCOMPARE(::chmod(destBytes.constData(), 02775), 0);
    }

    QCOMPARE(execute({src, path(QStringLiteral("src/plain.txt"))}, dest, false), QStringList());
    const QString copy = dest + QStringLiteral("/tree/shared");
    // -c drops the header with the file's name, owner, group and flags, so items at different
    // paths compare by their entries alone. The set-group-ID bit that the copied folder takes on
    // would otherwise show up as a flag.
    auto acl = [](const QString &p) {
        return run(QStringLiteral("getfacl"), {QStringLiteral("-c"), QStringLiteral("-p"), p});
    };
    // The first line of getfattr's output names the file and differs between source and copy, so
    // mid(1) drops it and the attributes remain.
    auto attrs = [](const QString &p) {
        return run(QStringLiteral("getfattr"),
                   {QStringLiteral("-d"), QStringLiteral("--absolute-names"), p})
            .split('\n')
            .mid(1);
    };
    QCOMPARE(acl(copy), acl(shared));
    // The comparison above would also hold if both outputs were empty or both lacked the default
    // entry; this makes sure that the entry is there.
    QVERIFY(acl(copy).contains("default:user:nobody:rwx"));
    QCOMPARE(attrs(copy), attrs(shared));
    // A file that inherited an ACL in the source keeps exactly that ACL, no other.
    QCOMPARE(acl(copy + QStringLiteral("/inside.txt")),
             acl(shared + QStringLiteral("/inside.txt")));
    QCOMPARE(acl(dest + QStringLiteral("/plain.txt")), acl(path(QStringLiteral("src/plain.txt"))));
    // The source tree's top folder has no ACL beyond its mode, so whatever the copy took from the
    // destination's default ACL has to be gone again.
    QCOMPARE(acl(dest + QStringLiteral("/tree")), acl(src));
    // Deep in the tree, folders made in one that inherits still inherit: what a file got
    // from them is replaced by its source's, group included.
    const QString deep = QStringLiteral("/deep/er/plain.txt");
    QCOMPARE(acl(dest + QStringLiteral("/tree") + deep), acl(src + deep));
    struct stat a, b;
    QCOMPARE(::stat(QFile::encodeName(src + deep).constData(), &a), 0);
    QCOMPARE(::stat(QFile::encodeName(dest + QStringLiteral("/tree") + deep).constData(), &b), 0);
    // Run by root, the destination passes group 65534 on to new items, so the source's group
    // appears here only if the copy set it explicitly.
    QCOMPARE(b.st_gid, a.st_gid);
    QCOMPARE(b.st_mode, a.st_mode);
    QCOMPARE(::stat(QFile::encodeName(shared).constData(), &a), 0);
    QCOMPARE(::stat(QFile::encodeName(copy).constData(), &b), 0);
    // As `cp -a` leaves it: a folder keeps the set-group-ID bit it took from its parent.
    QCOMPARE(b.st_mode, a.st_mode | (::geteuid() == 0 ? S_ISGID : 0));
    // Creating a file in a folder updates that folder's modification time. The copied time
    // survives only if it is applied after the folder's content has been written.
    QCOMPARE(b.st_mtim.tv_sec, a.st_mtim.tv_sec);
    QCOMPARE(b.st_mtim.tv_nsec, a.st_mtim.tv_nsec);
}

void TransferWorkerTest::intoItself_data()
{
    // In the symlink and bind rows the destination's path does not begin with the source's path,
    // so comparing the two as text would miss that one lies inside the other. The worker has to
    // recognize the folder itself.
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("move");
    QTest::newRow("plain path") << "plain" << false;
    QTest::newRow("plain path, move") << "plain" << true;
    QTest::newRow("through a symlink") << "symlink" << false;
    QTest::newRow("bind mount of the source") << "bind" << false;
    QTest::newRow("bind mount of a subfolder") << "bind-sub" << false;
}

// Copying a folder into itself would keep finding its own output to copy. The worker has to refuse
// that source before it creates anything, yet go on with the rest of the task.
void TransferWorkerTest::intoItself()
{
    QFETCH(QString, how);
    QFETCH(bool, move);
    const QString src = path(QStringLiteral("folder"));
    QVERIFY(TestSupport::makeTree(src, {QStringLiteral("sub/inner.txt"), QStringLiteral("a.txt")}));
    QVERIFY(write(path(QStringLiteral("other.txt")), "other"));
    QString dest = src + QStringLiteral("/sub");
    if (how == QLatin1String("symlink")) {
        dest = path(QStringLiteral("elsewhere"));
        QCOMPARE(::symlink(QFile::encodeName(src + QStringLiteral("/sub")).constData(),
                           QFile::encodeName(dest).constData()),
                 0);
    } else if (how.startsWith(QLatin1String("bind"))) {
        if (!isRoot())
            QSKIP("bind mounts need root");
        dest = path(QStringLiteral("bound"));
        // "bind" makes the destination the source folder itself under a second path; "bind-sub"
        // makes it the subfolder, so the source is a parent of it that the bound path does not
        // show.
        const QString from = how == QLatin1String("bind") ? src : src + QStringLiteral("/sub");
        if (!bindMount(from, dest))
            QSKIP("this machine does not allow bind mounts");
        m_mounts << dest;
    }
    const QStringList before = snapshot(src);
    const QStringList errors = execute({src, path(QStringLiteral("other.txt"))}, dest, move);
    QCOMPARE(errors, QStringList{TransferWorker::intoItselfLine(QStringLiteral("folder"))});
    QStringList after = snapshot(src);
    // other.txt is transferred into the destination, which is the source folder or its subfolder,
    // so it turns up in this snapshot. Without its line the tree has to equal the one from before.
    after.removeIf([](const QString &line) { return line.contains(QStringLiteral("other.txt")); });
    QCOMPARE(after, before);
    // The other source of the task is still transferred.
    QCOMPARE(read(dest + QStringLiteral("/other.txt")).isEmpty(), false);
    QCOMPARE(QFileInfo::exists(dest + QStringLiteral("/folder")), false);
}

// QFileInfo::exists() follows links and gives false for a dangling one, so a conflict check built
// on it would take the name for free. The link itself occupies the name and has to count.
void TransferWorkerTest::danglingSymlinkIsAConflict()
{
    const QString dest = path(QStringLiteral("dest"));
    QVERIFY(write(path(QStringLiteral("src/a.txt")), "new"));
    QVERIFY(QDir().mkpath(dest));
    QCOMPARE(::symlink("gone", QFile::encodeName(dest + QStringLiteral("/a.txt")).constData()), 0);

    m_answers << Answer{ConflictResolution::skip, false};
    QCOMPARE(execute({path(QStringLiteral("src/a.txt"))}, dest, false), QStringList());
    QCOMPARE(m_prompts.size(), 1);
    QVERIFY(QFileInfo(dest + QStringLiteral("/a.txt")).isSymLink());
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("gone")))); // never written through

    // Replace has to exchange the link itself. Writing through it would create the link's target
    // and leave the link standing, which the two checks after the call rule out.
    m_answers << Answer{ConflictResolution::replace, false};
    QCOMPARE(execute({path(QStringLiteral("src/a.txt"))}, dest, false), QStringList());
    QVERIFY(!QFileInfo(dest + QStringLiteral("/a.txt")).isSymLink());
    QCOMPARE(read(dest + QStringLiteral("/a.txt")), QByteArray("new"));
}

void TransferWorkerTest::replaceAcrossKinds_data()
{
    QTest::addColumn<bool>("sourceIsFolder");
    QTest::addColumn<bool>("move");
    QTest::newRow("folder over file") << true << false;
    QTest::newRow("file over folder") << false << false;
    QTest::newRow("folder over file, move") << true << true;
    QTest::newRow("file over folder, move") << false << true;
}

// A plain rename cannot put a folder over a file or a file over a folder: the system refuses both.
// The old item therefore has to be got out of the way by other means, for copies and for moves.
void TransferWorkerTest::replaceAcrossKinds()
{
    QFETCH(bool, sourceIsFolder);
    QFETCH(bool, move);
    const QString src = path(QStringLiteral("src/item")), dest = path(QStringLiteral("dest"));
    if (sourceIsFolder) {
        QVERIFY(TestSupport::makeTree(src, {QStringLiteral("inside.txt")}));
        QVERIFY(write(dest + QStringLiteral("/item"), "old file"));
    } else {
        QVERIFY(write(src, "new file"));
        QVERIFY(TestSupport::makeTree(dest + QStringLiteral("/item"),
                                      {QStringLiteral("old/deep.txt")}));
    }
    // Taken before the transfer, because a move empties src. Equality with the destination
    // afterwards also means that nothing of the old item is left or merged in.
    const QStringList expected = snapshot(path(QStringLiteral("src")));
    QCOMPARE(execute({src}, dest, move, ConflictResolution::replace), QStringList());
    QCOMPARE(snapshot(dest), expected);
    QCOMPARE(QFileInfo::exists(src), !move);
}

void TransferWorkerTest::applyToAllAsksOnce()
{
    const QString dest = path(QStringLiteral("dest"));
    QVERIFY(TestSupport::makeTree(path(QStringLiteral("src")),
                                  {QStringLiteral("a"), QStringLiteral("b")}));
    QVERIFY(TestSupport::makeTree(dest, {QStringLiteral("a"), QStringLiteral("b")}));
    const QStringList sources{path(QStringLiteral("src/a")), path(QStringLiteral("src/b"))};

    // Keeping both twice leaves a, a 2, b and b 2 in the destination, the four files counted
    // further down.
    m_answers << Answer{ConflictResolution::keepBoth, false}
              << Answer{ConflictResolution::keepBoth, false};
    QCOMPARE(execute(sources, dest, false), QStringList());
    // The prompt gets the names of the item and the destination folder, not their full paths, and
    // the questions come in the order of the sources.
    QCOMPARE(m_prompts, QStringList({"a in dest", "b in dest"}));

    // Ticked: the second conflict of this task is answered without asking...
    m_prompts.clear();
    // The second value of an answer is the apply-to-all tick. Only one answer is scripted, so a
    // second question would still be recorded in m_prompts and fail the count.
    m_answers = {Answer{ConflictResolution::skip, true}};
    QCOMPARE(execute(sources, dest, false), QStringList());
    QCOMPARE(m_prompts.size(), 1);
    // ...but a new task asks again.
    m_answers = {Answer{ConflictResolution::skip, false}, Answer{ConflictResolution::skip, false}};
    QCOMPARE(execute(sources, dest, false), QStringList());
    // One prompt from the ticked run plus two from this one, as m_prompts was not cleared in
    // between.
    QCOMPARE(m_prompts.size(), 3);
    // The skipped conflicts of the last two runs added nothing to the four files from the first
    // run.
    QCOMPARE(QDir(dest).entryList(QDir::Files).size(), 4);

    // Given no prompter (the worker on its own), nobody is asked and each conflict is skipped.
    QCOMPARE(TransferWorker::execute({QUrl::fromLocalFile(sources[0]),
                                      QUrl::fromLocalFile(sources[1])},
                                     QUrl::fromLocalFile(dest), false, m_control, std::nullopt,
                                     [](qint64, const QString &) {}),
             QStringList());
    QCOMPARE(m_prompts.size(), 3);
    QCOMPARE(QDir(dest).entryList(QDir::Files).size(), 4);
}

void TransferWorkerTest::movesAcrossVolumes()
{
    const QString other = mountOtherVolume("64m");
    if (other.isEmpty())
        QSKIP("needs root and permission to mount a tmpfs");
    const QString src = path(QStringLiteral("src/tree"));
    QVERIFY(TestSupport::makeTree(src, {QStringLiteral("a/b.txt"), QStringLiteral("c.txt")}));
    QVERIFY(write(src + QStringLiteral("/big.bin"), pattern(3 * 1024 * 1024)));
    // Two names of one file: removing the first changes what the second shows (its link
    // count and status-change time), which is not a change of the file.
    QCOMPARE(::link(QFile::encodeName(src + QStringLiteral("/c.txt")).constData(),
                    QFile::encodeName(src + QStringLiteral("/a/c link.txt")).constData()),
             0);
    QVERIFY(write(other + QStringLiteral("/tree"), "old")); // replaced after the whole copy exists
    // Taken while the source still stands, since a finished move removes it. Its lines start with
    // "tree/", as the volume's will once the folder has replaced the old file of that name.
    const QStringList expected = snapshot(path(QStringLiteral("src")));
    QCOMPARE(execute({src}, other, true, ConflictResolution::replace), QStringList());
    QCOMPARE(snapshot(other), expected);
    QVERIFY(!QFileInfo::exists(src));

    // A bind mount shares the device number but refuses renames: the move still works.
    const QString bound = path(QStringLiteral("bound"));
    QVERIFY(QDir().mkpath(path(QStringLiteral("real"))));
    if (!bindMount(path(QStringLiteral("real")), bound))
        QSKIP("this machine does not allow bind mounts");
    // At the front of the list, the bind mount is unmounted before the tmpfs that was mounted
    // earlier.
    m_mounts.prepend(bound);
    QVERIFY(write(path(QStringLiteral("src/moved.txt")), "moved"));
    QCOMPARE(execute({path(QStringLiteral("src/moved.txt"))}, bound, true), QStringList());
    // Read through the underlying folder rather than the mount point, which shows that the file
    // really arrived there.
    QCOMPARE(read(path(QStringLiteral("real/moved.txt"))), QByteArray("moved"));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("src/moved.txt"))));
}

void TransferWorkerTest::diskFull()
{
    const QString small = mountOtherVolume("2m");
    if (small.isEmpty())
        QSKIP("needs root and permission to mount a tmpfs");
    // Neither 5 MiB file fits on the 2 MiB volume, while a.txt would. The folder's copy is
    // therefore begun before it fails, and there is something to clean up.
    const QByteArray big = pattern(5 * 1024 * 1024);
    QVERIFY(write(path(QStringLiteral("src/big.bin")), big));
    QVERIFY(TestSupport::makeTree(path(QStringLiteral("src/folder")), {QStringLiteral("a.txt")}));
    QVERIFY(write(path(QStringLiteral("src/folder/z.bin")), big));
    QVERIFY(write(small + QStringLiteral("/big.bin"), "the old content"));

    // Moving and replacing at once puts two contents at stake: the old item may go only when the
    // new one is complete, and the source only after that.
    const QStringList errors = execute({path(QStringLiteral("src/big.bin")),
                                        path(QStringLiteral("src/folder"))},
                                       small, true, ConflictResolution::replace);
    // Both sources fail with a line of their own, so the first failure must not end the task.
    QCOMPARE(errors.size(), 2);
    QVERIFY2(errors[0].startsWith(QStringLiteral("«big.bin»: ")), qPrintable(errors[0]));
    QVERIFY(errors[0].contains(QString::fromLocal8Bit(std::strerror(ENOSPC))));
    // The old item stands untouched, the partial folder is gone, the sources are kept.
    QCOMPARE(read(small + QStringLiteral("/big.bin")), QByteArray("the old content"));
    // Hidden entries are listed too, because cleanup() looks for temporaries only after this
    // volume has been unmounted.
    QCOMPARE(QDir(small).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("big.bin")});
    QCOMPARE(read(path(QStringLiteral("src/big.bin"))), big);
    QCOMPARE(read(path(QStringLiteral("src/folder/z.bin"))), big);
}

// Run by root, this function starts itself again in a child process as user 65534 and judges the
// child's result; the permission checks happen in the child. Started directly by an ordinary user,
// it goes straight to the checks and skips the cross-volume part at the end.
void TransferWorkerTest::permissionErrors()
{
    if (isRoot()) {
        // Root ignores permissions: run this test again as an ordinary user, with a
        // second volume it can reach for the cross-volume case.
        QTemporaryDir base(QDir::tempPath() + QStringLiteral("/tx-perm-XXXXXX"));
        // QTemporaryDir gives its folder to the owner alone; 0755 lets the other user pass through
        // it to the volume.
        QCOMPARE(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
        const QString other = base.path() + QStringLiteral("/volume");
        if (!mountTmpfs(other, "16m"))
            QSKIP("needs permission to mount a tmpfs for the cross-volume case");
        // The volume's top folder belongs to root, so it is opened to everyone, with the sticky
        // bit as on /tmp, for the child to create items there.
        QCOMPARE(::chmod(QFile::encodeName(other).constData(), 01777), 0);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Tells the child where the prepared volume is. An empty value is what makes the
        // cross-volume part skip.
        env.insert(QStringLiteral("TX_OTHER_VOLUME"), other);
        // HOME may point to a folder that the unprivileged child cannot use, so it is not passed
        // on.
        env.remove(QStringLiteral("HOME"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // The last argument is a QTest function name, so the child runs this function and no
        // other. The supplementary groups are dropped along with the user, as they could still
        // grant access that the checks expect to be denied.
        child.start(QStringLiteral("setpriv"),
                    {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                     QStringLiteral("--clear-groups"), QStringLiteral("--inh-caps=-all"),
                     QCoreApplication::applicationFilePath(), QStringLiteral("permissionErrors")});
        const bool started = child.waitForStarted();
        const bool finished = started && child.waitForFinished(120000);
        // Comes before the macros below, because a skip or a failed check returns from the
        // function and base would then be deleted with the volume still mounted in it.
        unmount(other);
        if (!started)
            QSKIP("setpriv is not available");
        QVERIFY(finished);
        const QByteArray out = child.readAll();
        // A refused exec means that the other user cannot reach the test binary. That says nothing
        // about the worker, so it is a skip, and it has to be tested before the exit code.
        if (out.contains("Permission denied") && out.contains("exec"))
            QSKIP("the test binary cannot be run by an unprivileged user here");
        QVERIFY2(child.exitCode() == 0, out.constData());
        // QTest's exit code counts failures, so a child that skipped its checks returns 0 as well.
        // Looking for SKIP keeps such a run from passing as a success.
        QVERIFY2(!out.contains("SKIP"), out.constData());
        return;
    }
    const QString other = qEnvironmentVariable("TX_OTHER_VOLUME");
    const QByteArray secret = pattern(100000);
    QVERIFY(write(path(QStringLiteral("src/unreadable.bin")), secret));
    // Mode 0 takes the read permission from the owner too, so the user who made the file gets
    // EACCES on opening it.
    QCOMPARE(::chmod(QFile::encodeName(path(QStringLiteral("src/unreadable.bin"))).constData(), 0),
             0);
    QVERIFY(write(path(QStringLiteral("src/fine.txt")), "fine"));
    const QString locked = path(QStringLiteral("locked"));
    QVERIFY(QDir().mkpath(locked));
    QCOMPARE(::chmod(QFile::encodeName(locked).constData(), 0555), 0);
    const QString dest = path(QStringLiteral("dest"));
    QVERIFY(QDir().mkpath(dest));

    // Taken from strerror so that the expected text follows the locale the test runs in.
    const QString denied = QString::fromLocal8Bit(std::strerror(EACCES));
    QStringList errors = execute({path(QStringLiteral("src/unreadable.bin")),
                                  path(QStringLiteral("src/fine.txt"))},
                                 dest, false);
    QCOMPARE(errors, QStringList{QStringLiteral("«unreadable.bin»: ") + denied});
    // The unreadable source must leave neither a file nor a hidden temporary, and its failure must
    // not keep fine.txt from being copied.
    QCOMPARE(QDir(dest).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("fine.txt")});

    errors = execute({path(QStringLiteral("src/fine.txt"))}, locked, false);
    QCOMPARE(errors, QStringList{QStringLiteral("«fine.txt»: ") + denied});

    // A replaced folder whose old content the user may not delete keeps its permissions;
    // the task names where the old folder remains: a copy exchanged it to a hidden name, a
    // move within the volume to the place its source left.
    QVERIFY(TestSupport::makeTree(path(QStringLiteral("newer/box")), {QStringLiteral("new.txt")}));
    QVERIFY(TestSupport::makeTree(path(QStringLiteral("shelf/box/sealed")),
                                  {QStringLiteral("old.txt")}));
    // Deleting old.txt needs write permission on the folder that holds it, so 0555 on sealed
    // blocks the removal even for the user who owns everything in it.
    QCOMPARE(::chmod(QFile::encodeName(path(QStringLiteral("shelf/box/sealed"))).constData(), 0555),
             0);
    for (const bool move : {false, true}) {
        errors = execute({path(QStringLiteral("newer/box"))}, path(QStringLiteral("shelf")), move,
                         ConflictResolution::replace);
        const QStringList hidden = entriesStartingWith(path(QStringLiteral("shelf")),
                                                       QStringLiteral(".tx-replace-"));
        // The copy has to park the old folder somewhere and leaves one hidden name on the shelf.
        // The move can exchange source and target directly, so no hidden name may appear.
        QCOMPARE(hidden.size(), move ? 0 : 1);
        const QString stranded = move ? path(QStringLiteral("newer/box"))
                                      : path(QStringLiteral("shelf/") + hidden.value(0));
        QCOMPARE(errors,
                 QStringList{
                     QStringLiteral("«box»: the old item could not be removed and remains at “")
                     + stranded + QStringLiteral("” (") + denied + QLatin1Char(')')});
        QCOMPARE(read(path(QStringLiteral("shelf/box/new.txt"))), QByteArray("new.txt"));
        const QString sealed = stranded + QStringLiteral("/sealed");
        QCOMPARE(read(sealed + QStringLiteral("/old.txt")), QByteArray("old.txt"));
        // The failed removal must not have loosened the old folder's mode on the way: the owner's
        // write bit still has to be off.
        QCOMPARE(QFileInfo(sealed).permissions() & QFileDevice::WriteOwner,
                 QFileDevice::Permissions());
        // Put the old folder back for the next round.
        QCOMPARE(CopyEngine::native().removeTree(path(QStringLiteral("shelf/box")), true), 0);
        QCOMPARE(CopyEngine::native().renameNoReplace(stranded, path(QStringLiteral("shelf/box"))),
                 0);
        // After the copy round newer/box is still there. After the move round its place held the
        // old folder, which has just been put back on the shelf, so the source has to be made
        // again.
        QVERIFY(
            TestSupport::makeTree(path(QStringLiteral("newer/box")), {QStringLiteral("new.txt")}));
    }
    ::chmod(QFile::encodeName(path(QStringLiteral("shelf/box/sealed"))).constData(), 0755);

    // A move across volumes whose source folder cannot be emptied keeps the whole copy.
    if (other.isEmpty())
        QSKIP("no second volume was prepared");
    const QString ro = path(QStringLiteral("ro"));
    QVERIFY(TestSupport::makeTree(ro, {QStringLiteral("one.txt"), QStringLiteral("two.txt")}));
    // The folder can be read but not emptied, so the copy to the other volume succeeds and the
    // removal of the source is what fails.
    QCOMPARE(::chmod(QFile::encodeName(ro).constData(), 0555), 0);
    errors = execute({ro}, other, true);
    QVERIFY2(errors.size() == 1, qPrintable(errors.join(QLatin1Char('\n'))));
    QVERIFY2(errors[0].startsWith(QStringLiteral("«ro»: ")), qPrintable(errors[0]));
    QCOMPARE(snapshot(other + QStringLiteral("/ro")), snapshot(ro));
    // Equal snapshots could also be two trees with the same file missing; this makes sure both
    // files still stand in the source.
    QCOMPARE(snapshot(ro).size(), 2);
    ::chmod(QFile::encodeName(ro).constData(), 0755);
}

void TransferWorkerTest::sourceVanishes()
{
    // An open file that is deleted is still read to its end: the copy is whole.
    const QByteArray bytes = pattern(70 * 1024 * 1024);
    QVERIFY(write(path(QStringLiteral("src/big.bin")), bytes));
    QVERIFY(TestSupport::makeTree(path(QStringLiteral("src/later")), {QStringLiteral("x.txt")}));
    QVERIFY(write(path(QStringLiteral("src/gone.txt")), "soon gone"));
    const QString dest = path(QStringLiteral("dest"));
    QVERIFY(QDir().mkpath(dest));
    bool deleted = false;
    // The reporter runs inside the copy, so the removal falls while big.bin, the first source, is
    // being read and gone.txt has not been started. Nothing depends on timing between threads.
    // deleted keeps later reports from trying again once both are gone.
    const QStringList errors =
        execute({path(QStringLiteral("src/big.bin")), path(QStringLiteral("src/gone.txt")),
                 path(QStringLiteral("src/later"))},
                dest, false, std::nullopt, [&](qint64, const QString &) {
                    if (!deleted) {
                        deleted = QFile::remove(path(QStringLiteral("src/big.bin")))
                                  && QFile::remove(path(QStringLiteral("src/gone.txt")));
                    }
                });
    QVERIFY(deleted);
    // There is one line only: big.bin counts as whole, and the folder after the failed item is
    // still copied.
    QCOMPARE(errors, QStringList{QStringLiteral("«gone.txt»: ")
                                 + QString::fromLocal8Bit(std::strerror(ENOENT))});
    QCOMPARE(read(dest + QStringLiteral("/big.bin")), bytes);
    QCOMPARE(read(dest + QStringLiteral("/later/x.txt")), QByteArray("x.txt"));

    // A child that vanishes inside a folder fails that folder, whose partial copy goes.
    QVERIFY(TestSupport::makeTree(path(QStringLiteral("src2/folder")),
                                  {QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
    int seen = 0;
    // Which file a folder lists first is not fixed, so both are removed at the first report.
    // Whichever has not been copied by then is missing, and the folder fails in either order.
    const QStringList folderErrors =
        execute({path(QStringLiteral("src2/folder"))}, dest, false, std::nullopt,
                [&](qint64, const QString &) {
                    if (++seen == 1) {
                        QFile::remove(path(QStringLiteral("src2/folder/a.txt")));
                        QFile::remove(path(QStringLiteral("src2/folder/b.txt")));
                    }
                });
    QCOMPARE(folderErrors.size(), 1);
    QVERIFY(folderErrors[0].startsWith(QStringLiteral("«folder»: ")));
    // A folder lacking one of its files must not appear under its own name, even though part of it
    // had been copied.
    QVERIFY(!QFileInfo::exists(dest + QStringLiteral("/folder")));
}

void TransferWorkerTest::cancelMidFile()
{
    const QByteArray bytes = pattern(100 * 1024 * 1024);
    QVERIFY(write(path(QStringLiteral("src/first.txt")), "first"));
    QVERIFY(write(path(QStringLiteral("src/big.bin")), bytes));
    QVERIFY(write(path(QStringLiteral("src/never.txt")), "never"));
    const QString dest = path(QStringLiteral("dest"));
    QVERIFY(write(dest + QStringLiteral("/big.bin"), "old"));

    // The byte count runs over the whole task. first.txt accounts for 5 bytes, so a count above 5
    // under the name big.bin means that part of the big file has been written and the cancel falls
    // in its middle.
    const QStringList errors = execute({path(QStringLiteral("src/first.txt")),
                                        path(QStringLiteral("src/big.bin")),
                                        path(QStringLiteral("src/never.txt"))},
                                       dest, false, ConflictResolution::replace,
                                       [&](qint64 bytesDone, const QString &name) {
                                           if (name == QLatin1String("big.bin") && bytesDone > 5)
                                               m_control.setCancelled(true);
                                       });
    QCOMPARE(errors, QStringList());
    // A finished file stays after a cancel, the file under way leaves the old big.bin untouched,
    // and never.txt is not begun. The cancel itself is not an error, hence the empty list above.
    QCOMPARE(snapshot(dest),
             QStringList({"big.bin=" + QString::fromLatin1(QByteArray("old").toHex()),
                          "first.txt=" + QString::fromLatin1(QByteArray("first").toHex())}));
    QCOMPARE(read(path(QStringLiteral("src/big.bin"))), bytes);
}

void TransferWorkerTest::cancelMidFolder()
{
    const QString src = path(QStringLiteral("src/tree"));
    QStringList files;
    // Spreads forty files over d0 to d3, ten in each; i = 5 gives d1/f5.txt, since 5 % 4 is 1.
    for (int i = 0; i < 40; ++i)
        files << QStringLiteral("d%1/f%2.txt").arg(i % 4).arg(i);
    QVERIFY(TestSupport::makeTree(src, files));
    // A read-only subfolder that is finished before the cancel must still be removable.
    QCOMPARE(::chmod(QFile::encodeName(src + QStringLiteral("/d0")).constData(), 0555), 0);
    const QStringList before = snapshot(src);
    // Across volumes a move is a copy that can be interrupted; on one volume it would be a
    // single rename, so a copy stands in where no second volume can be mounted.
    const QString other = mountOtherVolume("32m");
    const QString dest = other.isEmpty() ? path(QStringLiteral("dest")) : other;
    QVERIFY(QDir().mkpath(dest));
    // The cancel is set on the 25th report, well inside the tree of 40 files. One report more is
    // accepted below, for a step that was already under way when the flag was set.
    int reports = 0;
    const QStringList errors = execute({src}, dest, !other.isEmpty(), std::nullopt,
                                       [&](qint64, const QString &) {
                                           if (++reports == 25)
                                               m_control.setCancelled(true);
                                       });
    QCOMPARE(errors, QStringList());
    QVERIFY2(reports == 25 || reports == 26, qPrintable(QString::number(reports))); // stops at once
    // Nothing may be left, hidden partial folder included. The volume is listed here because
    // cleanup() no longer sees its content.
    QCOMPARE(QDir(dest).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
    // Even in the move, files that were already copied have to be in the source still: it may be
    // removed only when the whole folder is in place.
    QCOMPARE(snapshot(src), before);
    ::chmod(QFile::encodeName(src + QStringLiteral("/d0")).constData(), 0755);
}

void TransferWorkerTest::pauseHoldsBytes()
{
    const QByteArray bytes = pattern(160 * 1024 * 1024);
    QVERIFY(write(path(QStringLiteral("src/big.bin")), bytes));
    const QString dest = path(QStringLiteral("dest"));
    QVERIFY(QDir().mkpath(dest));
    // Both values are written by the worker thread and read here while it runs, so they are
    // atomic. errors needs no such care, as it is read only after join().
    std::atomic<qint64> reported{0};
    std::atomic<bool> pausedOnce{false};
    QStringList errors;
    // execute() returns only when the transfer has ended, so it gets a thread of its own and this
    // one stays free to watch the pause and lift it.
    std::thread worker([&] {
        errors = execute({path(QStringLiteral("src/big.bin"))}, dest, false, std::nullopt,
                         [&](qint64 done, const QString &) {
                             reported = done;
                             // exchange() returns the old value, so only the first report pauses
                             // the copy. Without it the copy would stop again at its next report
                             // after being resumed.
                             if (!pausedOnce.exchange(true))
                                 m_control.setPaused(true);
                         });
    });
    // The report that paused the copy stored its count first, and a paused copy reports
    // nothing more: the count to hold is known as soon as the pause is.
    QTRY_VERIFY(pausedOnce.load());
    const qint64 held = reported.load();
    // Long enough for an unpaused copy to report its next chunk several times over, and
    // for the paused one to poll its flag a few times.
    QTest::qWait(300);
    QCOMPARE(reported.load(), held);
    // The pause has to fall inside the file: a count of 0 or of the full 160 MiB would stay still
    // without any pause and prove nothing.
    QVERIFY(held > 0 && held < bytes.size());
    QVERIFY(!QFileInfo::exists(dest + QStringLiteral("/big.bin"))); // never half-written there
    m_control.setPaused(false);
    worker.join();
    QCOMPARE(errors, QStringList());
    // After the resume the count reaches the full size, so the bytes held back were neither lost
    // nor counted twice.
    QCOMPARE(reported.load(), qint64(bytes.size()));
    QCOMPARE(read(dest + QStringLiteral("/big.bin")), bytes);
}

void TransferWorkerTest::failedExchange_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("move");
    QTest::addColumn<bool>("replaced");
    // EIO is a real failure, after which both trees have to be as they were. EINVAL is what Linux
    // gives when a file system does not support exchanging two names, so there the worker has to
    // reach the same result by other steps.
    QTest::newRow("exchange fails, copy") << EIO << false << false;
    QTest::newRow("exchange fails, move") << EIO << true << false;
    QTest::newRow("exchange refused, fallback") << EINVAL << false << true;
    QTest::newRow("exchange refused, fallback, move") << EINVAL << true << true;
}

void TransferWorkerTest::failedExchange()
{
    QFETCH(int, error);
    QFETCH(bool, move);
    QFETCH(bool, replaced);
    // The error number given here is the one the engine's exchange fails with, and its text is
    // expected in the error line.
    HookedEngine engine(error);
    CopyEngine::setShared(&engine);
    const QString dest = path(QStringLiteral("dest"));
    QVERIFY(TestSupport::makeTree(path(QStringLiteral("src/folder")), {QStringLiteral("new.txt")}));
    QVERIFY(TestSupport::makeTree(dest + QStringLiteral("/folder"), {QStringLiteral("old.txt")}));
    // Both trees are recorded beforehand: on success the destination must equal the source as it
    // was, on failure neither side may have changed.
    const QStringList source = snapshot(path(QStringLiteral("src")));
    const QStringList old = snapshot(dest);

    const QStringList errors = execute({path(QStringLiteral("src/folder"))}, dest, move,
                                       ConflictResolution::replace);
    if (replaced) {
        QCOMPARE(errors, QStringList());
        QCOMPARE(snapshot(dest), source);
        QCOMPARE(QFileInfo::exists(path(QStringLiteral("src/folder"))), !move);
    } else {
        QCOMPARE(errors, QStringList{QStringLiteral("«folder»: ")
                                     + QString::fromLocal8Bit(std::strerror(error))});
        QCOMPARE(snapshot(dest), old);
        QCOMPARE(snapshot(path(QStringLiteral("src"))), source);
    }
}

void TransferWorkerTest::sizingHonoursCancel()
{
    QStringList files;
    for (int i = 0; i < 300; ++i)
        files << QStringLiteral("d%1/f%2").arg(i % 7).arg(i);
    QVERIFY(TestSupport::makeTree(path(QStringLiteral("tree")), files));
    const QList<QUrl> sources{QUrl::fromLocalFile(path(QStringLiteral("tree")))};
    // A control of its own, so the cancel set below does not touch the one shared by the tests.
    TransferControl control;
    // makeTree() fills a file with its own relative path, from 5 bytes (d0/f0) to 7 (d5/f299).
    // That makes 10 * 5 + 90 * 6 + 200 * 7 = 1990 bytes, safely above the limit.
    QVERIFY(TransferWorker::totalSize(sources, control) > 1000);
    control.setCancelled(true);
    // The flag is already set when the walk starts, so nothing may be counted.
    QCOMPARE(TransferWorker::totalSize(sources, control), qint64(0));
}

void TransferWorkerTest::cleanupSparesOthersItems()
{
    // Another program creates the target name after the free-name check: the copy must
    // fail without touching that item, and leave nothing of its own.
    HookedEngine engine;
    // The hook runs just before the engine copies to target, which is later than the worker's look
    // at the destination. That hits the gap between the two without any timing.
    engine.beforeCopy = [](const QString &target) {
        if (target.endsWith(QLatin1String("/b.txt")))
            write(target, "theirs");
    };
    CopyEngine::setShared(&engine);
    QVERIFY(write(path(QStringLiteral("src/b.txt")), "mine"));
    const QString dest = path(QStringLiteral("dest"));
    QVERIFY(QDir().mkpath(dest));
    const QStringList errors = execute({path(QStringLiteral("src/b.txt"))}, dest, false);
    // No answer is scripted, so a conflict noticed in time would be skipped without an error line.
    // EEXIST shows that the copy itself refused to open an existing file.
    QCOMPARE(errors, QStringList{QStringLiteral("«b.txt»: ")
                                 + QString::fromLocal8Bit(std::strerror(EEXIST))});
    QCOMPARE(read(dest + QStringLiteral("/b.txt")), QByteArray("theirs"));
    QCOMPARE(read(path(QStringLiteral("src/b.txt"))), QByteArray("mine"));
}

void TransferWorkerTest::freeNameTakenMeanwhile_data()
{
    // A move into its own folder has no row: it leaves the item where it is and looks for no free
    // name.
    QTest::addColumn<bool>("move");
    QTest::addColumn<bool>("sameFolder");
    QTest::newRow("keep both, copy") << false << false;
    QTest::newRow("keep both, move") << true << false;
    QTest::newRow("copy into its own folder") << false << true;
}

void TransferWorkerTest::freeNameTakenMeanwhile()
{
    // Another program takes "a 2.txt" between the free-name check and the copy: the item
    // goes to "a 3.txt" and theirs stays as it is.
    QFETCH(bool, move);
    QFETCH(bool, sameFolder);
    const QString dest = path(QStringLiteral("dest"));
    const QString source = sameFolder ? dest + QStringLiteral("/a.txt")
                                      : path(QStringLiteral("src/a.txt"));
    QVERIFY(write(source, "mine"));
    if (!sameFolder)
        QVERIFY(write(dest + QStringLiteral("/a.txt"), "old"));
    const QString taken = dest + QStringLiteral("/a 2.txt");
    HookedEngine engine;
    // Acts only on the first free name, and only while it is still free, so theirs is written
    // once. The path is captured by value, and the same function is assigned to beforeRename
    // below.
    engine.beforeCopy = [taken](const QString &target) {
        if (target == taken && !QFileInfo::exists(taken))
            write(taken, "theirs");
    };
    // A move within a volume renames instead of copying, so the name has to be taken from under
    // that step as well.
    engine.beforeRename = engine.beforeCopy;
    CopyEngine::setShared(&engine);
    const QStringList errors = execute({source}, dest, move, ConflictResolution::keepBoth);
    QCOMPARE(errors, QStringList());
    QCOMPARE(read(taken), QByteArray("theirs"));
    // With a.txt in use, "a 2.txt" is the first choice. Under keep both, finding it taken must
    // lead on to the next number and not to the EEXIST error that cleanupSparesOthersItems expects
    // of a plain copy.
    QCOMPARE(read(dest + QStringLiteral("/a 3.txt")), QByteArray("mine"));
    QCOMPARE(QFileInfo::exists(source), !move || sameFolder);
}

// A class with Q_OBJECT declared in a source file needs its moc output included in that same file,
// after the class declaration. The methods defined further down belong to the same translation
// unit, so the slots listed in the class still resolve to them.
TX_TEST_MAIN(TransferWorkerTest)
#include "tst_transferworker.moc"

void TransferWorkerTest::moveLeavesWhatItDidNotCopy()
{
    // Items that appear in a source folder while a move between volumes copies it were
    // never copied: they stay where they are, with the folders that hold them.
    const QString other = mountOtherVolume("16m");
    if (other.isEmpty())
        QSKIP("needs root and permission to mount a tmpfs");
    const QString src = path(QStringLiteral("src/tree"));
    QVERIFY(
        TestSupport::makeTree(src, {QStringLiteral("a.txt"), QStringLiteral("sub/b.txt"),
                                    QStringLiteral("sub/deeper/c.txt"), QStringLiteral("empty/")}));
    // Recorded before the late files exist, so equality with the volume later shows that they were
    // not carried over.
    const QStringList copied = snapshot(path(QStringLiteral("src")));
    HookedEngine engine;
    bool added = false;
    // c.txt is the deepest file, so the two late files appear in its parent folders while the copy
    // is working below them. added becomes true only when both writes succeed, and the test checks
    // it.
    engine.beforeCopy = [&](const QString &target) {
        if (!added && target.endsWith(QLatin1String("/c.txt"))) {
            added = write(src + QStringLiteral("/sub/late.txt"), "late")
                    && write(src + QStringLiteral("/late-top.txt"), "late too");
        }
    };
    CopyEngine::setShared(&engine);
    const QStringList errors = execute({src}, other, true);
    QVERIFY(added);
    QCOMPARE(errors,
             QStringList{QStringLiteral("«tree»: kept in place with the items that appeared "
                                        "in it during the move")});
    QCOMPARE(snapshot(other), copied);
    // Copied items are gone from the source, the deeper and empty folders included. sub remains
    // because it still holds late.txt, and tree because it holds both.
    QCOMPARE(snapshot(src), (QStringList{QStringLiteral("late-top.txt=")
                                             + QString::fromLatin1(QByteArray("late too").toHex()),
                                         QStringLiteral("sub/"),
                                         QStringLiteral("sub/late.txt=")
                                             + QString::fromLatin1(QByteArray("late").toHex())}));
}

void TransferWorkerTest::moveKeepsSourcesWithoutWholeCopies()
{
    // While a move between volumes fills its hidden folder, another program (or another
    // run that took the folder for abandoned) takes a finished copy out of it: the folder
    // is still put in place, but the source of that copy stays, and the task says so.
    const QString other = mountOtherVolume("16m");
    if (other.isEmpty())
        QSKIP("needs root and permission to mount a tmpfs");
    const QString src = path(QStringLiteral("src/tree"));
    QVERIFY(TestSupport::makeTree(src, {QStringLiteral("a.txt"), QStringLiteral("sub/b.txt"),
                                        QStringLiteral("sub/c.txt"), QStringLiteral("d.txt")}));
    const QStringList before = snapshot(src);
    HookedEngine engine;
    QStringList written;
    QString taken;
    // Collects the copy targets in order. At the third call the first two copies are finished, and
    // the first is deleted from the hidden folder; taken remembers it and keeps this from
    // happening again.
    engine.beforeCopy = [&](const QString &target) {
        if (written.size() == 2 && taken.isEmpty() && QFile::remove(written.first()))
            taken = written.first();
        written << target;
    };
    CopyEngine::setShared(&engine);
    const QStringList errors = execute({src}, other, true);
    QVERIFY(!taken.isEmpty());
    QCOMPARE(errors, QStringList{QStringLiteral("«tree»: kept at its source: its copy at the "
                                                "destination is not complete")});
    // The hidden folder's name, then the path inside it.
    const QString inside = taken.mid(other.size() + 1).section(QLatin1Char('/'), 1);
    // The part of the path up to and including the hidden folder is cut off first: a copy at
    // .tx-partial-.../sub/b.txt below the volume gives "sub/b.txt", which is also where its source
    // lies in the tree.
    QCOMPARE(read(src + QLatin1Char('/') + inside), inside.toUtf8()); // a file holds its path
    QVERIFY(!QFileInfo::exists(other + QStringLiteral("/tree/") + inside));
    // Nothing is lost: every item stands at its destination or still at its source.
    for (const QString &line : before) {
        QVERIFY2(snapshot(other + QStringLiteral("/tree")).contains(line)
                     || snapshot(src).contains(line),
                 qPrintable(line));
    }
}

void TransferWorkerTest::moveOverTheFolderThatHoldsIt()
{
    // A folder moved up over the folder it lies in: no single exchange can do it, and it
    // never passes through a hidden name, so the move is refused and nothing changes.
    QVERIFY(TestSupport::makeTree(path(QStringLiteral("p/y")),
                                  {QStringLiteral("y/inner.txt"), QStringLiteral("other.txt")}));
    const QStringList before = snapshot(path(QStringLiteral("p")));
    // The name to be replaced is p/y, the parent of the source p/y/y. Exchanging the two would put
    // a folder inside itself, which the file system refuses.
    const QStringList errors = execute({path(QStringLiteral("p/y/y"))}, path(QStringLiteral("p")),
                                       true, ConflictResolution::replace);
    QCOMPARE(errors,
             QStringList{QStringLiteral("«y»: it cannot replace the folder that holds it")});
    QCOMPARE(snapshot(path(QStringLiteral("p"))), before);
}

void TransferWorkerTest::changedWhileCopied_data()
{
    // The hook below compares this text: "shrink" and "grow" have branches of their own, and
    // whatever else is given counts as a rewrite. A new kind of change needs its own branch there.
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("sparse");
    QTest::newRow("shrinks") << "shrink" << false;
    QTest::newRow("grows") << "grow" << false;
    QTest::newRow("rewritten in place") << "rewrite" << false;
    // utimensat() can put back the modification time but not the status-change time, which the
    // kernel moves forward by itself. With size and date as before, that is where the change still
    // shows.
    QTest::newRow("rewritten in place, times put back") << "rewrite, times put back" << false;
    QTest::newRow("sparse, shrinks") << "shrink" << true;
    QTest::newRow("sparse, rewritten in place") << "rewrite" << true;
    QTest::newRow("sparse, rewritten in place, times put back")
        << "rewrite, times put back" << true;
}

void TransferWorkerTest::changedWhileCopied()
{
    QFETCH(QString, change);
    QFETCH(bool, sparse);
    const QString file = path(QStringLiteral("src/data.bin"));
    const QByteArray bytes = pattern(3 * 1024 * 1024);
    QVERIFY(write(file, bytes));
    QVERIFY(write(path(QStringLiteral("src/steady.txt")), "steady"));
    // Resizing past the end leaves a hole from 3 MiB to 64 MiB with data only before it, so
    // copying by data ranges is put to the test as well.
    if (sparse)
        QVERIFY(QFile::resize(file, 64 * 1024 * 1024));
    // An old time, so that a change within the same clock tick still shows.
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), old, 0), 0);
    const QString dest = path(QStringLiteral("dest"));
    QVERIFY(QDir().mkpath(dest));

    HookedEngine engine;
    bool changed = false;
    // data.bin is the first source, so the first call falls into its copy. changed lets the hook
    // act once, which leaves steady.txt undisturbed.
    engine.onStatus = [&](qint64) {
        if (changed)
            return;
        changed = true;
        // ReadWrite opens at offset 0 without truncating, so writing a single byte replaces the
        // first one and leaves the size alone.
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));
        if (change == QLatin1String("shrink"))
            QVERIFY(f.resize(1024 * 1024));
        else if (change == QLatin1String("grow"))
            QVERIFY(f.seek(f.size()) && f.write("more") == 4);
        else
            QVERIFY(f.write("X") == 1);
        // Closing writes out QFile's buffer. The times have to be put back after that, or the late
        // write would move the modification time again.
        f.close();
        // As an editor that keeps the date: size and modification time as they were.
        if (change.endsWith(QLatin1String("times put back")))
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), old, 0), 0);
    };
    CopyEngine::setShared(&engine);
    const QStringList errors = execute({file, path(QStringLiteral("src/steady.txt"))}, dest, false);
    QVERIFY(changed);
    QCOMPARE(errors, QStringList{QStringLiteral("«data.bin»: changed while it was being copied")});
    // The changed file must leave nothing behind, partial or hidden, since a mix of old and new
    // content is no copy of either.
    QCOMPARE(QDir(dest).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("steady.txt")});

    // Across volumes the move copies: the changed source stays, the steady one moves.
    const QString other = mountOtherVolume("128m");
    // The volume's 128 MiB leave room for the 64 MiB sparse file even if its hole gets written
    // out, so a full disk cannot be mistaken for the expected failure.
    if (other.isEmpty())
        QSKIP("needs root and permission to mount a tmpfs");
    // The first run used up the hook and moved the file's time, so both have to be set again for
    // the second.
    changed = false;
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), old, 0), 0);
    QCOMPARE(execute({file, path(QStringLiteral("src/steady.txt"))}, other, true),
             QStringList{QStringLiteral("«data.bin»: changed while it was being copied")});
    QVERIFY(changed);
    QCOMPARE(QDir(other).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("steady.txt")});
    QVERIFY(QFileInfo::exists(file));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("src/steady.txt"))));
}

void TransferWorkerTest::staleTemporariesSwept()
{
    const QString uuid = QStringLiteral("0F8D9C1E-2B3A-4C5D-8E7F-123456789ABC");
    const QStringList ours{QStringLiteral(".tx-replace-") + uuid,
                           QStringLiteral(".tx-partial-") + uuid};
    // Each name misses the pattern of ours in one respect: no UUID after the prefix, no leading
    // dot, something after the UUID, or another word in the prefix. A sweep that matched loosely
    // would delete files of the user.
    const QStringList theirs{QStringLiteral(".tx-replace-notes.txt"),
                             QStringLiteral("tx-partial-") + uuid,
                             QStringLiteral(".tx-partial-") + uuid + QStringLiteral(".bak"),
                             QStringLiteral(".tx-output-") + uuid};
    const QString folder = path(QStringLiteral("dest"));
    // The first of ours becomes a folder with content and the second a plain file, so the sweep
    // has to handle both kinds.
    QVERIFY(TestSupport::makeTree(folder, {ours[0] + QStringLiteral("/inner/old.txt"), ours[1]}));
    // A folder copy a killed run left: its finished subfolders may be read-only.
    const QString partialFolder = QStringLiteral(".tx-partial-")
                                  + QStringLiteral("1F8D9C1E-2B3A-4C5D-8E7F-123456789ABC");
    QVERIFY(TestSupport::makeTree(folder, {partialFolder + QStringLiteral("/done/f.txt")}));
    // An ordinary user cannot delete f.txt while its folder is read-only, so the sweep has to make
    // the folder writable first.
    QCOMPARE(::chmod(QFile::encodeName(folder + QLatin1Char('/') + partialFolder
                                       + QStringLiteral("/done"))
                         .constData(),
                     0555),
             0);
    for (const QString &name : theirs)
        QVERIFY(write(folder + QLatin1Char('/') + name, "keep"));
    const QStringList all = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden
                                                   | QDir::NoDotAndDotDot);

    // Fresh ones may belong to a run in progress.
    TransferWorker::sweepStaleTemporaries(folder);
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), all);
    // Once old enough, ours go and only ours.
    TransferWorker::sweepStaleTemporaries(folder, -10);
    // The limit of -10 given to the sweep lies in the future, so items made a moment ago already
    // count as old enough.
    QStringList rest = theirs;
    rest.sort();
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                    QDir::Name),
             rest);
    // cleanup() fails on leftover temporaries, and some of these names begin with the same
    // prefixes, so the test removes them itself.
    for (const QString &name : theirs)
        QVERIFY(QFile::remove(folder + QLatin1Char('/') + name));
}

void TransferWorkerTest::folderAppearsWhole_data()
{
    // The sizing walk is optional, so a folder has to arrive in the same way with and without it.
    QTest::addColumn<bool>("sized");
    QTest::addColumn<QString>("taken"); // what another program does before it is placed
    QTest::newRow("new folder, after the sizing walk") << true << "";
    QTest::newRow("new folder, without sizing") << false << "";
    QTest::newRow("its name taken meanwhile") << true << "tree";
    QTest::newRow("keep both, the free name taken meanwhile") << true << "tree 2";
}

// A copied folder is made under a hidden name, with its files written under their own
// names inside, and stands under its own name only once complete; a name another program
// takes meanwhile is never replaced.
void TransferWorkerTest::folderAppearsWhole()
{
    QFETCH(bool, sized);
    QFETCH(QString, taken);
    const QString src = path(QStringLiteral("src/tree")), dest = path(QStringLiteral("dest"));
    QVERIFY(
        TestSupport::makeTree(src, {QStringLiteral("a.txt"), QStringLiteral("sub/b.txt"),
                                    QStringLiteral("sub/deeper/c.txt"), QStringLiteral("empty/")}));
    // The files must go into the copied folder before it gets its read-only mode; an ordinary user
    // could not create c.txt in a folder that is 0555 from the start.
    QCOMPARE(::chmod(QFile::encodeName(src + QStringLiteral("/sub/deeper")).constData(), 0555), 0);
    const bool keepBoth = taken == QLatin1String("tree 2");
    // Keep both comes into play only if dest/tree already exists; the first free name is then
    // "tree 2", the one that gets taken.
    if (keepBoth)
        QVERIFY(write(dest + QStringLiteral("/tree/old.txt"), "old"));
    QVERIFY(QDir().mkpath(dest));
    const QStringList before = QDir(dest).entryList(QDir::AllEntries | QDir::Hidden
                                                    | QDir::NoDotAndDotDot);
    HookedEngine engine;
    QStringList seenMidCopy;
    // The copy of c.txt marks a moment when the folder is under way. What the destination shows
    // then is stored and checked after the call.
    engine.beforeCopy = [&](const QString &target) {
        if (target.endsWith(QLatin1String("/c.txt")))
            seenMidCopy = QDir(dest).entryList(QDir::AllEntries | QDir::Hidden
                                               | QDir::NoDotAndDotDot);
    };
    // Takes the name just as the finished folder is about to be renamed to it, later than the
    // worker's own check. Looking whether it exists keeps this to one time, and write() creates
    // the folder along with the file.
    engine.beforeRename = [&](const QString &target) {
        if (!taken.isEmpty() && target == dest + QLatin1Char('/') + taken
            && !QFileInfo::exists(target))
            write(target + QStringLiteral("/theirs.txt"), "theirs");
    };
    CopyEngine::setShared(&engine);
    const QList<QUrl> urls{QUrl::fromLocalFile(src)};
    // Files hold their own relative paths: "a.txt" has 5 bytes, "sub/b.txt" 9 and
    // "sub/deeper/c.txt" 16, 30 in all. Folders add nothing to the sum.
    if (sized)
        QCOMPARE(TransferWorker::totalSize(urls, m_control), qint64(5 + 9 + 16));
    const QStringList errors = TransferWorker::execute(
        urls, QUrl::fromLocalFile(dest), false, m_control,
        keepBoth ? std::optional(ConflictResolution::keepBoth) : std::nullopt,
        [](qint64, const QString &) {});

    // Mid-copy the folder had only a hidden name.
    QCOMPARE(seenMidCopy.size(), before.size() + 1);
    const QStringList hidden = seenMidCopy.filter(QStringLiteral(".tx-partial-"));
    QCOMPARE(hidden.size(), 1);
    QVERIFY(!before.contains(hidden.first()));
    // With tree in use and "tree 2" taken at the last moment, the folder has to go on to "tree 3".
    const QString placed = keepBoth ? QStringLiteral("tree 3") : QStringLiteral("tree");
    if (taken == QLatin1String("tree")) {
        QCOMPARE(errors, QStringList{QStringLiteral("«tree»: ")
                                     + QString::fromLocal8Bit(std::strerror(EEXIST))});
        // The other program's folder has to hold its own file and nothing else, so the copy was
        // not merged into it.
        QCOMPARE(snapshot(dest + QStringLiteral("/tree")),
                 QStringList{QStringLiteral("theirs.txt=")
                             + QString::fromLatin1(QByteArray("theirs").toHex())});
    } else {
        QCOMPARE(errors, QStringList());
        QCOMPARE(snapshot(dest + QLatin1Char('/') + placed), snapshot(src));
        QCOMPARE(QFileInfo(dest + QLatin1Char('/') + placed + QStringLiteral("/sub/deeper"))
                     .permissions(),
                 QFileInfo(src + QStringLiteral("/sub/deeper")).permissions());
    }
    if (keepBoth)
        QCOMPARE(read(dest + QStringLiteral("/tree 2/theirs.txt")), QByteArray("theirs"));
    // This covers the failed row too: a complete copy that could not take its name has to be
    // removed, not left under its hidden one.
    QVERIFY(FsFixture::entriesStartingWith(dest, QStringLiteral(".tx-")).isEmpty());
    ::chmod(QFile::encodeName(src + QStringLiteral("/sub/deeper")).constData(), 0755);
}

// A file rewritten in place after its copy was made, at the same size and with its times
// put back, before the move removes its source: the new content was never copied, so the
// source stays, and the task says why.
void TransferWorkerTest::moveKeepsAFileRewrittenAfterItsCopy()
{
    const QString other = mountOtherVolume("16m");
    if (other.isEmpty())
        QSKIP("needs root and permission to mount a tmpfs");
    const QString src = path(QStringLiteral("src/tree"));
    QVERIFY(TestSupport::makeTree(src, {QStringLiteral("x.txt"), QStringLiteral("sub/y.txt")}));
    // Taken before the move and thus before the rewrite, so the volume is expected to hold the
    // earlier content.
    const QStringList copied = snapshot(path(QStringLiteral("src")));
    const QByteArray x = QFile::encodeName(src + QStringLiteral("/x.txt"));
    HookedEngine engine;
    bool rewritten = false;
    // Every file is copied by the time the finished folder takes its name.
    engine.beforeRename = [&](const QString &) {
        if (rewritten || entriesStartingWith(other, QStringLiteral(".tx-partial-")).isEmpty())
            return; // the rename a move tries first
        struct stat st;
        const int fd = ::open(x.constData(), O_WRONLY | O_CLOEXEC);
        // The times are read before the write, because writing changes them. One byte at offset 0
        // turns "x.txt" into "X.txt" and keeps the size at 5. If a step fails, rewritten stays
        // false, and the check after the call reports it.
        rewritten = fd >= 0 && ::fstat(fd, &st) == 0 && ::pwrite(fd, "X", 1, 0) == 1;
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        rewritten = rewritten && ::futimens(fd, times) == 0;
        if (fd >= 0)
            ::close(fd);
    };
    CopyEngine::setShared(&engine);
    const QList<QUrl> urls{QUrl::fromLocalFile(src)};
    // Walks the tree before the move, as in the sized rows of folderAppearsWhole; the sum itself
    // is not needed here.
    TransferWorker::totalSize(urls, m_control);
    const QStringList errors = TransferWorker::execute(urls, QUrl::fromLocalFile(other), true,
                                                       m_control, std::nullopt,
                                                       [](qint64, const QString &) {});
    QVERIFY(rewritten);
    QCOMPARE(errors, QStringList{QStringLiteral("«tree»: changed while it was being copied")});
    QCOMPARE(snapshot(other), copied);
    // Only the rewritten file is left in the source. sub/y.txt did not change, so it was removed
    // together with its folder.
    QCOMPARE(snapshot(src), QStringList{QStringLiteral("x.txt=")
                                        + QString::fromLatin1(QByteArray("X.txt").toHex())});
}

void TransferWorkerTest::metadataAsCpA_data()
{
    // Mounted with grpid, ext4 gives new items the group of their folder even without a
    // set-group-ID bit, so the source's group has to be set on the copies explicitly.
    QTest::addColumn<bool>("grpid");
    QTest::addColumn<bool>("setGroupIdWithDefaultAcl");
    QTest::newRow("set-group-ID folder with a default ACL") << false << true;
    QTest::newRow("ext4 mounted grpid") << true << false;
    QTest::newRow("ext4 mounted grpid, set-group-ID folder with a default ACL") << true << true;
}

// Mode, owner, group and ACLs of every copied item are what `cp -a` gives on the same
// trees: folders of every kind of mode, with ACLs, other groups, loose files too.
void TransferWorkerTest::metadataAsCpA()
{
    QFETCH(bool, grpid);
    QFETCH(bool, setGroupIdWithDefaultAcl);
    if (!isRoot())
        QSKIP("giving items another group and mounting need root");
    QString volume = path(QStringLiteral("here"));
    if (grpid) {
        volume = path(QStringLiteral("grpid"));
        if (!mountExt4Image(path(QStringLiteral("grpid.img")), volume, QStringLiteral("64M"),
                            QStringLiteral("grpid")))
            QSKIP("this machine does not allow mounting an ext4 image");
        // Listed so that cleanup() unmounts the volume before the folder with its image file is
        // deleted.
        m_mounts << volume;
    }
    const QString src = path(QStringLiteral("src"));
    QVERIFY(TestSupport::makeTree(
        src, {QStringLiteral("t/d0700/in.txt"), QStringLiteral("t/d0750/in.txt"),
              QStringLiteral("t/d2750/in.txt"), QStringLiteral("t/d1777/"),
              QStringLiteral("t/dacl/in.txt"), QStringLiteral("t/dgroup/deeper/in.txt"),
              QStringLiteral("t/f0644"), QStringLiteral("t/f2755"), QStringLiteral("t/f0600"),
              QStringLiteral("t/facl"), QStringLiteral("t/fgroup"), QStringLiteral("loose2755"),
              QStringLiteral("loosegroup")}));
    // Each entry is a command line, program first. f0644 and loosegroup's mode have no chmod here
    // and stay as makeTree() made them.
    const QStringList setup[] = {
        {QStringLiteral("chmod"), QStringLiteral("0700"), src + QStringLiteral("/t/d0700")},
        {QStringLiteral("chmod"), QStringLiteral("0750"), src + QStringLiteral("/t/d0750")},
        {QStringLiteral("chmod"), QStringLiteral("2750"), src + QStringLiteral("/t/d2750")},
        {QStringLiteral("chmod"), QStringLiteral("1777"), src + QStringLiteral("/t/d1777")},
        {QStringLiteral("chmod"), QStringLiteral("0600"), src + QStringLiteral("/t/f0600")},
        {QStringLiteral("chmod"), QStringLiteral("2755"), src + QStringLiteral("/t/f2755"),
         src + QStringLiteral("/loose2755")},
        {QStringLiteral("chgrp"), QStringLiteral("-R"), QStringLiteral("daemon"),
         src + QStringLiteral("/t/dgroup"), src + QStringLiteral("/t/fgroup"),
         src + QStringLiteral("/loosegroup")},
        {QStringLiteral("setfacl"), QStringLiteral("-m"), QStringLiteral("u:nobody:rx"),
         QStringLiteral("-d"), QStringLiteral("-m"), QStringLiteral("u:nobody:r"),
         src + QStringLiteral("/t/dacl")},
        {QStringLiteral("setfacl"), QStringLiteral("-m"), QStringLiteral("g:daemon:rw"),
         src + QStringLiteral("/t/facl")},
    };
    for (const QStringList &command : setup) {
        // Starts at -1 and not 0, so a status that is left unset is not read as success.
        int status = -1;
        run(command.first(), command.mid(1), &status);
        if (status != 0)
            QSKIP(qPrintable(command.first() + QStringLiteral(" is not available here")));
    }
    const QString byCp = volume + QStringLiteral("/cp"), byUs = volume + QStringLiteral("/ours");
    // Both destinations are prepared in the same way, with a group of their own to pass on, so a
    // difference in the results can only come from the copying.
    for (const QString &dest : {byCp, byUs}) {
        QVERIFY(QDir().mkpath(dest));
        int status = -1;
        run(QStringLiteral("chgrp"), {QStringLiteral("daemon"), dest}, &status);
        QCOMPARE(status, 0);
        if (setGroupIdWithDefaultAcl) {
            QCOMPARE(::chmod(QFile::encodeName(dest).constData(), 02775), 0);
            run(QStringLiteral("setfacl"),
                {QStringLiteral("-d"), QStringLiteral("-m"), QStringLiteral("u:nobody:rwx"), dest},
                &status);
            QCOMPARE(status, 0);
        }
    }
    // Two loose files go along with the folder, because an item placed straight into the
    // destination takes its group and ACL directly from there.
    const QStringList names{QStringLiteral("t"), QStringLiteral("loose2755"),
                            QStringLiteral("loosegroup")};
    QList<QUrl> urls;
    QStringList cpArgs{QStringLiteral("-a")};
    for (const QString &name : names) {
        urls << QUrl::fromLocalFile(src + QLatin1Char('/') + name);
        cpArgs << src + QLatin1Char('/') + name;
    }
    int status = -1;
    // cp expects the destination after the sources, so it is appended last.
    run(QStringLiteral("cp"), cpArgs << byCp, &status);
    QCOMPARE(status, 0);
    TransferWorker::totalSize(urls, m_control);
    QCOMPARE(TransferWorker::execute(urls, QUrl::fromLocalFile(byUs), false, m_control,
                                     std::nullopt, [](qint64, const QString &) {}),
             QStringList());

    // Each item's path, mode with its special bits, owner and group; then every ACL.
    auto metadata = [](const QString &root) {
        QByteArray out = run(QStringLiteral("find"),
                             {root, QStringLiteral("-mindepth"), QStringLiteral("1"),
                              QStringLiteral("-printf"), QStringLiteral("%P %m %u:%g\\n")});
        QList<QByteArray> lines = out.split('\n');
        // find returns items in an order that may differ between the two folders; sorting the
        // lines makes the results comparable.
        std::sort(lines.begin(), lines.end());
        out = lines.join('\n');
        // getfacl names the items by absolute path. Taking out the root leaves the part below it,
        // which is the same for both copies.
        out += run(QStringLiteral("getfacl"), {QStringLiteral("-R"), QStringLiteral("-p"), root})
                   .replace(QFile::encodeName(root), "");
        // Split into lines, so a failed comparison points to the first item that differs instead
        // of printing two long texts.
        return QString::fromLocal8Bit(out).split(QLatin1Char('\n'));
    };
    QCOMPARE(metadata(byUs), metadata(byCp));
}
