#include "support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

// The program as a process: what a command-line tool run loads, and what the executable
// does when a module it loads is missing or broken.
class ProgramEntryTest : public QObject
{
    Q_OBJECT

    // Runs the program with the dynamic loader's list of the files it opens written to
    // `log`; gives the exit code, or -1 when it did not end normally.
    static int runLogged(const QString &program, const QStringList &arguments,
                         const QString &logBase, QByteArray *errors = nullptr)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
        env.insert(QStringLiteral("LD_DEBUG_OUTPUT"), logBase);
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        env.remove(QStringLiteral("LANGUAGE"));
        process.setProcessEnvironment(env);
        process.start(program, arguments);
        if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
            return -1;
        if (errors)
            *errors = process.readAllStandardError();
        return process.exitCode();
    }

    // The plain names of the shared objects the loader mapped (LD_DEBUG_OUTPUT adds the
    // process id to the name).
    static QStringList loadedLibraries(const QString &dir)
    {
        QStringList names;
        static const QRegularExpression opened(
            QStringLiteral("file=(\\S+) \\[0\\];  generating link map"));
        for (const QString &log : QDir(dir).entryList({QStringLiteral("ld.*")}, QDir::Files)) {
            const QString text = QString::fromLocal8Bit(TestSupport::readFile(dir + '/' + log));
            for (auto m = opened.globalMatch(text); m.hasNext();)
                names << m.next().captured(1).section('/', -1);
        }
        return names;
    }

private Q_SLOTS:
    // A tool run, here one that fails on its input, maps no library that only the window
    // needs: that is what makes a tool start in a fraction of the window's time.
    void toolRunLoadsNothingOfTheWindow_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::newRow("filter, missing input")
            << QStringList{"--filter", "sepia", "/nonexistent/a.png"} << 1;
        QTest::newRow("merge, usage error") << QStringList{"--merge-pdf", "only.pdf"} << 1;
    }
    void toolRunLoadsNothingOfTheWindow()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QTemporaryDir logs;
        QVERIFY(logs.isValid());
        QCOMPARE(runLogged(QStringLiteral(TX_BINARY), arguments, logs.filePath("ld")), status);
        const QStringList loaded = loadedLibraries(logs.path());
        QVERIFY2(loaded.contains(QStringLiteral(TX_TOOLS_MODULE)), qPrintable(loaded.join(' ')));
        QVERIFY(!loaded.contains(QStringLiteral(TX_WINDOW_MODULE)));
        for (const char *windowOnly : {"libQt6Widgets.", "libQt6Svg.", "libssh."}) {
            for (const QString &name : loaded)
                QVERIFY2(!name.startsWith(QLatin1String(windowOnly)), qPrintable(name));
        }
    }

    // A missing or unloadable module: a message naming it on standard error and status
    // 127, never a crash, whether the command line asks for a tool or for the window.
    void brokenModuleIsReported_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("module");
        QTest::addColumn<bool>("present"); // present but not a shared object
        QTest::newRow("tool, module missing")
            << QStringList{"--merge-pdf", "a.pdf", "b.pdf"} << TX_TOOLS_MODULE << false;
        QTest::newRow("window, module missing") << QStringList{} << TX_WINDOW_MODULE << false;
        QTest::newRow("tool, module unreadable")
            << QStringList{"--to-pdf", "a.txt"} << TX_TOOLS_MODULE << true;
        QTest::newRow("window, module unreadable")
            << QStringList{"--ui-test"} << TX_WINDOW_MODULE << true;
    }
    void brokenModuleIsReported()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, module);
        QFETCH(bool, present);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString program = dir.filePath(QStringLiteral("talvorandix"));
        QVERIFY(QFile::copy(QStringLiteral(TX_BINARY), program));
        if (present)
            QVERIFY(TestSupport::writeFile(dir.filePath(module), "not a module"));
        QByteArray errors;
        QCOMPARE(runLogged(program, arguments, dir.filePath("ld"), &errors), 127);
        QVERIFY2(errors.startsWith("talvorandix: cannot load "), errors.constData());
        QVERIFY2(errors.contains(dir.filePath(module).toUtf8()), errors.constData());
    }
};

int main(int argc, char **argv)
{
    TestSupport::isolateEnvironment();
    QCoreApplication app(argc, argv);
    ProgramEntryTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_programentry.moc"
