#include "app/appdelegate.h"
#include "app/dualpaneviewcontroller.h"
#include "app/mainmenu.h"
#include "app/mainwindowcontroller.h"
#include "pane/filepaneviewcontroller.h"
#include "pane/panetableview.h"
#include "platform/processend.h"
#include "platform/userdefaults.h"
#include "platform/userdefaultsfile.h"
#include "support/testsupport.h"
#include "support/tracedprogram.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMainWindow>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unistd.h>

namespace {

// strace holds the calls this long, as a medium that stopped answering would: far longer
// than any end may take.
constexpr int stallSeconds = 20;
// Files of the folder whose previews are given up one after another.
constexpr int previewCount = 50;

bool programMode = false;

void say(const QByteArray &line)
{
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

// Runs one line of the test's on the main thread of the program, as a person would do it.
void act(const QByteArray &line)
{
    AppDelegate *delegate = AppDelegate::shared();
    DualPaneViewController *panes = delegate->mainWindowController()->dualPane();
    const QList<QByteArray> words = line.split(' ');
    const QString a = QString::fromLocal8Bit(words.value(1));
    const QString b = QString::fromLocal8Bit(words.value(2));
    if (words.first() == "flat") {
        panes->activePane()->navigate(QUrl::fromLocalFile(a));
        delegate->mainMenu()->action(QStringLiteral("toggleFlatView:"))->trigger();
        say("flat");
    } else if (words.first() == "compare") {
        panes->leftPane()->navigate(QUrl::fromLocalFile(a));
        panes->rightPane()->navigate(QUrl::fromLocalFile(b));
        delegate->mainMenu()->action(QStringLiteral("comparePanes:"))->trigger();
        say("comparing");
    } else if (words.first() == "previews") {
        delegate->mainMenu()->action(QStringLiteral("togglePreview:"))->trigger();
        FilePaneViewController *pane = panes->activePane();
        pane->navigate(QUrl::fromLocalFile(a));
        PaneTableView *list = pane->tableView();
        list->setFocus();
        // Down through the files: each newer selection gives up the preview before it.
        auto *timer = new QTimer(list);
        int left = previewCount;
        QObject::connect(timer, &QTimer::timeout, list, [list, timer, left]() mutable {
            QTest::keyClick(list, Qt::Key_Down);
            if (--left == 0) {
                timer->stop();
                say("previewed");
            }
        });
        timer->start(30);
    } else if (words.first() == "set") {
        say(UserDefaults::standard().setValue(a, true) ? "set" : "not set");
    } else if (words.first() == "threads") {
        say("threads "
            + QByteArray::number(
                QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()));
    } else if (words.first() == "quit") {
        delegate->mainMenu()->action(QStringLiteral("terminate:"))->trigger();
    }
}

// Made with the application object of the program: says "started" once the main window
// shows, "ending" as its event loop ends, and takes the test's lines on standard input.
void attachToProgram()
{
    if (!programMode)
        return;
    QCoreApplication *app = QCoreApplication::instance();
    auto *started = new QTimer(app);
    QObject::connect(started, &QTimer::timeout, app, [started] {
        AppDelegate *delegate = AppDelegate::shared();
        if (!delegate || !delegate->mainWindowController()
            || !delegate->mainWindowController()->window()->isVisible())
            return;
        started->stop();
        say("started");
    });
    started->start(20);
    // Connected once the loop runs, after whatever the start connected before it.
    QTimer::singleShot(0, app, [app] {
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { say("ending"); });
    });
    auto *input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, app);
    QObject::connect(input, &QSocketNotifier::activated, app, [input] {
        char line[4096] = {};
        if (!std::fgets(line, sizeof line, stdin)) {
            input->setEnabled(false);
            return;
        }
        act(QByteArray(line).trimmed());
    });
}
Q_COREAPP_STARTUP_FUNCTION(attachToProgram)

// The windowed program as a launch runs it, in a process of its own.
int runProgram(char *program)
{
    programMode = true;
    char *arguments[] = {program, nullptr};
    int count = 1;
    return AppDelegate::runApplication(count, arguments);
}

