// Each ready-made command run for real, through the runner, against small fixtures.
#include "commands/commandrunner.h"
#include "commands/seedcommands.h"
#include "commandstestsupport.h"
#include "platform/pathcodec.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Runs a program of the fixture tools and gives its standard output.
QByteArray tool(const QString &program, const QStringList &args, int *status = nullptr)
{
    QProcess p;
    p.start(program, args);
    // Waits at most a minute for the program to end. Only its standard output is returned, so its
    // diagnostics cannot mix with the text that the callers compare.
    p.waitForFinished(60000);
    if (status)
        *status = p.exitCode();
    return p.readAllStandardOutput();
}

// Sums up an image in one string, format first and then width and height, so that one comparison
// checks both: a PNG of 40 by 30 pixels gives "PNG 40x30".
QString identify(const QString &path)
{
    return QString::fromUtf8(tool("/usr/bin/identify", {"-format", "%m %wx%h", path}));
}

// The stream argument is an ffprobe specifier: "v:0" is the first video stream, "a:0" the first
// audio stream. A file without such a stream gives an empty string, which fails the callers'
// comparisons. The trimming drops the line end that ffprobe prints.
QString probe(const QString &path, const QString &stream)
{
    return QString::fromUtf8(
               tool("ffprobe", {"-v", "error", "-select_streams", stream, "-show_entries",
                                "stream=codec_name", "-of", "csv=p=0", path}))
        .trimmed();
}

// The folder is made first because convert does not create it. Success is returned only after the
// exit code has been compared, so callers wrap the call in QVERIFY to stop at a fixture that was
// not made.
[[nodiscard]] bool makeImage(const QString &path, const QString &size)
{
    QDir().mkpath(QFileInfo(path).path());
    int status = -1;
    // "xc:red" is a plain red canvas of the given size; the extension of the path decides the
    // format that is written.
    tool("/usr/bin/convert", {"-size", size, "xc:red", path}, &status);
    TX_COMPARE(status, 0);
    return true;
}

// Hidden entries have to be asked for by name, since AllEntries leaves them out. They matter here:
// the exact comparisons then also notice a forgotten dot file. The list is sorted by name, so the
// expected lists must be written in that order.
QStringList entries(const QString &folder)
{
    QStringList list;
    QDir dir(folder);
    for (const QString &n :
         dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name))
        list.append(n);
    return list;
}

} // namespace

class SeedCommandsTest : public QObject
{
    Q_OBJECT

private:
    // Shared by all tests, unlike the fixture folder: initTestCase fills it once, and init removes
    // only the logs from it. A test that adds a shim of its own has to take it away again.
    QTemporaryDir m_shims;
    QString m_dir;
    std::unique_ptr<QTemporaryDir> m_fixture;

    // Runs a seed with the fixture folder as both the active and the other folder. The file names
    // are relative to that folder and are passed on as full paths. The shim folder comes first in
    // PATH, so a shim written in the middle of a test takes effect from the next call. SHIM_LOG
    // tells the shims where to write, and TX_APP leads to the "app" shim.
    CommandRunner::Outcome runSeed(int number, const QStringList &files,
                                   const std::optional<QString> &ask = std::nullopt,
                                   const std::optional<QString> &prompt = std::nullopt,
                                   const QStringList &extra = {})
    {
        CommandRunner::Request r;
        r.name = SeedCommands::name(number);
        r.script = SeedCommands::script(number);
        r.directory = m_dir;
        r.otherDirectory = m_dir;
        for (const QString &f : files)
            r.files.append(m_dir + QLatin1Char('/') + f);
        r.ask = ask;
        r.prompt = prompt;
        // Shims stand in for the desktop (clipboard, opening files, the application's
        // own tools); the real image tools come before any stand-in of them.
        r.extraEnvironment = QStringList{QStringLiteral("PATH=%1:%2:/usr/bin:/bin:%3")
                                             .arg(m_shims.path(), CommandRunner::helperFolder(),
                                                  qEnvironmentVariable("PATH")),
                                         QStringLiteral("SHIM_LOG=%1/log").arg(m_shims.path()),
                                         QStringLiteral("TX_APP=%1/app").arg(m_shims.path()),
                                         QStringLiteral("CUPS_SERVER=127.0.0.1:9")}
                             + extra;
        return CommandRunner::execute(r);
    }
    // What "open", "app" and "lpr" were called with since init removed the log. They append, so a
    // test that runs several seeds reads the calls of all of them, in order.
    QByteArray shimLog() const { return TestSupport::readFile(m_shims.path() + "/log"); }

