#include "platform/childprocess.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

struct Run {
    ChildProcess::End end;
    QByteArray output;
    QByteArray error;
};

ChildProcess::Launch zsh(const QString &script, const QByteArray &folder = "/")
{
    ChildProcess::Launch launch;
    launch.program = "/bin/zsh";
    launch.arguments = {"/bin/zsh", "-c", script.toUtf8()};
    launch.environment = {"PATH=/usr/bin:/bin"};
    launch.workingFolder = folder;
    return launch;
}

Run wait(ChildProcess &child)
{
    Run run;
    run.end = child.wait([&](const char *d, qsizetype n) { run.output.append(d, n); },
                         [&](const char *d, qsizetype n) { run.error.append(d, n); });
    return run;
}

Run runToEnd(const QString &script)
{
    auto child = ChildProcess::start(zsh(script));
    if (!child)
        return {};
    return wait(**child);
}

// A process that is still there and not a zombie waiting for its parent to reap it.
bool alive(qint64 pid)
{
    const QByteArray stat = TestSupport::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.isEmpty())
        return false;
    const qsizetype paren = stat.lastIndexOf(')');
    return paren > 0 && stat.mid(paren + 2, 1) != "Z";
}

QList<qint64> pidsIn(const QString &file)
{
    QList<qint64> pids;
    for (const QByteArray &line : TestSupport::readFile(file).split('\n')) {
        if (!line.trimmed().isEmpty())
            pids.append(line.trimmed().toLongLong());
    }
    return pids;
}

// The processes whose parent is this one: "pid (name) state". Read from this process's
// own entries: another process's may block the reader.
QStringList childrenOfThisProcess()
{
    QStringList children;
    for (const QString &task :
         QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray pids = TestSupport::readFile(
            QStringLiteral("/proc/self/task/%1/children").arg(task));
        for (const QByteArray &pid : pids.split(' ')) {
            if (pid.trimmed().isEmpty())
                continue;
            const QByteArray stat = TestSupport::readFile(
                QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid.trimmed())));
            children << QString::fromLocal8Bit(stat.left(stat.lastIndexOf(')') + 3));
        }
    }
    return children;
}

} // namespace