// A launch of the program, and the lines it prints.
class Launch
{
public:
    ~Launch() { TracedProgram::kill(m_process); }

    // Under strace with these options when given.
    bool start(const QStringList &traced = {})
    {
        return TracedProgram::start(m_process, traced, QCoreApplication::applicationFilePath(),
                                    {"--program"});
    }

    // The program's own process: strace's child when traced.
    qint64 programId() const
    {
        const qint64 child = TracedProgram::tracedChild(m_process.processId());
        return child > 0 ? child : m_process.processId();
    }

    void tell(const QByteArray &line)
    {
        m_process.write(line + "\n");
        m_process.waitForBytesWritten(5000);
    }

    // The first line that starts with `start`, read within the time; empty if none came.
    QByteArray waitForLine(const QByteArray &start, int ms = 30000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            while (m_process.canReadLine()) {
                const QByteArray line = m_process.readLine().trimmed();
                if (line.startsWith(start))
                    return line;
            }
            m_process.waitForReadyRead(50);
        }
        return {};
    }

    // Whether the program has ended within the time, by itself and with status 0.
    bool ends(int ms)
    {
        if (const qint64 traced = TracedProgram::tracedChild(m_process.processId()))
            return TracedProgram::ends(m_process, traced, ms);
        return m_process.waitForFinished(ms) && m_process.exitStatus() == QProcess::NormalExit
               && m_process.exitCode() == 0;
    }

private:
    QProcess m_process;
};

} // namespace

// The windowed program quits while work of its is held by a medium that stopped
// answering (strace holds the calls): the process ends soon after its event loop, and a
// launch made right then starts a new instance instead of asking the old one.
class EndOfProcessTest : public QObject
{
    Q_OBJECT