    // Writes an sh script into the shim folder. The permissions are needed as well: without the
    // execute bit the script could not be run, and the shell has to be able to read it.
    [[nodiscard]] bool shim(const QString &name, const QByteArray &body)
    {
        const QString path = m_shims.path() + QLatin1Char('/') + name;
        TX_CHECK(TestSupport::writeFile(path, "#!/bin/sh\n" + body));
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner
                                        | QFileDevice::WriteOwner);
        return true;
    }

private Q_SLOTS:
    // Looks for the needed programs first, so that a missing one is named here and does not show
    // up later as a seed that fails for no clear reason.
    void initTestCase()
    {
        useLanguage(false);
        for (const char *program : {"/bin/zsh", "/usr/bin/convert", "/usr/bin/ffmpeg",
                                    "/usr/bin/png2icns", "/usr/bin/espeak-ng", "/usr/bin/bsdtar"})
            QVERIFY2(QFileInfo::exists(QLatin1String(program)), program);
        // This shim overwrites its file where the others append, so log.clipboard holds only the
        // latest copy.
        QVERIFY(shim("pbcopy", "cat > \"$SHIM_LOG.clipboard\"\n"));
        QVERIFY(shim("pbpaste", "printf 'from the clipboard'\n"));
        // printf repeats its format for each argument, so one call with "-e" and a path logs two
        // lines, "open -e" and "open" with the path.
        QVERIFY(shim("open", "printf 'open %s\\n' \"$@\" >> \"$SHIM_LOG\"\n"));
        // Each argument is closed with a bar and each call with a line end: "--ocr" and a path
        // give "--ocr|path|" on one line. The log thus shows where one argument stops and the next
        // begins, blanks included, and how many calls were made.
        QVERIFY(shim("app", "printf '%s|' \"$@\" >> \"$SHIM_LOG\"; echo >> \"$SHIM_LOG\"\n"));
    }

    // Qt Test runs this before each test function and each data row, so every row starts with an
    // empty folder and no log. Assigning the new fixture deletes the previous one from the disk.
    void init()
    {
        m_fixture = std::make_unique<QTemporaryDir>();
        m_dir = m_fixture->path() + QStringLiteral("/active");
        QDir().mkpath(m_dir);
        QFile::remove(m_shims.path() + "/log");
        QFile::remove(m_shims.path() + "/log.clipboard");
    }

    // The seeds that hand each file to the application's own tools keep every name whole.
    void applicationToolSeeds_data()
    {
        // The arguments column holds the logged text that precedes the file path. A "*" at its end
        // is no part of that text: it marks the seeds that pass all files in a single call instead
        // of making one call for each file.
        QTest::addColumn<int>("seed");
        QTest::addColumn<QString>("arguments");
        QTest::newRow("to pdf") << 3 << "--to-pdf|";
        QTest::newRow("ocr") << 8 << "--ocr|";
        QTest::newRow("remove bg") << 9 << "--remove-bg|";
        QTest::newRow("summarize") << 11 << "--ai|summarize|";
        QTest::newRow("translate") << 12 << "--ai|translate-to|Spanish|";
        QTest::newRow("pdf to png") << 14 << "--pdf-to-png|";
        QTest::newRow("watermark") << 21 << "--watermark| © me |";
        QTest::newRow("gray") << 22 << "--filter|gray|";
        QTest::newRow("sepia") << 23 << "--filter|sepia|";
        QTest::newRow("transcribe") << 26 << "--transcribe|";
        QTest::newRow("describe") << 33 << "--ai|describe|";
        QTest::newRow("rename") << 34 << "--ai|rename|";
        QTest::newRow("proofread") << 35 << "--ai|proofread|";
        QTest::newRow("table") << 36 << "--ai|table|";
        QTest::newRow("merge") << 13 << "--merge-pdf|*";
        QTest::newRow("contact sheet") << 25 << "--contact-sheet|*";
    }
    void applicationToolSeeds()
    {
        QFETCH(int, seed);
        QFETCH(QString, arguments);
        // Each name breaks a different careless script: runs of blanks are lost when a name is
        // split or trimmed, a backslash is changed by commands that interpret escapes, and a
        // leading dash reads as an option once the folder is cut off.
        const QStringList names{"  two  spaces.pdf", "back\\slash.png", "-dash.txt"};
        // Only the watermark seed gets an answer. The blanks around it must arrive too, as the
        // expected "--watermark| © me |" shows.
        const CommandRunner::Outcome outcome = runSeed(seed, names,
                                                       seed == 21 ? std::optional<QString>(" © me ")
                                                                  : std::nullopt);
        QCOMPARE(outcome.end.exitCode, 0);
        QString expected;
        // For "--merge-pdf|*" the expected log is one line with the option and then three paths,
        // each followed by a bar. For "--ocr|" it is three lines, each with the option and one
        // path.
        if (arguments.endsWith('*')) {
            expected = arguments.chopped(1);
            for (const QString &n : names)
                expected += m_dir + '/' + n + '|';
            expected += '\n';
        } else {
            for (const QString &n : names)
                expected += arguments + m_dir + '/' + n + "|\n";
        }
        QCOMPARE(QString::fromUtf8(shimLog()), expected);
    }

    void imageSeeds()
    {
        // A folder with a dot in its name, where cutting the extension off the whole path
        // would write outside it, and an output name that is taken already.
        QVERIFY(makeImage(m_dir + "/my.photos/pic.png", "40x30"));
        QVERIFY(makeImage(m_dir + "/my.photos/pic.jpg", "8x8"));
        QVERIFY(makeImage(m_dir + "/big.png", "3200x1000"));
        // pic.jpg exists already, so the result must go to "pic 2.jpg". The old file is recognised
        // by its own size, 8x8, which would read 40x30 had it been replaced.
        QCOMPARE(runSeed(1, {"my.photos/pic.png"}).end.exitCode, 0);
        QCOMPARE(identify(m_dir + "/my.photos/pic 2.jpg"), QStringLiteral("JPEG 40x30"));
        QCOMPARE(identify(m_dir + "/my.photos/pic.jpg"), QStringLiteral("JPEG 8x8"));

        // The image is resized in place and keeps its proportions: 3200x1000 halves to 1600x500.
        QCOMPARE(runSeed(2, {"big.png"}).end.exitCode, 0);
        QCOMPARE(identify(m_dir + "/big.png"), QStringLiteral("PNG 1600x500"));

        QCOMPARE(runSeed(15, {"my.photos/pic.png"}).end.exitCode, 0);
        QCOMPARE(QString::fromUtf8(tool("/usr/bin/identify",
                                        {"-format", "%m %Q", m_dir + "/my.photos/pic mini.jpg"})),
                 QStringLiteral("JPEG 60"));

        // The sides swap in the file itself, 40x30 to 30x40. The icon seed below therefore starts
        // from an upright image that is not square and is smaller than most of the sizes it has to
        // deliver.
        QCOMPARE(runSeed(16, {"my.photos/pic.png"}).end.exitCode, 0);
        QCOMPARE(identify(m_dir + "/my.photos/pic.png"), QStringLiteral("PNG 30x40"));

        QCOMPARE(runSeed(24, {"my.photos/pic.png"}).end.exitCode, 0);
        const QByteArray listing = tool("icns2png", {"-l", m_dir + "/my.photos/pic.icns"});
        for (const char *size : {"16x16", "32x32", "48x48", "128x128", "256x256", "512x512"})
            QVERIFY2(listing.contains(size), size);
        // Nothing may have been written beside "my.photos", which is where a name cut at the
        // folder's dot would end up. This has to be checked before broken.png is added.
        QCOMPARE(entries(m_dir), (QStringList{"big.png", "my.photos"}));

        // A failing file is reported, not hidden behind a later success.
        QVERIFY(TestSupport::writeFile(m_dir + "/broken.png", "not an image"));
        // The broken file goes first on purpose: a script that returned only the status of its
        // last file would end with 0 here.
        QVERIFY(runSeed(1, {"broken.png", "big.png"}).end.exitCode != 0);
    }

    void audioAndVideoSeeds()
    {
        // The fixtures are generated: one second of test picture in MPEG-4 and half a second of
        // tone as WAV. Neither has the codec expected afterwards, so finding h264 or aac proves
        // that the seed really converted.
        int status = -1;
        tool("ffmpeg",
             {"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10",
              "-t", "1", "-c:v", "mpeg4", m_dir + "/clip.avi"},
             &status);
        QCOMPARE(status, 0);
        tool("ffmpeg",
             {"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
              "sine=frequency=440:duration=0.5", m_dir + "/tone.wav"},
             &status);
        QCOMPARE(status, 0);
        QVERIFY(TestSupport::writeFile(m_dir + "/say.it/note.txt", "hello world"));

        QCOMPARE(runSeed(4, {"clip.avi"}).end.exitCode, 0);
        QCOMPARE(probe(m_dir + "/clip.mp4", "v:0"), QStringLiteral("h264"));
        QCOMPARE(runSeed(17, {"tone.wav"}).end.exitCode, 0);
        QCOMPARE(probe(m_dir + "/tone.m4a", "a:0"), QStringLiteral("aac"));
        const CommandRunner::Outcome spoken = runSeed(27, {"say.it/note.txt"});
        QVERIFY2(spoken.end.exitCode == 0, qPrintable(spoken.errorTail));
        QCOMPARE(probe(m_dir + "/say.it/note.m4a", "a:0"), QStringLiteral("aac"));
        // The codec alone would also be right for a recording with no speech in it, so the length
        // is checked too. Output that is not a number converts to 0 and fails as well.
        const double seconds = tool("ffprobe", {"-v", "error", "-show_entries", "format=duration",
                                                "-of", "csv=p=0", m_dir + "/say.it/note.m4a"})
                                   .trimmed()
                                   .toDouble();
        QVERIFY(seconds > 0.3);
    }

    void archiveSeeds()
    {
        // In makeTree a name that ends in a slash is a folder; any other name is a file whose
        // content is its own relative path. Later tests use that content to tell which file ended
        // up under a name.
        QVERIFY(
            TestSupport::makeTree(m_dir, {"a b.txt", "-lead.txt", "sub.dir/", "sub.dir/in.txt"}));
        QVERIFY(TestSupport::writeFile(m_dir + "/a b.txt.zip", "taken"));
        // Each item gets its own archive, named after the whole item with its extension. "a
        // b.txt.zip" is taken, so that one becomes "a b.txt 2.zip". The entries inside carry no
        // path of the fixture folder.
        QCOMPARE(runSeed(5, {"a b.txt", "sub.dir", "-lead.txt"}).end.exitCode, 0);
        QCOMPARE(QString::fromUtf8(tool("unzip", {"-Z1", m_dir + "/a b.txt 2.zip"})),
                 QStringLiteral("a b.txt\n"));
        QCOMPARE(QString::fromUtf8(tool("unzip", {"-Z1", m_dir + "/sub.dir.zip"})),
                 QStringLiteral("sub.dir/\nsub.dir/in.txt\n"));
        QCOMPARE(QString::fromUtf8(tool("unzip", {"-Z1", m_dir + "/-lead.txt.zip"})),
                 QStringLiteral("-lead.txt\n"));

        // The length is given because the data begins with a zero byte, at which a plain string
        // would end: three odd bytes and the seven of " binary" make 10.
        QVERIFY(TestSupport::writeFile(m_dir + "/data.bin", QByteArray("\x00\x01\xff binary", 10)));
        QCOMPARE(runSeed(37, {"data.bin"}).end.exitCode, 0);
        // The same seed works in both directions: a file ending in .b64 is decoded. Comparing the
        // bytes below covers the whole round trip.
        QCOMPARE(runSeed(37, {"data.bin.b64"}).end.exitCode,
                 0); // data.bin is there: next free name
        QCOMPARE(TestSupport::readFile(m_dir + "/data 2.bin"),
                 QByteArray("\x00\x01\xff binary", 10));
    }

    // The password reaches the archiver only on its standard input: traced, no program
    // of the run has it among its arguments, and the archive opens with it.
    void passwordZip()
    {
        QVERIFY(TestSupport::makeTree(m_dir, {"a.txt", "-lead.txt", "sub/", "sub/b.txt"}));
        // The quote and the blanks test how the password is handed over. The trace is searched
        // only for "s3cr", the part before the quote, because strace prints a quote with a
        // backslash and the whole password would never match.
        const QString password = QStringLiteral("s3cr\"et pa ss");
        const QString trace = m_shims.path() + "/trace";
        CommandRunner::Request r;
        r.name = SeedCommands::name(20);
        // The seed travels in the SEED variable, so this wrapper can run it under strace without
        // quoting it again. The "zsh" after the script fills $0, which leaves the files as $1
        // onwards. With -f child processes are traced too, and -s 4096 keeps strace from cutting
        // arguments short, which could hide a password.
        r.script =
            QStringLiteral(
                "exec strace -f -qq -e trace=execve -s 4096 -o %1 /bin/zsh -c \"$SEED\" zsh \"$@\"")
                .arg(trace);
        r.directory = m_dir;
        r.otherDirectory = m_dir;
        r.files = {m_dir + "/a.txt", m_dir + "/sub", m_dir + "/-lead.txt"};
        r.prompt = password;
        r.extraEnvironment = {QStringLiteral("SEED=") + SeedCommands::script(20)};
        const CommandRunner::Outcome outcome = CommandRunner::execute(r);
        if (outcome.errorTail.contains(QLatin1String("ptrace")))
            QSKIP("strace cannot trace here");
        QVERIFY2(outcome.end.exitCode == 0, qPrintable(outcome.errorTail));
        const QByteArray traced = TestSupport::readFile(trace);
        // Guards the next check: in a trace that recorded nothing the password would be absent as
        // well.
        QVERIFY(traced.contains("bsdtar"));
        QVERIFY(!traced.contains("s3cr"));

        const QStringList zips = QDir(m_dir).entryList({"protected *.zip"});
        QCOMPARE(zips.size(), 1);
        const QString zip = m_dir + '/' + zips[0];
        QVERIFY(QRegularExpression("^protected \\d\\d\\.\\d\\d\\.\\d\\d\\.zip$")
                    .match(zips[0])
                    .hasMatch());
        // The names in a ZIP archive can be listed without the password. They follow the order in
        // which the files were passed, with the folder's content right after the folder.
        QCOMPARE(QString::fromUtf8(tool("unzip", {"-Z1", zip})),
                 QStringLiteral("a.txt\nsub/\nsub/b.txt\n-lead.txt\n"));
        int status = -1;
        tool("unzip", {"-P", password, "-t", zip}, &status);
        QCOMPARE(status, 0);
        // An archive that was not encrypted would pass the test above with any password; only the
        // refusal of a wrong one shows that the password counts.
        tool("unzip", {"-P", "wrong", "-t", zip}, &status);
        QVERIFY(status != 0);
    }

    void organizingSeeds()
    {
        QVERIFY(TestSupport::makeTree(m_dir, {"old.txt", "2020-03/old.txt", "A.JPG", "b.pdf",
                                              "c.xyz", "Documentos/b.pdf"}));
        // The seed files by month of modification, so the time is set to get a known folder,
        // 2020-03. That folder already holds an old.txt, and the moved file has to become "old
        // 2.txt".
        tool("touch", {"-d", "2020-03-04 10:00", m_dir + "/old.txt"});
        QCOMPARE(runSeed(19, {"old.txt"}).end.exitCode, 0);
        QCOMPARE(entries(m_dir + "/2020-03"), (QStringList{"old 2.txt", "old.txt"}));
        QCOMPARE(TestSupport::readFile(m_dir + "/2020-03/old.txt"), QByteArray("2020-03/old.txt"));

        // Covers an extension in capitals, a name already taken in the target folder and an
        // extension that belongs to no group, which goes to "Otros".
        QCOMPARE(runSeed(28, {"A.JPG", "b.pdf", "c.xyz"}).end.exitCode, 0);
        // The folder names are Spanish under either interface language.
        QCOMPARE(entries(m_dir + "/Imágenes"), QStringList{"A.JPG"});
        QCOMPARE(entries(m_dir + "/Documentos"), (QStringList{"b 2.pdf", "b.pdf"}));
        QCOMPARE(entries(m_dir + "/Otros"), QStringList{"c.xyz"});
        useLanguage(true);
        QVERIFY(TestSupport::makeTree(m_dir, {"D.png"}));
        QCOMPARE(runSeed(28, {"D.png"}).end.exitCode, 0);
        // The language outlives the test function, so it is set back as soon as the run is over.
        useLanguage(false);
        QCOMPARE(entries(m_dir + "/Imágenes"), (QStringList{"A.JPG", "D.png"}));

        QVERIFY(TestSupport::makeTree(m_dir, {"Año Nuevo.TXT", "ano-nuevo.txt", "ok.txt", "✓✓"}));
        // "Año Nuevo.TXT" loses its accent and capitals and gets a dash for the blank;
        // "ano-nuevo.txt" is taken, so a 2 is added. "ok.txt" needs no change, and "✓✓", which has
        // no letter or digit to keep, retains its name.
        QCOMPARE(runSeed(30, {"Año Nuevo.TXT", "ok.txt", "✓✓"}).end.exitCode, 0);
        QVERIFY(QFile::exists(m_dir + "/ano-nuevo 2.txt"));
        QCOMPARE(TestSupport::readFile(m_dir + "/ano-nuevo.txt"), QByteArray("ano-nuevo.txt"));
        QVERIFY(QFile::exists(m_dir + "/ok.txt"));
        QVERIFY(QFile::exists(m_dir + "/✓✓"));
    }

    void flattenKeepsHiddenFolders()
    {
        QVERIFY(TestSupport::makeTree(m_dir, {"x.txt", "a/x.txt", "a/b/c.txt", "a/.hid/k.txt",
                                              ".git/config", ".empty/", "e/", "d/.keep"}));
        // a/x.txt meets x.txt and becomes "x 2.txt"; a/b/c.txt moves up as c.txt. The emptied a/b
        // and the empty e disappear, while a and d stay because they still hold something hidden.
        // ".empty" stays although it is empty, being hidden itself.
        QCOMPARE(runSeed(31, {}).end.exitCode, 0);
        QCOMPARE(entries(m_dir),
                 (QStringList{".empty", ".git", "a", "c.txt", "d", "x 2.txt", "x.txt"}));
        QCOMPARE(entries(m_dir + "/a"), QStringList{".hid"});
        QCOMPARE(TestSupport::readFile(m_dir + "/x.txt"), QByteArray("x.txt"));
        QCOMPARE(TestSupport::readFile(m_dir + "/x 2.txt"), QByteArray("a/x.txt"));
        QVERIFY(QFile::exists(m_dir + "/.git/config"));
    }

    void duplicatesReportNeverReplacesTheUsers()
    {
        QVERIFY(TestSupport::makeTree(m_dir, {"one.txt", "sub/"}));
        QVERIFY(TestSupport::writeFile(m_dir + "/duplicados.txt", "my own notes"));
        CommandRunner::Outcome outcome = runSeed(29, {});
        QCOMPARE(outcome.end.exitCode, 1);
        QCOMPARE(outcome.errorTail, QStringLiteral("sin duplicados\n"));

        // one.txt contains its own name, so writing that same text to another file makes a
        // duplicate.
        QVERIFY(TestSupport::writeFile(m_dir + "/sub/copy.txt", "one.txt"));
        outcome = runSeed(29, {});
        QCOMPARE(outcome.end.exitCode, 0);
        QCOMPARE(TestSupport::readFile(m_dir + "/duplicados.txt"), QByteArray("my own notes"));
        const QByteArray report = TestSupport::readFile(m_dir + "/duplicados 2.txt");
        // On two booleans != means exactly one: the report must list one file of the pair and not
        // both, whichever the script happens to meet first.
        QVERIFY(report.contains("one.txt") != report.contains("sub/copy.txt"));
        // The comparison is exact, so it also shows that the first run, which found nothing,
        // opened no report.
        QCOMPARE(shimLog(), "open -e\nopen " + (m_dir + "/duplicados 2.txt").toUtf8() + "\n");
        QCOMPARE(entries(m_dir).filter(QStringLiteral(".duplicados")), QStringList());

        useLanguage(true);
        outcome = runSeed(29, {});
        useLanguage(false);
        QCOMPARE(outcome.end.exitCode, 0);
        QVERIFY(QFile::exists(m_dir + "/duplicados 3.txt"));
    }

    void clipboardAndNoteSeeds()
    {
        QVERIFY(TestSupport::makeTree(m_dir, {"a b.txt", "q\"uote", "wc/one.txt"}));
        QVERIFY(TestSupport::writeFile(m_dir + "/wc/two.txt", "three little words"));
        // The clipboard gets the bare names without their folder, one on each line.
        QCOMPARE(runSeed(6, {"a b.txt", "q\"uote"}).end.exitCode, 0);
        QCOMPARE(TestSupport::readFile(m_shims.path() + "/log.clipboard"),
                 QByteArray("a b.txt\nq\"uote\n"));

        QCOMPARE(runSeed(10, {"a b.txt"}).end.exitCode, 0);
        // Only the end of the line is compared: two blanks and the full path. What stands before
        // them is left unchecked.
        QVERIFY(TestSupport::readFile(m_shims.path() + "/log.clipboard")
                    .endsWith("  " + (m_dir + "/a b.txt\n").toUtf8()));

        const CommandRunner::Outcome counted = runSeed(32, {"wc/one.txt", "wc/two.txt"});
        QCOMPARE(counted.end.exitCode, 0);
        // wc/one.txt contains just its own path, which counts as one word; with the three of
        // two.txt the total is 4.
        QCOMPARE(counted.shownOutput,
                 QStringLiteral("one.txt: 1 palabras\ntwo.txt: 3 palabras\nTOTAL: 4 palabras"));

        QCOMPARE(runSeed(7, {}).end.exitCode, 0);
        const QStringList notes = QDir(m_dir).entryList({"Nota *.txt"});
        QCOMPARE(notes.size(), 1);
        QVERIFY(shimLog().endsWith((m_dir + '/' + notes[0] + '\n').toUtf8()));

        QCOMPARE(runSeed(18, {}).end.exitCode, 0);
        const QStringList pasted = QDir(m_dir).entryList({"Portapapeles *.txt"});
        QCOMPARE(pasted.size(), 1);
        QCOMPARE(TestSupport::readFile(m_dir + '/' + pasted[0]), QByteArray("from the clipboard"));

        // The words in these scripts are the same under either interface language.
        for (int seed : {7, 18, 32}) {
            const QString english = SeedCommands::script(seed);
            useLanguage(true);
            const QString spanish = SeedCommands::script(seed);
            useLanguage(false);
            QCOMPARE(spanish, english);
        }
    }

    void textSeeds()
    {
        QVERIFY(TestSupport::writeFile(m_dir + "/v1.0/d.json", "{\"a\": [1, 2]}"));
        QVERIFY(TestSupport::writeFile(m_dir + "/bad.json", "{nope"));
        QCOMPARE(runSeed(38, {"v1.0/d.json"}).end.exitCode, 0);
        QCOMPARE(TestSupport::readFile(m_dir + "/v1.0/d legible.json"),
                 QByteArray("{\n    \"a\": [\n        1,\n        2\n    ]\n}\n"));
        QVERIFY(runSeed(38, {"bad.json"}).end.exitCode != 0);
        // A file that cannot be parsed must leave no empty or half-written result behind.
        QVERIFY(!QFile::exists(m_dir + "/bad legible.json"));

        QVERIFY(TestSupport::writeFile(m_dir + "/dated.txt"));
        // The answer reads as year, month, day, hour and minute: 202001021530 is 15:30 on 2
        // January 2020, in local time, as is the QDateTime it is compared with.
        QCOMPARE(runSeed(40, {"dated.txt"}, QStringLiteral("202001021530")).end.exitCode, 0);
        QCOMPARE(QFileInfo(m_dir + "/dated.txt").lastModified(),
                 QDateTime(QDate(2020, 1, 2), QTime(15, 30)));
        QVERIFY(runSeed(40, {"dated.txt"}, QStringLiteral("yesterday")).end.exitCode != 0);
    }

    void printSeed()
    {
        QVERIFY(TestSupport::writeFile(m_dir + "/a.txt"));
        // No print server reachable: the check fires.
        CommandRunner::Outcome outcome = runSeed(39, {"a.txt"});
        QCOMPARE(outcome.end.exitCode, 1);
        QCOMPARE(outcome.errorTail, QStringLiteral("no hay impresora por omisión configurada\n"));

        // These two are added only now, because the run above has to find no printer.
        QVERIFY(shim("lpstat", "echo 'system default destination: Office'\n"));
        QVERIFY(shim("lpr", "printf 'lpr %s\\n' \"$@\" >> \"$SHIM_LOG\"\n"));
        outcome = runSeed(39, {"a.txt"});
        // Removed before the comparisons, since a failing QCOMPARE leaves the function at once and
        // the shim folder is shared with the other tests.
        QFile::remove(m_shims.path() + "/lpstat");
        QFile::remove(m_shims.path() + "/lpr");
        QCOMPARE(outcome.end.exitCode, 0);
        // "Office" comes from the line that the lpstat shim prints. The message shows the bare
        // file name, while lpr is given the full path.
        QCOMPARE(outcome.shownOutput, QStringLiteral("Enviado a Office: a.txt"));
        QCOMPARE(shimLog(), "lpr " + (m_dir + "/a.txt\n").toUtf8());
    }
};

TX_TEST_MAIN_GUI(SeedCommandsTest)
#include "tst_seedcommands.moc"
