#include "platform/mediumfile.h"
#include "support/testsupport.h"
#include "support/tracedprogram.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Opens the file twice through MediumFile, as two previews would, and says what each got.
int runProgram(const char *path)
{
    for (int i = 0; i < 2; ++i) {
        const std::unique_ptr<MediumFile> file = MediumFile::openFile(QString::fromLocal8Bit(path));
        if (file)
            std::printf("read %s\n", file->readAll().constData());
        else
            std::printf("no file\n");
    }
    return 0;
}

} // namespace

// Reads of files on a medium, in a program of the test's own.
class MediumFileTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A read that gets no thread (the system refuses to make one: strace fails the calls
    // that would make it) is that read's error; the program goes on, and a later read
    // that gets one reads.
    void noThreadIsAReadError_data()
    {
        QTest::addColumn<QStringList>("traced");
        QTest::addColumn<QByteArray>("expected");
        const QString threads = QStringLiteral("clone,clone3");
        QTest::newRow("threads made") << QStringList() << QByteArray("read kept\nread kept\n");
        QTest::newRow("every thread refused")
            << QStringList{"-e", "trace=" + threads, "-e", "inject=" + threads + ":error=EAGAIN"}
            << QByteArray("no file\nno file\n");
        QTest::newRow("the first thread refused")
            << QStringList{"-e", "trace=" + threads, "-e",
                           "inject=" + threads + ":error=EAGAIN:when=1"}
            << QByteArray("no file\nread kept\n");
    }
    void noThreadIsAReadError()
    {
        QFETCH(QStringList, traced);
        QFETCH(QByteArray, expected);
        if (!traced.isEmpty() && !QFile::exists(QStringLiteral("/usr/bin/strace")))
            QSKIP("strace is not installed");
        const QString file = TestSupport::root() + QStringLiteral("/kept.txt");
        QVERIFY(TestSupport::writeFile(file, "kept"));
        QProcess program;
        QVERIFY(TracedProgram::start(program, traced, QCoreApplication::applicationFilePath(),
                                     {QStringLiteral("--program"), file}));
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(program.readAllStandardOutput(), expected);
    }
};

int main(int argc, char **argv)
{
    if (argc > 2 && std::strcmp(argv[1], "--program") == 0)
        return runProgram(argv[2]);
    TestSupport::isolateEnvironment();
    QCoreApplication app(argc, argv);
    MediumFileTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mediumfile.moc"
