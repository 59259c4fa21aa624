#include "support/testsupport.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The tools run as the real program on inputs a careless or hostile caller may hand them:
// each run ends within its time and memory limits, says what went wrong, reads the file
// it was given and leaves nothing behind.
class ToolInputsTest : public QObject
{
    Q_OBJECT

    struct Run {
        int status = -1; // -1: killed by a signal (the time limit)
        QByteArray out, err;
    };

    std::unique_ptr<QTemporaryDir> m_dir;
    QTemporaryDir m_config;
    QProcessEnvironment m_environment;

    QByteArray path(const QByteArray &name) const
    {
        return QFile::encodeName(m_dir->path()) + '/' + name;
    }

    [[nodiscard]] bool write(const QByteArray &name, const QByteArray &bytes) const
    {
        QFile file(QString::fromLatin1(path(name))); // fixture names given here are ASCII
        TX_CHECK(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return true;
    }

    [[nodiscard]] static bool writeRaw(const QByteArray &fullPath, const QByteArray &bytes)
    {
        const int fd = ::open(fullPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        TX_CHECK(fd >= 0);
        TX_COMPARE(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
        ::close(fd);
        return true;
    }

    // The names in the folder as the system stores them.
    QList<QByteArray> entries() const
    {
        QList<QByteArray> names;
        DIR *dir = ::opendir(QFile::encodeName(m_dir->path()).constData());
        while (const dirent *entry = dir ? ::readdir(dir) : nullptr) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names << name;
        }
        if (dir)
            ::closedir(dir);
        std::sort(names.begin(), names.end());
        return names;
    }

    // A word for sh that gives exactly bytes, whatever they are.
    static QByteArray shellWord(const QByteArray &bytes)
    {
        QByteArray format;
        for (const char c : bytes)
            format += '\\' + QByteArray::number(uchar(c), 8).rightJustified(3, '0');
        return "\"$(printf '" + format + "')\"";
    }

    // Runs the program in the fixture folder with arguments as exact bytes, under a time
    // limit and a limit on its address space.
    Run run(const QList<QByteArray> &arguments, int seconds = 20) const
    {
        QByteArray script = "exec " + shellWord(TX_BINARY);
        for (const QByteArray &argument : arguments)
            script += ' ' + shellWord(argument);
        QProcess process;
        process.setProcessEnvironment(m_environment);
        process.setWorkingDirectory(m_dir->path());
        process.start(QStringLiteral("timeout"),
                      {QStringLiteral("-s"), QStringLiteral("KILL"), QString::number(seconds),
                       QStringLiteral("prlimit"), QStringLiteral("--as=4000000000"),
                       QStringLiteral("sh"), QStringLiteral("-c"), QString::fromLatin1(script)});
        Run result;
        if (!process.waitForFinished((seconds + 10) * 1000))
            return result;
        if (process.exitStatus() == QProcess::NormalExit && process.exitCode() != 137)
            result.status = process.exitCode();
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        return result;
    }

    // Runs the program in the fixture folder, its output dropped, and gives its exit
    // status (-1 when it did not end by itself within the time) and its peak resident
    // memory in KiB.
    std::pair<int, long> runMeasured(const QList<QByteArray> &arguments, int seconds) const
    {
        QList<QByteArray> words{"timeout", "-s", "KILL", QByteArray::number(seconds), TX_BINARY};
        words += arguments;
        std::vector<char *> argv;
        for (QByteArray &word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        QList<QByteArray> variables;
        for (const QString &variable : m_environment.toStringList())
            variables << variable.toLocal8Bit();
        std::vector<char *> envp;
        for (QByteArray &variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const QByteArray folder = QFile::encodeName(m_dir->path());
        posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
        pid_t pid = -1;
        const int spawned = posix_spawnp(&pid, "timeout", &actions, nullptr, argv.data(),
                                         envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            return {-1, 0};
        // timeout waits for the program, so its own usage counts the program's.
        int status = 0;
        struct rusage usage = {};
        while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
        }
        const int code = WIFEXITED(status) && WEXITSTATUS(status) != 124 ? WEXITSTATUS(status) : -1;
        return {code, usage.ru_maxrss};
    }

    static QByteArray pdfText(const QByteArray &pdf, int page = 0)
    {
        QProcess process;
        QStringList arguments;
        if (page > 0)
            arguments << "-f" << QString::number(page) << "-l" << QString::number(page);
        process.start("pdftotext", arguments << QString::fromUtf8(pdf) << "-");
        process.waitForFinished(60000);
        return process.readAllStandardOutput();
    }

    static int pdfPages(const QByteArray &pdf)
    {
        QProcess process;
        process.start("pdfinfo", {QString::fromUtf8(pdf)});
        process.waitForFinished(60000);
        const auto match = QRegularExpression("Pages:\\s+(\\d+)")
                               .match(QString::fromUtf8(process.readAllStandardOutput()));
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    }

    void makePdf(const QByteArray &name, int pages)
    {
        QPdfWriter writer(QString::fromUtf8(path(name)));
        QPainter painter(&writer);
        for (int i = 1; i <= pages; ++i) {
            if (i > 1)
                writer.newPage();
            painter.drawText(QPointF(1000, 1000), QStringLiteral("Page %1").arg(i));
        }
    }

    // A one-page PDF whose page tree also names object 10, which the file does not hold.
    static QByteArray pdfWithMissingPage()
    {
        const QByteArray content = "BT 20 100 Td ET";
        const QList<QByteArray> objects{
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R 10 0 R] /Count 2 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
            "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
                + "\nendstream",
        };
        QByteArray pdf = "%PDF-1.4\n";
        QByteArray xref = "xref\n0 5\n0000000000 65535 f \n";
        for (int i = 0; i < objects.size(); ++i) {
            xref += QByteArray::number(pdf.size()).rightJustified(10, '0') + " 00000 n \n";
            pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
        }
        const qsizetype start = pdf.size();
        return pdf + xref + "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n"
               + QByteArray::number(start) + "\n%%EOF\n";
    }

    QByteArray jpeg() const
    {
        QImage image(300, 200, QImage::Format_RGB32);
        image.fill(QColor(200, 60, 30));
        QPainter(&image).fillRect(100, 50, 100, 100, Qt::blue);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "jpg", 90);
        return bytes;
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/tx-toolinputs-XXXXXX"));
        QVERIFY(m_dir->isValid());
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert("LANGUAGE", "en");
        m_environment.insert("XDG_CONFIG_HOME", m_config.path());
        m_environment.remove("DISPLAY");
        m_environment.remove("WAYLAND_DISPLAY");
    }

    void cleanup()
    {
        // Names that are not UTF-8 are beyond QDir's reach.
        QProcess::execute("rm", {"-rf", "--", m_dir->path()});
    }

    void notRegularFiles_data()
    {
        QTest::addColumn<QList<QByteArray>>("tool");
        QTest::newRow("--to-pdf") << QList<QByteArray>{"--to-pdf"};
        QTest::newRow("--ocr") << QList<QByteArray>{"--ocr"};
        QTest::newRow("--remove-bg") << QList<QByteArray>{"--remove-bg"};
        QTest::newRow("--merge-pdf") << QList<QByteArray>{"--merge-pdf"};
        QTest::newRow("--pdf-to-png") << QList<QByteArray>{"--pdf-to-png"};
        QTest::newRow("--watermark") << QList<QByteArray>{"--watermark", "X"};
        QTest::newRow("--filter") << QList<QByteArray>{"--filter", "sepia"};
        QTest::newRow("--contact-sheet") << QList<QByteArray>{"--contact-sheet"};
        QTest::newRow("--transcribe") << QList<QByteArray>{"--transcribe"};
    }

    void notRegularFiles()
    {
        QFETCH(QList<QByteArray>, tool);
        QCOMPARE(::mkfifo(path("pipe").constData(), 0644), 0);
        QCOMPARE(::symlink("/dev/zero", path("zero").constData()), 0);
        QCOMPARE(::mkdir(path("folder").constData(), 0755), 0);
        const QList<QByteArray> before = entries();
        const QList<QByteArray> inputs{"pipe", "/dev/zero", "zero", "folder"};

        if (tool.first() == "--merge-pdf") {
            // The merge stops at its first unusable input and names it as it was given.
            for (const QByteArray &input : inputs) {
                const Run result = run(tool + QList<QByteArray>{input, input});
                QCOMPARE(result.status, 1);
                QCOMPARE(result.err, input + ": no es un PDF legible\n");
                QCOMPARE(result.out, QByteArray());
            }
        } else if (tool.first() == "--contact-sheet") {
            // An input that cannot be loaded leaves its block white: the sheet is written,
            // nothing is said of the input, and nothing was read from the pipe or device.
            const Run result = run(tool + inputs);
            QCOMPARE(result.status, 0);
            QCOMPARE(result.err, QByteArray());
            QCOMPARE(entries().size(), before.size() + 1);
            return;
        } else {
            // The picture tools cannot read such an input as a picture, nor the page
            // renderer as a PDF; the others say what it is.
            QByteArray why = "not a regular file";
            if (tool.first() == "--pdf-to-png")
                why = "no es un PDF legible";
            else if (tool.first() != "--to-pdf" && tool.first() != "--transcribe")
                why = "could not read the image";
            const Run result = run(tool + inputs);
            QCOMPARE(result.status, 1);
            QByteArray expected;
            for (const char *name : {"pipe", "zero", "zero", "folder"})
                expected += name + (": " + why) + "\n";
            QCOMPARE(result.err, expected);
            QCOMPARE(result.out, QByteArray());
        }
        QCOMPARE(entries(), before);
    }

    // Whatever keeps an input from being read, each tool says it in its own words, naming
    // the input in the bytes it was given as; nothing is written.
    void unreadableInputs_data()
    {
        QTest::addColumn<QList<QByteArray>>("tool");
        QTest::addColumn<QByteArray>("why");
        const QByteArray picture = "could not read the image";
        QTest::newRow("--ocr") << QList<QByteArray>{"--ocr"} << picture;
        QTest::newRow("--remove-bg") << QList<QByteArray>{"--remove-bg"} << picture;
        QTest::newRow("--watermark") << QList<QByteArray>{"--watermark", "X"} << picture;
        QTest::newRow("--filter") << QList<QByteArray>{"--filter", "sepia"} << picture;
        QTest::newRow("--pdf-to-png")
            << QList<QByteArray>{"--pdf-to-png"} << QByteArray("no es un PDF legible");
    }

    void unreadableInputs()
    {
        QFETCH(QList<QByteArray>, tool);
        QFETCH(QByteArray, why);
        QCOMPARE(::mkfifo(path("pipe.png").constData(), 0644), 0);
        QVERIFY(write("notes.png", "plain words, no picture"));
        QVERIFY(write("notes.pdf", "plain words, no PDF"));
        QVERIFY(writeRaw(path("caf\xE9.png"), "not UTF-8, no picture"));
        QVERIFY(writeRaw(path("caf\xE9.pdf"), "not UTF-8, no PDF"));
        QList<QByteArray> inputs{"gone.png", "pipe.png", "notes.png", "caf\xE9.png"};
        if (tool.first() == "--pdf-to-png")
            inputs = {"gone.pdf", "pipe.png", "notes.pdf", "caf\xE9.pdf"};
        // Root reads whatever its mode says.
        if (::geteuid() != 0) {
            QVERIFY(writeRaw(path("locked.png"), QByteArray()));
            QCOMPARE(::chmod(path("locked.png").constData(), 0), 0);
            inputs << "locked.png";
        }
        const QList<QByteArray> before = entries();
        const Run result = run(tool + inputs);
        QCOMPARE(result.status, 1);
        QByteArray expected;
        for (const QByteArray &input : inputs)
            expected += input + ": " + why + "\n";
        QCOMPARE(result.err, expected);
        QCOMPARE(result.out, QByteArray());
        QCOMPARE(entries(), before);
    }

    // A picture that cannot be had is left out and named once on standard error; the
    // document is converted all the same.
    void documentPictures_data()
    {
        QTest::addColumn<QByteArray>("picture");
        QTest::addColumn<QByteArray>("why");
        QTest::newRow("missing") << QByteArray("gone.png")
                                 << QByteArray("No such file or directory");
        QTest::newRow("FIFO") << QByteArray("pipe") << QByteArray("not a regular file");
        QTest::newRow("/dev/zero") << QByteArray("/dev/zero") << QByteArray("not a regular file");
        QTest::newRow("link to /dev/zero")
            << QByteArray("zero.png") << QByteArray("not a regular file");
        QTest::newRow("folder") << QByteArray("folder") << QByteArray("not a regular file");
        QTest::newRow("damaged PNG")
            << QByteArray("bad.png") << QByteArray("could not read the image");
    }

    void documentPictures()
    {
        QFETCH(QByteArray, picture);
        QFETCH(QByteArray, why);
        QCOMPARE(::mkfifo(path("pipe").constData(), 0644), 0);
        QCOMPARE(::symlink("/dev/zero", path("zero.png").constData()), 0);
        QCOMPARE(::mkdir(path("folder").constData(), 0755), 0);
        QVERIFY(write("bad.png", QByteArray("\x89PNG\r\n\x1a\n", 8) + "cut short"));
        const QByteArray shown = picture.mid(picture.lastIndexOf('/') + 1);
        const QList<std::pair<QByteArray, QByteArray>> documents{
            {"page.html",
             "<p>before</p><img src=\"" + picture + "\"><p>after</p><img src=\"" + picture + "\">"},
            {"notes.md", "before\n\n![p](" + picture + ")\n\nafter\n"},
        };
        for (const auto &[name, content] : documents) {
            QVERIFY(write(name, content));
            const Run result = run({"--to-pdf", name});
            QCOMPARE(result.status, 0);
            QCOMPARE(result.err, name + ": " + shown + ": " + why + "\n");
            const QByteArray pdf = name.left(name.indexOf('.')) + ".pdf";
            QCOMPARE(result.out, "PDF: " + pdf + "\n");
            const QByteArray text = pdfText(path(pdf));
            QVERIFY(text.contains("before") && text.contains("after"));
        }
    }

    void namesKeepTheirBytes()
    {
        // "-platform" is a file to the tool, not an option to Qt.
        QVERIFY(write("-platform", "dash text"));
        Run result = run({"--to-pdf", "-platform"});
        QCOMPARE(result.status, 0);
        QCOMPARE(result.out, QByteArray("PDF: -platform.pdf\n"));
        QVERIFY(pdfText(path("-platform.pdf")).contains("dash text"));

        // A name that is not UTF-8 beside the file named by its lossy spelling: the tool
        // reads the one it was given and names its output with the same bytes.
        QVERIFY(writeRaw(path("\xFF.txt"), "the chosen one"));
        QVERIFY(writeRaw(path("\xEF\xBF\xBD.txt"), "the lossy twin"));
        result = run({"--to-pdf", "\xFF.txt"});
        QCOMPARE(result.status, 0);
        QCOMPARE(result.out, QByteArray("PDF: \xFF.pdf\n")); // the name as it stands
        QVERIFY(entries().contains("\xFF.pdf"));
        QVERIFY(!entries().contains("\xEF\xBF\xBD.pdf"));
        // pdftotext is handed the raw name through a link with a plain one.
        QCOMPARE(::symlink(path("\xFF.pdf").constData(), path("check.pdf").constData()), 0);
        QVERIFY(pdfText(path("check.pdf")).contains("the chosen one"));

        // Page names are joined, never formatted: "%2" stays.
        makePdf("pages.pdf", 2);
        QCOMPARE(::rename(path("pages.pdf").constData(), path("a%2b\xFF.pdf").constData()), 0);
        result = run({"--pdf-to-png", "a%2b\xFF.pdf"});
        QCOMPARE(result.status, 0);
        QCOMPARE(result.out, QByteArray("PNG: a%2b\xFF p1.png\nPNG: a%2b\xFF p2.png\n"));
        QVERIFY(entries().contains("a%2b\xFF p1.png"));
        QVERIFY(entries().contains("a%2b\xFF p2.png"));

        // Error lines name the input in its own bytes too, in every tool.
        const QList<QList<QByteArray>> tools{
            {"--to-pdf"},         {"--transcribe"},     {"--ocr"},       {"--remove-bg"},
            {"--watermark", "X"}, {"--filter", "gray"}, {"--pdf-to-png"}};
        for (const QList<QByteArray> &tool : tools) {
            result = run(tool + QList<QByteArray>{"gone\xFF.txt"});
            QCOMPARE(result.status, 1);
            QVERIFY2(result.err.startsWith("gone\xFF.txt: "), result.err);
            QVERIFY2(!result.err.contains("\xEF\xBF\xBD"), result.err);
        }
        result = run({"--merge-pdf", "a%2b\xFF.pdf", "gone\xFF.pdf"});
        QCOMPARE(result.err, QByteArray("gone\xFF.pdf: no es un PDF legible\n"));
    }

    void damagedInputs()
    {
        const QByteArray whole = jpeg();
        QVERIFY(write("whole.jpg", whole));
        QVERIFY(write("cut.jpg", whole.left(whole.size() / 2)));
        const QList<QByteArray> before = entries();
        // The damage is seen however the user's logging rules silence Qt's warnings.
        for (const char *rules : {"", "*=false", "qt.gui.imageio.jpeg.warning=false"}) {
            m_environment.insert("QT_LOGGING_RULES", rules);
            for (const QList<QByteArray> &tool :
                 QList<QList<QByteArray>>{{"--filter", "sepia"}, {"--to-pdf"}}) {
                const Run result = run(tool + QList<QByteArray>{"cut.jpg"});
                QVERIFY2(result.status == 1, rules);
                QCOMPARE(result.err, QByteArray("cut.jpg: could not read the image\n"));
                QCOMPARE(entries(), before);
            }
        }
        m_environment.remove("QT_LOGGING_RULES");
        QCOMPARE(run({"--filter", "sepia", "whole.jpg"}).status, 0);

        // A PDF whose cross-reference table points nowhere is rebuilt by qpdf and merged;
        // the user learns which one was mended.
        makePdf("good.pdf", 2);
        makePdf("damaged.pdf", 3);
        QFile damaged(QString::fromUtf8(path("damaged.pdf")));
        QVERIFY(damaged.open(QIODevice::ReadWrite));
        QByteArray bytes = damaged.readAll();
        bytes.truncate(bytes.lastIndexOf("startxref"));
        bytes += "startxref\n999999\n%%EOF\n";
        damaged.resize(0);
        damaged.write(bytes);
        damaged.close();
        Run result = run({"--merge-pdf", "good.pdf", "damaged.pdf"});
        QCOMPARE(result.status, 0);
        QCOMPARE(result.err, QByteArray("damaged.pdf: damaged PDF, repaired\n"));
        QCOMPARE(result.out, QByteArray("PDF: combined.pdf (5 páginas)\n"));
        QCOMPARE(pdfPages(path("combined.pdf")), 5);

        // qpdf mends a page tree that names a missing object while the pages are copied,
        // in warnings of its own: the user reads only our line.
        QVERIFY(write("holes.pdf", pdfWithMissingPage()));
        result = run({"--merge-pdf", "good.pdf", "holes.pdf"});
        QCOMPARE(result.status, 0);
        QCOMPARE(result.err, QByteArray("holes.pdf: damaged PDF, repaired\n"));
        QCOMPARE(result.out.left(18), QByteArray("PDF: combined 2.pd"));

        // Whatever keeps an input from being read as a PDF, a missing file included.
        QVERIFY(write("broken.pdf", "%PDF-1.4\nnothing else"));
        for (const QByteArray &input : {QByteArray("broken.pdf"), QByteArray("./nope.pdf")}) {
            result = run({"--merge-pdf", "good.pdf", input});
            QCOMPARE(result.status, 1);
            QCOMPARE(result.err, input + ": no es un PDF legible\n");
        }
        QVERIFY(!entries().contains("combined 3.pdf"));
    }

    void signalsRemoveTemporaries_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
    }

    void signalsRemoveTemporaries()
    {
        QFETCH(int, signal);
        QByteArray text;
        for (int i = 1; i <= 60000; ++i)
            text += "line " + QByteArray::number(i) + '\n';
        QVERIFY(write("long.txt", text));
        QProcess process;
        process.setProcessEnvironment(m_environment);
        process.setWorkingDirectory(m_dir->path());
        process.start(TX_BINARY, {"--to-pdf", "long.txt"});
        auto temporary = [this] {
            const QList<QByteArray> names = entries();
            return std::any_of(names.begin(), names.end(),
                               [](const QByteArray &n) { return n.startsWith(".tx-output-"); });
        };
        QTRY_VERIFY_WITH_TIMEOUT(temporary(), 20000);
        ::kill(pid_t(process.processId()), signal);
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);
        QCOMPARE(process.exitCode(), signal);
        QCOMPARE(entries(), QList<QByteArray>({"long.txt"}));
    }