// The spawn helper both script runners share, with real zsh processes.
class ChildProcessTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The scripts must get default signal handling whatever this program ignores.
        ::signal(SIGPIPE, SIG_IGN);
        QVERIFY(::dup2(STDIN_FILENO, 57) == 57);
    }

    void howAScriptEnds_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("signal");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QByteArray>("error");
        QTest::newRow("both streams, exit status") << "print out; print -u2 err; exit 3" << 3 << 0
                                                   << QByteArray("out\n") << QByteArray("err\n");
        QTest::newRow("killed by a signal")
            << "print -n a; kill -KILL $$" << 0 << 9 << QByteArray("a") << QByteArray();
        QTest::newRow("standard input is empty")
            << "cat; print -n done" << 0 << 0 << QByteArray("done") << QByteArray();
        QTest::newRow("default SIGPIPE")
            << "yes | head -c 1 >/dev/null; print -n $pipestatus[1]" << 0 << 0
            << QByteArray::number(128 + SIGPIPE) << QByteArray();
        // Its own session: the shell leads it, and its process group is its own.
        QTest::newRow("own session and group")
            << "s=(${(s: :)$(</proc/self/stat)}); print -n $((s[6] == $$ && s[5] == $$))" << 0 << 0
            << QByteArray("1") << QByteArray();
        // initTestCase leaves descriptor 57 open and inheritable.
        QTest::newRow("no descriptor of ours")
            << "[[ -e /proc/$$/fd/57 ]]; print -n $?" << 0 << 0 << QByteArray("1") << QByteArray();
    }
    void howAScriptEnds()
    {
        QFETCH(QString, script);
        QFETCH(int, exitCode);
        QFETCH(int, signal);
        QFETCH(QByteArray, output);
        QFETCH(QByteArray, error);
        const Run run = runToEnd(script);
        QCOMPARE(run.end.signal, signal);
        QCOMPARE(run.end.exitCode, exitCode);
        QCOMPARE(run.output, output);
        QCOMPARE(run.error, error);
        QVERIFY(!run.end.stopped);
    }

    // A descriptor handed over arrives as 3 and alone: the child reads what the caller
    // wrote, and descriptor 57 stays ours.
    void descriptorThree()
    {
        int fds[2];
        QCOMPARE(::pipe2(fds, O_CLOEXEC), 0);
        QCOMPARE(::write(fds[1], "secret\n", 7), ssize_t(7));
        ::close(fds[1]);
        ChildProcess::Launch launch = zsh(QStringLiteral(
            "read -r line <&3; print -rn -- $line; [[ -e /proc/$$/fd/57 ]]; print -n \" $?\""));
        launch.descriptor3 = fds[0];
        auto child = ChildProcess::start(launch);
        ::close(fds[0]);
        QVERIFY(child);
        const Run run = wait(**child);
        QCOMPARE(run.output, QByteArray("secret 1"));
        QCOMPARE(run.end.exitCode, 0);
    }

    void startFailures()
    {
        ChildProcess::Launch launch = zsh(QStringLiteral("true"), "/nonexistent-folder");
        auto child = ChildProcess::start(launch);
        QVERIFY(!child);
        QCOMPARE(child.error(), errnoDescription(ENOENT));
        launch = zsh(QStringLiteral("true"));
        launch.program = "/nonexistent/zsh";
        QVERIFY(!ChildProcess::start(launch));
    }

    // The wait ends with the script, even when a child it left in the background holds
    // both pipes open; that child is the script's business and stays.
    void backgroundChildDoesNotHoldTheWait()
    {
        QTemporaryDir dir;
        const QString pids = dir.filePath(QStringLiteral("pids"));
        const Run run = runToEnd(
            QStringLiteral("sleep 60 & print $! > '%1'; print -n started").arg(pids));
        QCOMPARE(run.output, QByteArray("started"));
        const QList<qint64> left = pidsIn(pids);
        QCOMPARE(left.size(), 1);
        QVERIFY(alive(left[0]));
        ::kill(pid_t(left[0]), SIGKILL);
    }

    // Runs that leave a job in the background hand the streams it holds to drains; the
    // jobs write on and finish their work, and once they have ended nothing of the runs
    // is left behind as a process of ours, no drain and no zombie.
    void drainsLeaveNoZombie()
    {
        QTemporaryDir dir;
        constexpr int runs = 25;
        for (int i = 0; i < runs; ++i) {
            const Run run = runToEnd(QStringLiteral("{ sleep 0.5; print late; print -u2 late; "
                                                    "print done > '%1/%2' } & print -n started")
                                         .arg(dir.path())
                                         .arg(i));
            QCOMPARE(run.output, QByteArray("started"));
        }
        QTRY_COMPARE_WITH_TIMEOUT(QDir(dir.path()).entryList(QDir::Files).size(), runs, 20000);
        QTRY_VERIFY2(childrenOfThisProcess().isEmpty(),
                     qPrintable(QStringLiteral("%1 left: %2")
                                    .arg(childrenOfThisProcess().size())
                                    .arg(childrenOfThisProcess().join(QStringLiteral(", ")))));
    }

    // A script that never ends, stopped from another thread: the shell and the children it
    // started end, also one that ignores SIGTERM.
    void stopEndsTheWholeGroup_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("signal");
        QTest::newRow("plain") << "sleep 1000 & print $!; sleep 1000 & print $!; wait" << SIGTERM;
        QTest::newRow("SIGTERM ignored")
            << "trap '' TERM; sleep 1000 & print $!; print $$; while :; do sleep 1; done"
            << SIGKILL;
    }
    void stopEndsTheWholeGroup()
    {
        QFETCH(QString, script);
        QFETCH(int, signal);
        auto child = ChildProcess::start(zsh(script));
        QVERIFY(child);
        std::shared_ptr<ChildProcess> process = *child;
        QByteArray seen;
        QMutex mutex;
        ChildProcess::End end;
        std::atomic<bool> done{false};
        std::thread waiter([&] {
            end = process->wait(
                [&](const char *d, qsizetype n) {
                    QMutexLocker lock(&mutex);
                    seen.append(d, n);
                },
                {});
            done = true;
        });
        auto lines = [&] {
            QMutexLocker lock(&mutex);
            return seen.count('\n');
        };
        QTRY_COMPARE(lines(), 2);
        QVERIFY(!done);
        process->stop();
        QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
        waiter.join();
        QVERIFY(end.stopped);
        QCOMPARE(end.signal, signal);
        for (const QByteArray &pid : seen.trimmed().split('\n'))
            QTRY_VERIFY2(!alive(pid.toLongLong()), pid.constData());
    }

    // An abandoned wait returns at once and leaves the script alone: it keeps running and
    // keeps writing to both streams, which something else now reads to their end.
    void abandonedWaitLeavesTheScriptRunning()
    {
        QTemporaryDir dir;
        const QString pids = dir.filePath(QStringLiteral("pids"));
        const QString beat = dir.filePath(QStringLiteral("beat"));
        auto child = ChildProcess::start(
            zsh(QStringLiteral("print $$ > '%1'; while :; do print out; print -u2 err; "
                               "date +%s%N > '%2'; sleep 0.02; done")
                    .arg(pids, beat)));
        QVERIFY(child);
        std::atomic<bool> abandon{false};
        std::atomic<bool> done{false};
        ChildProcess::End end;
        std::thread waiter([&] {
            end = (*child)->wait({}, {}, &abandon);
            done = true;
        });
        QTRY_COMPARE(pidsIn(pids).size(), 1);
        const qint64 pid = pidsIn(pids).first();
        QVERIFY(!done);
        abandon = true;
        QTRY_VERIFY_WITH_TIMEOUT(done, 2000);
        waiter.join();
        QVERIFY(end.abandoned);
        for (int i = 0; i < 3; ++i) {
            const QByteArray before = TestSupport::readFile(beat);
            QTRY_VERIFY(TestSupport::readFile(beat) != before);
        }
        QVERIFY(alive(pid));
        ::kill(-pid_t(pid), SIGKILL);
        QTRY_VERIFY(!alive(pid));
    }
};

TX_TEST_MAIN_GUI(ChildProcessTest)
#include "tst_childprocess.moc"
