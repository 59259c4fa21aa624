#include "pane/previewwidget.h"
#include "support/testsupport.h"
#include "tools/windows/internalviewerwindowcontroller.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QSocketNotifier>
#include <QTest>
#include <QThread>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// strace holds every read of the file this long, as a share that stopped answering would.
constexpr int stallSeconds = 6;

// The program's side, a process of its own under strace. Arguments: "preview" or
// "viewer", the file. It starts reading the file as the person would, prints "reading",
// quits when a line comes on standard input, prints "ended N" with the milliseconds from
// the quit until the application object is gone, then lives on until the stalled reads
// have come back (what they do then must touch nothing of the application) and ends 0.
int runProgram(int argc, char **argv)
{
    QElapsedTimer sinceQuit;
    {
        QApplication app(argc, argv);
        const QStringList a = QCoreApplication::arguments();
        const QUrl url = QUrl::fromLocalFile(a.value(3));
        PreviewWidget preview;
        if (a.value(2) == QLatin1String("preview")) {
            preview.show();
            preview.setItem(url);
        } else {
            InternalViewerWindowController::show(url);
        }
        std::printf("reading\n");
        std::fflush(stdout);
        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, [&] {
            input.setEnabled(false);
            sinceQuit.start();
            InternalViewerWindowController::closeAll();
            QCoreApplication::quit();
        });
        app.exec();
    }
    std::printf("ended %lld\n", sinceQuit.elapsed());
    std::fflush(stdout);
    QThread::sleep(stallSeconds + 1);
    return 0;
}

} // namespace

// The application ends while a preview or the viewer reads a file whose medium has
// stopped answering: the end does not wait for the read.
class StalledMediumTest : public QObject
{
    Q_OBJECT

    // The threads of the process that stand in a tracing stop.
    static QSet<QString> stopped(qint64 pid)
    {
        QSet<QString> tasks;
        for (const QString &task : QDir(QString("/proc/%1/task").arg(pid)).entryList(QDir::Dirs)) {
            const QByteArray stat = TestSupport::readFile(
                QString("/proc/%1/task/%2/stat").arg(pid).arg(task));
            const qsizetype end = stat.lastIndexOf(')');
            if (end > 0 && stat.mid(end + 2, 1) == "t")
                tasks.insert(task);
        }
        return tasks;
    }

    // Whether one thread of the process stays in a tracing stop for most of a second, as
    // strace holds it for an injected delay (every traced call stops for a moment too).
    static bool heldByTracer(qint64 pid)
    {
        QSet<QString> held = stopped(pid);
        for (int i = 0; i < 3 && !held.isEmpty(); ++i) {
            QTest::qWait(250);
            held.intersect(stopped(pid));
        }
        return !held.isEmpty();
    }

    // The traced program's own process: strace's child.
    static qint64 tracedChild(qint64 tracer)
    {
        return TestSupport::readFile(QString("/proc/%1/task/%1/children").arg(tracer))
            .trimmed()
            .split(' ')
            .value(0)
            .toLongLong();
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!QFile::exists("/usr/bin/strace"))
            QSKIP("strace is not installed");
    }

    void quitDoesNotWaitForTheMedium_data()
    {
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QString>("file");
        QTest::newRow("preview of an image") << "preview"
                                             << "picture.png";
        QTest::newRow("preview of a text") << "preview"
                                           << "notes.txt";
        QTest::newRow("viewer") << "viewer"
                                << "notes.txt";
    }

    void quitDoesNotWaitForTheMedium()
    {
        QFETCH(QString, reader);
        QFETCH(QString, file);
        const QString path = TestSupport::root() + "/stalled/" + file;
        QVERIFY(TestSupport::writeFile(path, QByteArray(200 * 1024, 'x')));
        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The leak check of a sanitizer build cannot run under a tracer.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString sanitizer = environment.value("ASAN_OPTIONS");
        environment.insert("ASAN_OPTIONS",
                           (sanitizer.isEmpty() ? "" : sanitizer + ":") + "detect_leaks=0");
        program.setProcessEnvironment(environment);
        const QString delay =
            QString("inject=read,pread64:delay_enter=%1").arg(stallSeconds * 1000000);
        program.start("/usr/bin/strace",
                      {"-f", "-qq", "-o", "/dev/null", "-P", path, "-e", "trace=read,pread64", "-e",
                       delay, QCoreApplication::applicationFilePath(), "--program", reader, path});
        QVERIFY(program.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(program.canReadLine(), 30000);
        QCOMPARE(program.readLine().trimmed(), QByteArray("reading"));
        qint64 pid = 0;
        QTRY_VERIFY_WITH_TIMEOUT((pid = tracedChild(program.processId())) > 0, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(heldByTracer(pid), 5000);

        program.write("quit\n");
        QTRY_VERIFY_WITH_TIMEOUT(program.canReadLine(), 30000);
        const QByteArray ended = program.readLine().trimmed();
        QVERIFY2(ended.startsWith("ended "), ended.constData());
        const int waited = ended.mid(6).toInt();
        QVERIFY2(waited < 2000, qPrintable(QString("the end waited %1 ms").arg(waited)));
        QVERIFY(program.waitForFinished((stallSeconds + 10) * 1000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--program") == 0) {
        TestSupport::isolateEnvironment();
        return runProgram(argc, argv);
    }
    TestSupport::isolateEnvironment();
    QApplication app(argc, argv);
    StalledMediumTest test;
    return TestSupport::finish(QTest::qExec(&test, argc, argv));
}

#include "tst_stalledmedium.moc"
