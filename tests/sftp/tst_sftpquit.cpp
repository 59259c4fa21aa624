#include "hostileserverfixture.h"
#include "platform/processend.h"
#include "sftp/sftpbrowserhost.h"
#include "sftp/sftpbrowserwindowcontroller.h"
#include "sftp/sftpquit.h"
#include "sshdfixture.h"
#include "support/testsupport.h"
#include "support/tracedprogram.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTableView>
#include <QTimer>

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

// Uploads the one file it is given and downloads into one folder; never trusts a new key.
class ProgramHost : public SFTPBrowserHost
{
public:
    ProgramHost(const QString &file, const QString &folder) : m_file(file), m_folder(folder) {}
    QString downloadFolder() override { return m_folder; }
    void chooseUploadFiles(QWidget *, Answer<QStringList> answer) override { answer({m_file}); }
    void askTrust(QWidget *, const QString &, qint64, const HostKeyCheck &,
                  Answer<bool> answer) override
    {
        answer(false);
    }

private:
    QString m_file, m_folder;
};

// The program's side, started as its own process and ending as the application does
// (AppDelegate::runApplication). Arguments: port, user, password, the file to upload, the
// download folder. An SFTP window connects and says "listed" once it shows the folder;
// then each line of standard input is a person's action: "upload", "download NAME" (the
// row selected, then the button), "quit" (as the menu does). A second after a quit it
// prints the text of every other window it shows ("window: ..."); it says "ending" as its
// event loop ends.
int runProgram(int argc, char **argv)
{
    int status = 0;
    {
        QApplication app(argc, argv);
        SFTPQuit::install();
        QObject::connect(&app, &QCoreApplication::aboutToQuit, [] {
            ProcessEnd::begin();
            std::printf("ending\n");
            std::fflush(stdout);
        });
        const QStringList a = QCoreApplication::arguments();
        {
            SFTPBrowserWindowController c(std::make_unique<ProgramHost>(a.value(5), a.value(6)));
            c.hostField->setText("127.0.0.1");
            c.portField->setText(a.value(2));
            c.userField->setText(a.value(3));
            c.passField->setText(a.value(4));
            bool listed = false;
            QObject::connect(&c, &SFTPBrowserWindowController::statusChanged,
                             [&](const QString &text) {
                                 if (!listed && text.contains(" items")) {
                                     listed = true;
                                     std::printf("listed\n");
                                     std::fflush(stdout);
                                 }
                             });
            QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
            QObject::connect(&input, &QSocketNotifier::activated, [&] {
                char line[256] = {};
                if (!std::fgets(line, sizeof line, stdin)) {
                    input.setEnabled(false);
                    return;
                }
                const QByteArray command = QByteArray(line).trimmed();
                if (command == "upload") {
                    c.uploadFiles();
                } else if (command.startsWith("download ")) {
                    const QString name = QString::fromUtf8(command.mid(9));
                    for (int r = 0; r < c.tableView->model()->rowCount(); ++r) {
                        if (c.tableView->model()->index(r, 0).data().toString() == name)
                            c.tableView->selectRow(r);
                    }
                    c.downloadSelection();
                } else if (command == "quit") {
                    QCoreApplication::quit();
                    QTimer::singleShot(1000, [&c] {
                        for (QWidget *w : QApplication::topLevelWidgets()) {
                            if (w == c.window() || !w->isVisible())
                                continue;
                            for (QLabel *label : w->findChildren<QLabel *>())
                                std::printf("window: %s\n", qPrintable(label->text()));
                        }
                        std::fflush(stdout);
                    });
                }
            });
            c.showWindow();
            c.connectClicked();
            status = app.exec();
        }
        SFTPQuit::endThreads();
    }
    ProcessEnd::finish(status);
    return status;
}

// The program started by a test, and the lines it prints.
class Program
{
public:
    ~Program() { TracedProgram::kill(m_process); }

    // Under strace with these options when given.
    bool start(quint16 port, const QString &user, const QString &password,
               const QString &uploadFile, const QString &downloadFolder,
               const QStringList &traced = {})
    {
        return TracedProgram::start(m_process, traced, QCoreApplication::applicationFilePath(),
                                    {"--program", QString::number(port), user, password, uploadFile,
                                     downloadFolder});
    }