    void longTextConvertsWhole()
    {
        // More lines than a single layout could place (it overflowed near 2,700 pages),
        // each long enough that the text (8 MB) dwarfs what one layout holds.
        constexpr int lines = 150000;
        const auto line = [](int i) {
            return 'L' + QByteArray::number(i).rightJustified(6, '0')
                   + " the quick brown fox jumps over the lazy dog\n";
        };
        QByteArray text;
        text.reserve(lines * 52);
        for (int i = 1; i <= lines; ++i)
            text += line(i);
        QVERIFY(write("long.txt", text));
        QVERIFY(write("short.txt", text.left(text.indexOf(line(lines / 10 + 1)))));
        const auto [status, peak] = runMeasured({"--to-pdf", "long.txt"}, 180);
        QCOMPARE(status, 0);
        // Memory follows the layout, not the document: ten times the text (3,000 pages
        // against 300) costs less than the text itself more, where holding it whole would
        // cost two to three times its size. (The layout runs on a thread of its own, whose
        // allocations make a few MiB of difference from run to run.)
        const auto [shortStatus, shortPeak] = runMeasured({"--to-pdf", "short.txt"}, 60);
        QCOMPARE(shortStatus, 0);
        const long extraKiB = peak - shortPeak;
        QVERIFY2(extraKiB < text.size() / 1024,
                 qPrintable(QStringLiteral("%1 KiB more for the long text").arg(extraKiB)));

        const QByteArray pdf = path("long.pdf");
        const QByteArray all = pdfText(pdf);
        QList<int> seen;
        seen.reserve(lines);
        const auto tokens = QRegularExpression("L(\\d{6})").globalMatch(QString::fromLatin1(all));
        for (auto it = tokens; it.hasNext();)
            seen << it.next().captured(1).toInt();
        QCOMPARE(seen.size(), lines); // every line once, none repeated at a page break
        for (int i = 0; i < lines; ++i) {
            if (seen[i] != i + 1)
                QFAIL(qPrintable(
                    QStringLiteral("line %1 found where %2 belongs").arg(seen[i]).arg(i + 1)));
        }
        const int perPage = int(pdfText(pdf, 1).count('L'));
        const int pages = pdfPages(pdf);
        QVERIFY(pages > 2700);
        QCOMPARE(pages, (lines + perPage - 1) / perPage);
        QVERIFY(pdfText(pdf, pages).contains("L150000"));
    }
};

TX_TEST_MAIN_GUI(ToolInputsTest)
#include "tst_toolinputs.moc"
