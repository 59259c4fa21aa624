#include "platform/bytecommand.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

// A program started detached, as the terminal is: it runs in the folder named by bytes, in
// a session of its own with none of our descriptors, and is reaped once it ends although
// nobody waits for it.
class ByteCommandTest : public QObject
{
    Q_OBJECT

    TestSupport::TemporaryFolder m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Left open and inheritable: a child that keeps it shows it.
        QVERIFY(::dup2(STDIN_FILENO, 57) == 57);
        // Notes its folder, whether it leads its own session and whether it holds
        // descriptor 57, then waits for the test to let it end.
        const QString bin = m_dir.filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(bin));
        const QString program = bin + QStringLiteral("/detached-probe");
        QVERIFY(TestSupport::writeFile(
            program, "#!/bin/zsh\n"
                     "s=(${(s: :)$(</proc/self/stat)})\n"
                     "{ print -r -- $$; print -r -- $PWD; print -r -- $((s[6] == $$));\n"
                     "  [[ -e /proc/$$/fd/57 ]]; print -r -- $? } > $TX_PROBE.tmp\n"
                     "mv $TX_PROBE.tmp $TX_PROBE\n"
                     "for i in {1..600}; do [[ -e $TX_PROBE.go ]] && exit 0; sleep 0.05; done\n"));
        QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
        qputenv("PATH", QFile::encodeName(bin) + ':' + qgetenv("PATH"));
    }

    void startsInItsOwnSessionAndIsReaped()
    {
        const QByteArray folder = QFile::encodeName(m_dir.path()) + "/dir \xFF";
        QCOMPARE(::mkdir(folder.constData(), 0755), 0);
        const QString probe = m_dir.filePath(QStringLiteral("probe"));
        qputenv("TX_PROBE", QFile::encodeName(probe));
        const Status started = ByteCommand::startDetached(QStringLiteral("detached-probe"), folder);
        QVERIFY2(started.ok(), qPrintable(started.error()));
        QTRY_VERIFY(QFile::exists(probe));
        const QList<QByteArray> lines = TestSupport::readFile(probe).split('\n');
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[1], folder);
        QCOMPARE(lines[2], QByteArray("1")); // leads its session
        QCOMPARE(lines[3], QByteArray("1")); // descriptor 57 is not there
        const QString proc = QStringLiteral("/proc/") + QString::fromLatin1(lines[0]);
        QVERIFY(QFile::exists(proc));

        // Once it ends nothing is left of it, not even a zombie.
        QVERIFY(TestSupport::writeFile(probe + QStringLiteral(".go")));
        QTRY_VERIFY(!QFile::exists(proc));
    }

    void startFailures()
    {
        const Status missing = ByteCommand::startDetached(QStringLiteral("no-such-program-tx"),
                                                          QFile::encodeName(m_dir.path()));
        QVERIFY(!missing.ok());
        QCOMPARE(missing.error(), QStringLiteral("no-such-program-tx: not found"));
        const Status noFolder = ByteCommand::startDetached(QStringLiteral("detached-probe"),
                                                           "/nonexistent-folder-tx");
        QVERIFY(!noFolder.ok());
        QCOMPARE(noFolder.error(), errnoDescription(ENOENT));
    }
};

TX_TEST_MAIN_GUI(ByteCommandTest)
#include "tst_bytecommand.moc"