    // The program's own process, when traced.
    qint64 tracedId() const { return TracedProgram::tracedChild(m_process.processId()); }
    // Whether the traced program has ended within ms, with status 0.
    bool tracedEnds(int ms) { return TracedProgram::ends(m_process, tracedId(), ms); }

    void tell(const QByteArray &line)
    {
        m_process.write(line + "\n");
        m_process.waitForBytesWritten(5000);
    }

    // The first line that starts with `start`, read within 30 s; empty if none came.
    QByteArray waitForLine(const QByteArray &start)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 30000) {
            while (m_process.canReadLine()) {
                const QByteArray line = m_process.readLine().trimmed();
                if (line.startsWith(start))
                    return line;
            }
            m_process.waitForReadyRead(200);
        }
        return {};
    }

    // Whether the program has ended, by itself and cleanly, within the time.
    bool ends(int seconds)
    {
        return m_process.waitForFinished(seconds * 1000)
               && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }

private:
    QProcess m_process;
};

QByteArray pattern(qsizetype size, int seed)
{
    QByteArray b(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        b[i] = char(i * seed + i / 1000);
    return b;
}

QStringList hiddenFiles(const QString &folder, const QString &glob)
{
    return QDir(folder).entryList({glob}, QDir::Files | QDir::Hidden);
}

} // namespace

// The application quits while SFTP work is under way; the program is a real process that
// ends when its event loop has returned, against OpenSSH's own server or a hostile one.
class SFTPQuitTest : public QObject
{
    Q_OBJECT

private:
    SshdFixture m_server;

