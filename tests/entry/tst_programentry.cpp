#include "support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>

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
        // No session bus: the language-model tool finds no secret store and ends at once.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=/nonexistent/bus"));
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
    // A tool run, here one that fails on its input, maps its own family's module and
    // engines, and nothing of the window or of the other families: that is what makes a
    // tool start in a fraction of the window's time.
    void toolRunLoadsOnlyItsFamily_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("family");
        QTest::addColumn<QStringList>("notLoaded"); // engines of other families

        const QString missing = QStringLiteral("/nonexistent/a.png");
        const QStringList vision{"libtesseract.", "libopencv_core."};
        const QStringList pdf{"libpoppler-qt6.", "libqpdf."};
        const QStringList network{"libcurl."};
        const QStringList speech{"libpocketsphinx."};
        QTest::newRow("--filter") << QStringList{"--filter", "sepia", missing} << "imagetools"
                                  << vision + pdf + network + speech;
        QTest::newRow("--watermark") << QStringList{"--watermark", "DRAFT", missing} << "imagetools"
                                     << vision + pdf + network + speech;
        QTest::newRow("--contact-sheet") << QStringList{"--contact-sheet", missing} << "imagetools"
                                         << vision + pdf + network + speech;
        QTest::newRow("--merge-pdf, usage error")
            << QStringList{"--merge-pdf", "only.pdf"} << "pdftools" << vision + network + speech;
        QTest::newRow("--pdf-to-png") << QStringList{"--pdf-to-png", "/nonexistent/a.pdf"}
                                      << "pdftools" << vision + network + speech;
        QTest::newRow("--to-pdf") << QStringList{"--to-pdf", "/nonexistent/a.txt"} << "pdftools"
                                  << vision + network + speech;
        // tesseract itself links curl. OpenCV brings libraries that change how every
        // printf of a process runs, tesseract's many included: text recognition maps none.
        const QStringList opencv{"libopencv_core.", "libgfortran.", "libquadmath."};
        QTest::newRow("--ocr") << QStringList{"--ocr", missing} << "ocrtools"
                               << pdf + speech + opencv;
        QTest::newRow("--remove-bg") << QStringList{"--remove-bg", missing} << "visiontools"
                                     << pdf + speech + network + QStringList{"libtesseract."};
        QTest::newRow("--transcribe") << QStringList{"--transcribe", "/nonexistent/a.wav"}
                                      << "speechtools" << vision + pdf + network;
        QTest::newRow("--ai") << QStringList{"--ai", "describe", missing} << "aitools"
                              << speech + QStringList{"libopencv_core."};
    }
    void toolRunLoadsOnlyItsFamily()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, family);
        QFETCH(QStringList, notLoaded);
        QTemporaryDir logs;
        QVERIFY(logs.isValid());
        QCOMPARE(runLogged(QStringLiteral(TX_BINARY), arguments, logs.filePath("ld")), 1);
        const QStringList loaded = loadedLibraries(logs.path());
        const QString module = QStringLiteral("talvorandix-%1.so").arg(family);
        QVERIFY2(loaded.contains(module), qPrintable(loaded.join(' ')));
        for (const QString &name : loaded) {
            QVERIFY2(!name.startsWith(QLatin1String("talvorandix-")) || name == module,
                     qPrintable(name));
            for (const QString &other :
                 notLoaded + QStringList{"libQt6Widgets.", "libQt6Svg.", "libssh."})
                QVERIFY2(!name.startsWith(other), qPrintable(name));
        }
    }

    // A missing, unloadable or damaged module: a message naming it on standard error and
    // status 127, never a crash or a hang, whether the command line asks for a tool or for
    // the window. A module cut short (an interrupted copy or upgrade) killed the start with
    // SIGBUS inside the loader; a FIFO in its place held the loader's open for good.
    void brokenModuleIsReported_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("module");
        QTest::addColumn<QString>("kind"); // missing, text, cut short, fifo
        QTest::addColumn<QByteArray>("reason"); // what the message ends with, if ours
        const QStringList tool{"--merge-pdf", "a.pdf", "b.pdf"};
        const QStringList window{"--ui-test"};
        const QByteArray incomplete = ": the file is incomplete (it ends before its contents)\n";
        QTest::newRow("tool, module missing") << tool << "talvorandix-pdftools.so"
                                              << "missing" << QByteArray();
        QTest::newRow("window, module missing")
            << QStringList{} << TX_WINDOW_MODULE << "missing" << QByteArray();
        QTest::newRow("tool, module unreadable")
            << QStringList{"--filter", "mono", "a.png"} << "talvorandix-imagetools.so"
            << "text" << QByteArray();
        QTest::newRow("window, module unreadable")
            << window << TX_WINDOW_MODULE << "text" << QByteArray();
        QTest::newRow("tool, module cut short") << tool << "talvorandix-pdftools.so"
                                                << "cut short" << incomplete;
        QTest::newRow("window, module cut short")
            << window << TX_WINDOW_MODULE << "cut short" << incomplete;
        QTest::newRow("tool, a FIFO in the module's place")
            << tool << "talvorandix-pdftools.so"
            << "fifo" << QByteArray(": not a regular file\n");
    }
    void brokenModuleIsReported()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, module);
        QFETCH(QString, kind);
        QFETCH(QByteArray, reason);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString program = dir.filePath(QStringLiteral("talvorandix"));
        QVERIFY(QFile::copy(QStringLiteral(TX_BINARY), program));
        const QString path = dir.filePath(module);
        if (kind == "text") {
            QVERIFY(TestSupport::writeFile(path, "not a module"));
        } else if (kind == "cut short") {
            // The first 64 KiB of the real module: its header and program headers whole,
            // its segments not.
            QFile real(QFileInfo(QStringLiteral(TX_BINARY)).dir().filePath(module));
            QVERIFY(real.open(QIODevice::ReadOnly));
            QVERIFY(TestSupport::writeFile(path, real.read(64 * 1024)));
        } else if (kind == "fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
        }
        QByteArray errors;
        QCOMPARE(runLogged(program, arguments, dir.filePath("ld"), &errors), 127);
        QVERIFY2(errors.startsWith("talvorandix: cannot load " + path.toUtf8() + ": "),
                 errors.constData());
        if (!reason.isEmpty())
            QVERIFY2(errors.endsWith(path.toUtf8() + reason), errors.constData());
    }
};

int main(int argc, char **argv)
{
    TestSupport::isolateEnvironment();
    QCoreApplication app(argc, argv);
    ProgramEntryTest test;
    return TestSupport::finish(QTest::qExec(&test, argc, argv));
}
#include "tst_programentry.moc"