    static QString folder(const char *name) { return TestSupport::root() + "/" + name; }
    // A file of the folder that is held.
    static QString file(int i)
    {
        return QString("%1/f%2.txt").arg(folder("stalled")).arg(i, 4, 10, QChar('0'));
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!QFile::exists("/usr/bin/strace"))
            QSKIP("strace is not installed");
        QVERIFY(TestSupport::writeFile(folder("other") + "/kept.txt", "kept"));
        for (const char *name : {"a.txt", "b.txt"})
            QVERIFY(TestSupport::writeFile(folder("compared") + "/deep/" + name, name));
        // More files than the labels read along with the listing: the rest are read on a
        // thread once the rows show.
        for (int i = 0; i < 4100; ++i)
            QVERIFY(TestSupport::writeFile(file(i), QByteArray(64 * 1024, 'x')));
    }

    void quitPastAHeldMedium_data()
    {
        QTest::addColumn<QStringList>("traced");
        QTest::addColumn<QByteArray>("action");
        QTest::addColumn<QByteArray>("done");
        const QString delay = QString::number(stallSeconds * 1000000);
        // A flat view reads its labels by path once the rows show; nothing else does.
        QTest::newRow("label read")
            << QStringList{"-e", "trace=lgetxattr", "-e", "inject=lgetxattr:delay_enter=" + delay}
            << "flat " + folder("stalled").toLocal8Bit() << QByteArray("flat");
        // The pane lists the compared folder, the comparison also the folder inside it.
        const QString deep = folder("compared") + "/deep";
        QTest::newRow("comparison")
            << QStringList{"-P",           deep, "-e",
                           "trace=openat", "-e", "inject=openat:delay_enter=" + delay}
            << "compare " + folder("other").toLocal8Bit() + " " + folder("compared").toLocal8Bit()
            << QByteArray("comparing");
        QStringList files;
        for (int i = 0; i <= previewCount; ++i)
            files << "-P" << file(i);
        QTest::newRow("previews given up")
            << files
                   + QStringList{"-e", "trace=read,pread64", "-e",
                                 "inject=read,pread64:delay_enter=" + delay}
            << "previews " + folder("stalled").toLocal8Bit() << QByteArray("previewed");
    }

    void quitPastAHeldMedium()
    {
        QFETCH(QStringList, traced);
        QFETCH(QByteArray, action);
        QFETCH(QByteArray, done);
        Launch first;
        QVERIFY(first.start(traced));
        QVERIFY(!first.waitForLine("started").isEmpty());
        const QByteArray threadsBefore = [&] {
            first.tell("threads");
            return first.waitForLine("threads ");
        }();
        first.tell(action);
        QVERIFY(!first.waitForLine(done).isEmpty());
        const qint64 pid = first.programId();
        QTRY_VERIFY_WITH_TIMEOUT(TracedProgram::heldByTracer(pid) > 0, 10000);
        if (done == "previewed") {
            // However many files were given up, the medium holds no more than its own few
            // threads; the rest are the short jobs' pool (at most 16 here) and the like.
            first.tell("threads");
            const QByteArray line = first.waitForLine("threads ");
            const int before = threadsBefore.mid(8).toInt();
            const int after = line.mid(8).toInt();
            qInfo("%d threads, %d before", after, before);
            QVERIFY2(after - before <= 20,
                     qPrintable(QString("%1 threads, %2 before").arg(after).arg(before)));
        }

        first.tell("quit");
        QVERIFY(!first.waitForLine("ending").isEmpty());
        QElapsedTimer sinceEnding;
        sinceEnding.start();
        // A launch right then is a new instance of its own.
        Launch second;
        QVERIFY(second.start());
        // Its calls are held for stallSeconds.
        const std::chrono::milliseconds bound = ProcessEnd::limit + TestSupport::loadSlack;
        QVERIFY2(first.ends(int(bound.count())),
                 qPrintable(QString("the program still ran %1 ms after its event loop ended")
                                .arg(bound.count())));
        qInfo("the program ended %lld ms after its event loop", sinceEnding.elapsed());
        QVERIFY(!second.waitForLine("started").isEmpty());
        second.tell("quit");
        QVERIFY(second.ends(10000));
    }

    // A change of settings waits for another process that holds the settings' lock (the
    // test, here) when the program quits. The end waits for the lock a while, then writes
    // without it: on a disk that answers the change is in the file when the program has
    // ended; a write the medium holds (strace holds the rename that puts the file in place)
    // holds the end no longer than its deadline.
    void quitWithASettingWaitingForTheLock_data()
    {
        QTest::addColumn<bool>("held");
        QTest::newRow("disk answers") << false;
        QTest::newRow("write held") << true;
    }

    void quitWithASettingWaitingForTheLock()
    {
        QFETCH(bool, held);
        const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                             + "/talvorandix/defaults.json";
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        const QString key = QString("waited%1").arg(QTest::currentDataTag()).remove(' ');
        QStringList traced;
        if (held)
            traced << "-P" << path << "-e"
                   << "trace=rename,renameat,renameat2"
                   << "-e"
                   << "inject=rename,renameat,renameat2:delay_enter="
                          + QString::number(stallSeconds * 1000000);
        Launch program;
        QVERIFY(program.start(traced));
        QVERIFY(!program.waitForLine("started").isEmpty());
        std::optional<UserDefaultsFile::Lock> lock(path);
        QVERIFY(lock->take(5000));
        program.tell("set " + key.toLocal8Bit());
        QCOMPARE(program.waitForLine("set"), QByteArray("set"));
        program.tell("quit");
        QVERIFY(!program.waitForLine("ending").isEmpty());
        QElapsedTimer sinceEnding;
        sinceEnding.start();
        const std::chrono::milliseconds bound = ProcessEnd::limit + TestSupport::loadSlack;
        QVERIFY2(program.ends(int(bound.count())),
                 qPrintable(QString("the program still ran %1 ms after its event loop ended")
                                .arg(bound.count())));
        qInfo("the program ended %lld ms after its event loop", sinceEnding.elapsed());
        lock.reset();
        if (!held)
            QCOMPARE(UserDefaults(path).boolValue(key), std::optional<bool>(true));
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--program") == 0)
        return runProgram(argv[0]);
    TestSupport::isolateEnvironment();
    QApplication app(argc, argv);
    EndOfProcessTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_endofprocess.moc"