    // The process of the test account's connection: its SFTP sessions are forked from it,
    // each a process of the account whose parent is that process.
    pid_t connectionProcess() const
    {
        const passwd *account = ::getpwnam(m_server.user().toUtf8().constData());
        if (!account)
            return 0;
        auto field = [](const QByteArray &status, const QByteArray &name) {
            for (const QByteArray &line : status.split('\n')) {
                if (line.startsWith(name + ":"))
                    return line.mid(name.size() + 1).trimmed().split('\t').value(0);
            }
            return QByteArray();
        };
        QList<pid_t> mine;
        QMap<pid_t, pid_t> parents;
        for (const QString &entry : QDir("/proc").entryList(QDir::Dirs)) {
            bool number = false;
            const pid_t pid = entry.toInt(&number);
            if (!number)
                continue;
            const QByteArray status = TestSupport::readFile("/proc/" + entry + "/status");
            if (field(status, "Uid").toUInt() != account->pw_uid)
                continue;
            mine << pid;
            parents.insert(pid, pid_t(field(status, "PPid").toInt()));
        }
        for (pid_t pid : mine) {
            if (mine.contains(parents.value(pid)))
                return parents.value(pid);
        }
        return 0;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!QFile::exists("/usr/bin/strace"))
            QSKIP("strace is not installed");
        if (!m_server.start())
            QSKIP(qPrintable(m_server.error()));
    }

    // OpenSSH's server is held inside the size change that starts the commit, and the
    // application is asked to quit meanwhile. That server stops at the end of its input
    // before it gets to the copy: a program that ended then would leave the old file cut
    // or padded. Quit waits for the commit's answer instead, and a window says why.
    void quitWaitsForTheCommit()
    {
        // The session starts in the server's home folder: the upload goes there.
        const QString folder = m_server.home();
        const QByteArray old = pattern(1024 * 1024, 3);
        m_server.putFile("target.bin", old);
        const QString local = m_server.dir() + "/target.bin";
        const QByteArray fresh = pattern(3 * 1024 * 1024, 7);
        TestSupport::writeFile(local, fresh);
        m_server.trustServer();

        Program program;
        QVERIFY(program.start(m_server.port(), m_server.user(), m_server.password(), local,
                              TestSupport::root()));
        QVERIFY(!program.waitForLine("listed").isEmpty());
        // The upload's own session is forked from the connection's process when it starts.
        const pid_t server = connectionProcess();
        QVERIFY(server > 0);
        QProcess tracer;
        tracer.setProcessChannelMode(QProcess::MergedChannels);
        tracer.start("/usr/bin/strace",
                     {"-f", "-p", QString::number(server), "-e", "trace=ftruncate", "-e",
                      "inject=ftruncate:delay_enter=3000000"});
        QVERIFY(tracer.waitForStarted());
        QByteArray traced;
        QTRY_VERIFY_WITH_TIMEOUT((traced += tracer.readAll()).contains("attached"), 10000);

        program.tell("upload");
        auto temporaryFilled = [&] {
            const QStringList t = hiddenFiles(folder, ".tx-upload-*");
            return !t.isEmpty() && QFileInfo(folder + "/" + t.first()).size() == fresh.size();
        };
        QTRY_VERIFY_WITH_TIMEOUT(temporaryFilled(), 20000);
        QTest::qWait(300); // the commit is out, and the server holds it in its size change
        program.tell("quit");
        const QByteArray shown = program.waitForLine("window: ");
        QVERIFY2(shown.contains("replacing «target.bin»") && shown.contains("cannot be stopped"),
                 shown.constData());
        QVERIFY(program.ends(60));
        tracer.terminate();
        tracer.waitForFinished(5000);
        const QByteArray now = TestSupport::readFile(folder + "/target.bin");
        QVERIFY2(now == fresh, qPrintable(QString("remote file of %1 bytes, %2")
                                              .arg(now.size())
                                              .arg(now.startsWith(old) ? "old content first"
                                                                       : "neither version")));
        QCOMPARE(hiddenFiles(folder, ".tx-upload-*"), QStringList());
    }

    // An upload whose local file stopped answering (a share that hangs: strace holds its
    // reads) is under way when the application quits. Cutting the connection cannot reach
    // a thread held in a local read; the process ends anyway, soon after its event loop.
    void quitWhileTheLocalSourceStalls()
    {
        const QString local = TestSupport::root() + "/held/upload.bin";
        QVERIFY(TestSupport::writeFile(local, pattern(4 * 1024 * 1024, 5)));
        m_server.trustServer();
        Program program;
        QVERIFY(program.start(m_server.port(), m_server.user(), m_server.password(), local,
                              TestSupport::root(),
                              {"-P", local, "-e", "trace=pread64", "-e",
                               "inject=pread64:delay_enter=20000000"}));
        QVERIFY(!program.waitForLine("listed").isEmpty());
        program.tell("upload");
        QTRY_VERIFY_WITH_TIMEOUT(TracedProgram::heldByTracer(program.tracedId()) > 0, 20000);
        program.tell("quit");
        QVERIFY(!program.waitForLine("ending").isEmpty());
        QElapsedTimer sinceEnding;
        sinceEnding.start();
        // Its reads are held for 20 s.
        const std::chrono::milliseconds bound = ProcessEnd::limit + TestSupport::loadSlack;
        QVERIFY2(program.tracedEnds(int(bound.count())),
                 qPrintable(QString("the program still ran %1 ms after its event loop")
                                .arg(bound.count())));
        qInfo("the program ended %lld ms after its event loop", sinceEnding.elapsed());
    }

    // A quit during a download that waits for a stalled server ends at once: the
    // connection is cut, the download's hidden temporary is removed before the process
    // ends, and nothing else is left in the folder.
    void quitDuringADownloadLeavesNothing()
    {
        HostileServerFixture hostile;
        QVERIFY2(hostile.start(), qPrintable(hostile.error()));
        hostile.trust();
        const QString folder = TestSupport::root() + "/downloads";
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        Program program;
        QVERIFY(program.start(hostile.port(), "u", "p", QString(), folder));
        QVERIFY(!program.waitForLine("listed").isEmpty());
        program.tell("download stall.bin");
        QVERIFY(hostile.waitForLine("stalling read"));
        QCOMPARE(hiddenFiles(folder, ".tx-download-*").size(), 1);
        program.tell("quit");
        QVERIFY2(program.ends(20), "the program still runs");
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--program") == 0)
        return runProgram(argc, argv);
    TestSupport::isolateEnvironment();
    QApplication app(argc, argv);
    SFTPQuitTest test;
    return TestSupport::finish(QTest::qExec(&test, argc, argv));
}

#include "tst_sftpquit.moc"
