/*
 * Checks the list of scripts assigned to file extensions, from its stored JSON through the lookup
 * by file name to running a script on a file. The storage tests place raw bytes in UserDefaults
 * and compare them with what FileTypeActionStore decodes or writes. The runner tests use two entry
 * points: FileTypeActionRunner::execute() waits and returns the failure text or nothing, while
 * FileTypeActionStore::run() returns early and reports a failure through an alert. Settings and
 * recorded alerts are shared, so init() clears them before each row.
 */
#include "commands/filetypeactionrunner.h"
#include "commands/filetypeactionstore.h"
#include "platform/alert.h"
#include "platform/pathcodec.h"
#include "platform/result.h"
#include "platform/userdefaults.h"
#include "support/scriptedalerts.h"
#include "support/testsupport.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

// The stored list, the lookup the file pane uses and the runner, with real zsh scripts.
class FileTypeActionStoreTest : public QObject
{
    Q_OBJECT

    ScriptedAlerts m_presenter;
    // Refers to the presenter's own list, so m_presenter must stay declared before it.
    QList<AlertRequest> &m_alerts = m_presenter.requests;

    // The initialisers follow the member order of FileTypeAction: id, extension, script. Each call
    // makes a new id, so two actions with the same extension remain distinct.
    static FileTypeAction make(const QString &ext, const QString &script = QStringLiteral("true"))
    {
        return {QUuid::createUuid(), ext, script};
    }
    // Asks for the standard store on each call, so no reference is held while
    // handEditedListIsKeptAsWritten() changes its path.
    static UserDefaults &defaults() { return UserDefaults::standard(); }

private Q_SLOTS:
    // An ignored signal stays ignored across exec, so a script would inherit this unless the
    // runner resets it. The row "default signals" relies on it: yes must die of SIGPIPE, status
    // 128 + 13 = 141, and not see a plain write error.
    void initTestCase() { ::signal(SIGPIPE, SIG_IGN); }
    void init()
    {
        // Alerts and both keys go together. A backup left from an earlier test would otherwise
        // pass for one made by the current test.
        m_alerts.clear();
        defaults().remove(QLatin1String(FileTypeActionStore::actionsKey));
        defaults().remove(QLatin1String(FileTypeActionStore::unreadableBackupKey));
    }

    // A count of 0 and one of -1 are different results: "[]" decodes to an empty list, while
    // damaged data does not decode at all.
    void decodeIsStrict_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("count"); // -1: does not decode
        const QByteArray id = "\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\"";
        QTest::newRow("one") << QByteArray("[{" + id + ",\"ext\":\"zip\",\"script\":\"x\"}]") << 1;
        // An empty extension and an empty script are valid strings. Only a missing key or a wrong
        // type refuses the list.
        QTest::newRow("lower-case id, extra key")
            << QByteArray("[{\"id\":\"6f9619ff-8b86-d011-b42d-00c04fc964ff\",\"ext\":\"\","
                          "\"script\":\"\",\"more\":1}]")
            << 1;
        QTest::newRow("empty array") << QByteArray("[]") << 0;
        QTest::newRow("element without script")
            << QByteArray("[{" + id + ",\"ext\":\"zip\"}]") << -1;
        QTest::newRow("ext not a string")
            << QByteArray("[{" + id + ",\"ext\":1,\"script\":\"x\"}]") << -1;
        QTest::newRow("id not a UUID")
            << QByteArray("[{\"id\":\"nope\",\"ext\":\"zip\",\"script\":\"x\"}]") << -1;
        // QUuid would accept the braces, so the decoder has to refuse this form itself.
        QTest::newRow("id in braces")
            << QByteArray("[{\"id\":\"{6F9619FF-8B86-D011-B42D-00C04FC964FF}\",\"ext\":\"a\","
                          "\"script\":\"x\"}]")
            << -1;
        QTest::newRow("object, not array") << QByteArray("{}") << -1;
        QTest::newRow("not JSON") << QByteArray("[{") << -1;
    }
    void decodeIsStrict()
    {
        QFETCH(QByteArray, stored);
        QFETCH(int, count);
        const auto decoded = FileTypeActionStore::decode(stored);
        QCOMPARE(decoded.has_value(), count >= 0);
        if (decoded)
            QCOMPARE(decoded->size(), count);
        // What does not decode reads as no actions at all.
        defaults().setValue(QLatin1String(FileTypeActionStore::actionsKey), stored);
        // actions() has no way to report a decoding failure, so -1 becomes 0 here: for the caller,
        // a damaged list looks like an empty one.
        QCOMPARE(FileTypeActionStore::actions().size(), qMax(count, 0));
    }

    void storedFormRoundTrips()
    {
        // The upper-case extension and the blanks around the script must survive. Neither is
        // normalised when stored, so ignoring case is left to the lookup.
        const FileTypeAction a = make(QStringLiteral("ZIP"),
                                      QStringLiteral("  unzip -l \"$TX_FILE\"  "));
        FileTypeActionStore::setActions({a, make(QString())});
        const QByteArray stored = *defaults().dataValue(
            QLatin1String(FileTypeActionStore::actionsKey));
        QVERIFY(stored.contains(a.id.toString(QUuid::WithoutBraces).toUpper().toLatin1()));
        const QList<FileTypeAction> back = FileTypeActionStore::actions();
        QCOMPARE(back.size(), 2);
        QCOMPARE(back[0].id, a.id);
        QCOMPARE(back[0].ext, a.ext);
        QCOMPARE(back[0].script, a.script);
        // There was no earlier list to rescue, so a first write stays silent.
        QVERIFY(m_alerts.isEmpty());
    }

    // An empty expected script means that no action was found. That is unambiguous because none of
    // the actions in the test has an empty script.
    void lookupByExtension_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("expectedScript"); // empty: no action
        QTest::newRow("upper-case action, lower-case file") << "archive.zip"
                                                            << "zip action";
        QTest::newRow("mixed case") << "BACKUP.Zip"
                                    << "zip action";
        QTest::newRow("first of two") << "report.PDF"
                                      << "first pdf";
        // Only the part after the last dot counts, here "gz". The action stored for "tar.gz" can
        // therefore not match this file.
        QTest::newRow("last extension only") << "x.tar.gz"
                                             << "";
        // A file without an extension matches the action whose extension is empty.
        QTest::newRow("no extension") << "noext"
                                      << "empty";
        // The leading dot of a hidden file does not start an extension, so this one is treated
        // like "noext". A trailing dot in the next row gives an empty extension as well.
        QTest::newRow("dot file") << ".bashrc"
                                  << "empty";
        QTest::newRow("trailing dot") << "a."
                                      << "empty";
        QTest::newRow("no match") << "photo.jpg"
                                  << "";
    }
    void lookupByExtension()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, expectedScript);
        // "pdf" and "Pdf" are the same once case is ignored, so the order in the list decides and
        // "first pdf" wins.
        FileTypeActionStore::setActions({make(QStringLiteral("ZIP"), QStringLiteral("zip action")),
                                         make(QStringLiteral("pdf"), QStringLiteral("first pdf")),
                                         make(QStringLiteral("Pdf"), QStringLiteral("second pdf")),
                                         make(QStringLiteral("tar.gz"), QStringLiteral("never")),
                                         make(QString(), QStringLiteral("empty")),
                                         make(QStringLiteral(".."), QStringLiteral("dots")),
                                         make(QStringLiteral(" . "), QStringLiteral("blanks"))});
        const auto found = FileTypeActionStore::action(FileTypeActionStore::extensionOf(fileName));
        QCOMPARE(found ? found->script : QString(), expectedScript);
    }

    void unreadableListIsKeptAsideOnce()
    {
        // The JSON is well formed but its element lacks a script, so the list as a whole does not
        // decode.
        const QByteArray damaged =
            "[{\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\"ext\":\"zip\"}]";
        defaults().setValue(QLatin1String(FileTypeActionStore::actionsKey), damaged);
        QVERIFY(FileTypeActionStore::actions().isEmpty());
        QVERIFY(m_alerts.isEmpty()); // reading alone changes and says nothing

        // Replacing the list is the moment at which the old bytes would be lost, so this call
        // makes the copy and shows the alert.
        FileTypeActionStore::setActions({make(QStringLiteral("zip"))});
        QCOMPARE(defaults().dataValue(QLatin1String(FileTypeActionStore::unreadableBackupKey)),
                 std::optional<QByteArray>(damaged));
        QCOMPARE(m_alerts.size(), 1);
        QVERIFY(m_alerts[0].informativeText.contains(
            QLatin1String(FileTypeActionStore::unreadableBackupKey)));

        // The list stored by now is readable. A second write must not raise another alert, nor
        // overwrite the first copy.
        FileTypeActionStore::setActions({});
        QCOMPARE(m_alerts.size(), 1);
        QCOMPARE(defaults().dataValue(QLatin1String(FileTypeActionStore::unreadableBackupKey)),
                 std::optional<QByteArray>(damaged));
    }

    // A list edited by hand into the settings file, without the stored type.
    void handEditedListIsKeptAsWritten()
    {
        const QString original = defaults().fileName();
        // Restores the settings path even when a failed check returns early, so later tests don't
        // work on the temporary file.
        const auto restore = qScopeGuard([&] { UserDefaults::setStandardPath(original); });
        const QString path = TestSupport::root() + QStringLiteral("/hand-edited/defaults.json");
        const QByteArray list = "[{\"ext\": \"zip\", \"script\": \"unzip -l\"}]";
        // The list stands in the file as a bare array and not in the typed form the settings use.
        // It reads as no actions, yet its content has to end up in the copy.
        QVERIFY(TestSupport::writeFile(path, R"({"fileTypeActions": )" + list + "}"));
        UserDefaults::setStandardPath(path);
        QVERIFY(FileTypeActionStore::actions().isEmpty());
        FileTypeActionStore::setActions({make(QStringLiteral("tar"))});
        QCOMPARE(m_alerts.size(), 1);
        const QJsonObject root = QJsonDocument::fromJson(TestSupport::readFile(path)).object();
        // Compares parsed JSON, so the copy may be laid out differently as long as the content is
        // the same.
        QCOMPARE(root.value(QLatin1String(FileTypeActionStore::unreadableBackupKey)),
                 QJsonValue(QJsonDocument::fromJson(list).array()));
        QCOMPARE(FileTypeActionStore::actions().size(), 1);
    }

    // Each row runs a real script and gives the failure text expected from it. "-" stands for no
    // failure, which keeps it apart from a text that is merely short.
    void runnerOutcomes_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("expected"); // "-": nothing shown
        QTest::newRow("success is silent") << "print ok"
                                           << "-";
        // Eight million bytes are far more than a pipe holds, so the script would hang if its
        // output were not drained. The text on the error stream is not shown because the script
        // ends with success.
        QTest::newRow("megabytes of output") << "head -c 8000000 /dev/zero; print -u2 warn"
                                             << "-";
        QTest::newRow("failure with message") << "print -u2 boom; exit 3"
                                              << "Code 3.\nboom\n";
        QTest::newRow("failure without output") << "exit 1"
                                                << "Code 1.\n";
        // The byte 0xff can never occur in UTF-8. The error output is left out altogether and only
        // the line with the code remains.
        QTest::newRow("error output not UTF-8") << "print -n -u2 $'bad \\xff'; exit 2"
                                                << "Code 2.\n";
        // 600 "a" and 400 "é" make 1000 characters, of which the last 400 are kept. Each "é" takes
        // two bytes, so a limit counted in bytes would keep only half of them.
        QTest::newRow("last 400 characters")
            << "repeat 600 print -n -u2 a; repeat 400 print -n -u2 é; exit 4"
            << QStringLiteral("Code 4.\n") + QString(400, QChar(0xE9));
        // Each "e" with its combining accent is two code points but counts as one character. All
        // 400 pairs are kept, 800 QChars in total, and the ten "a" before them are dropped.
        QTest::newRow("combining marks stay whole")
            << "repeat 10 print -n -u2 a; repeat 400 print -n -u2 $'e\\u0301'; exit 5"
            << QStringLiteral("Code 5.\n") + QStringLiteral("e\u0301").repeated(400);
        // In zsh $$ is the process id of the shell, so the script kills itself. It then has no
        // exit code, and the text names the signal instead.
        QTest::newRow("killed by a signal") << "print -u2 dying; kill -KILL $$"
                                            << "Ended by signal 9 (SIGKILL).\ndying\n";
        // This process ignores SIGPIPE (see initTestCase); the script must not inherit that.
        QTest::newRow("default signals")
            << "yes | head -c 1 > /dev/null; (( pipestatus[1] == 128 + 13 ))"
            << "-";
    }
    void runnerOutcomes()
    {
        QFETCH(QString, script);
        QFETCH(QString, expected);
        TestSupport::TemporaryFolder dir;
        const QString file = dir.filePath(QStringLiteral("a.zip"));
        QVERIFY(TestSupport::writeFile(file));
        const auto failure =
            FileTypeActionRunner::execute(script, file, FileTypeActionRunner::environmentFor(file));
        // Folds success into "-", so one comparison serves both kinds of row.
        QCOMPARE(failure.value_or(QStringLiteral("-")), expected);
    }

    void startFailures()
    {
        TestSupport::TemporaryFolder dir;
        const QString file = dir.filePath(QStringLiteral("a.zip"));
        QVERIFY(TestSupport::writeFile(file));
        const auto env = FileTypeActionRunner::environmentFor(file);
        // The last argument replaces the shell that is started. A path that does not exist must
        // give the system's error text and not an exit code.
        QCOMPARE(FileTypeActionRunner::execute(QStringLiteral("true"), file, env,
                                               QByteArray("/nonexistent/zsh")),
                 std::optional<QString>(errnoDescription(ENOENT)));
        // The file's folder went away between the open and the run.
        const QString gone = dir.filePath(QStringLiteral("gone/b.zip"));
        // The shell and script are fine here, but the script is to run in the file's folder, which
        // does not exist, so the start itself fails.
        QCOMPARE(FileTypeActionRunner::execute(QStringLiteral("true"), gone, env),
                 std::optional<QString>(errnoDescription(ENOENT)));
    }

    // The sleeping child keeps the error stream open for 30 seconds after the shell has exited.
    // execute() must therefore finish with the shell and not wait for the end of that stream.
    void backgroundChildDoesNotHoldTheRun()
    {
        TestSupport::TemporaryFolder dir;
        const QString file = dir.filePath(QStringLiteral("a.zip"));
        QElapsedTimer clock;
        clock.start();
        const auto failure =
            FileTypeActionRunner::execute(QStringLiteral("sleep 30 >&2 & print started"), file,
                                          FileTypeActionRunner::environmentFor(file));
        QCOMPARE(failure, std::nullopt);
        // Ten seconds leave room for a slow machine and still lie clearly below the 30 seconds of
        // the child.
        QVERIFY(clock.elapsed() < 10000);
    }

    // Three files opened at once: three processes, each with its own file and folder, also
    // when the folder's name is not UTF-8; a failing one shows the alert with its extension.
    void runsInTheBackgroundWithItsOwnEnvironment()
    {
        TestSupport::TemporaryFolder dir;
        // The byte 0xe9 followed by "-" is not valid UTF-8, so the name survives only if PathCodec
        // carries the byte both ways. "%1" is a placeholder for QString::arg(), which would alter
        // a path used as its format string.
        const QString odd = dir.path() + QLatin1Char('/')
                            + PathCodec::decode(QByteArray("d\xe9-%1"));
        QVERIFY(::mkdir(PathCodec::encode(odd).constData(), 0700) == 0);
        const QStringList files{dir.filePath(QStringLiteral("one.zip")),
                                dir.filePath(QStringLiteral("-two.zip")),
                                odd + QStringLiteral("/three.ZIP")};
        // The output is written to ".tmp" and then renamed, so ".out" appears only once it is
        // complete and can be polled for. ${TX_APP:+app} gives "app" when the variable is set and
        // not empty, which avoids depending on its value.
        const FileTypeAction action =
            make(QStringLiteral("zip"),
                 QStringLiteral(
                     "print -rn -- \"$TX_FILE|$TX_DIR|$PWD|${TX_APP:+app}\" > \"$TX_FILE.tmp\" "
                     "&& mv -- \"$TX_FILE.tmp\" \"$TX_FILE.out\""));
        // All three are started before the first wait, so a run that mixed up files or folders
        // with another would show in the output.
        for (const QString &f : files)
            FileTypeActionStore::run(action, f);
        for (const QString &f : files) {
            const QByteArray out = PathCodec::encode(f + QStringLiteral(".out"));
            // Waits by running the event loop and stops as soon as the file exists; the 20 seconds
            // are only an upper limit.
            QTRY_VERIFY_WITH_TIMEOUT(::access(out.constData(), F_OK) == 0, 20000);
            const QByteArray folder = PathCodec::encode(f.left(f.lastIndexOf(QLatin1Char('/'))));
            // Read by bytes: the path may not be UTF-8.
            FILE *stream = ::fopen(out.constData(), "r");
            QVERIFY(stream);
            char buffer[4096];
            const size_t n = ::fread(buffer, 1, sizeof buffer, stream);
            ::fclose(stream);
            // TX_DIR and the working directory must both be the file's folder, hence the folder
            // appears twice. The comparison is on bytes, which keeps the name that is not UTF-8
            // exact.
            QCOMPARE(QByteArray(buffer, qsizetype(n)),
                     PathCodec::encode(f) + '|' + folder + '|' + folder + "|app");
        }
        QVERIFY(m_alerts.isEmpty());

        FileTypeActionStore::run(make(QStringLiteral("zip"),
                                      QStringLiteral("print -u2 boom; exit 3")),
                                 files.first());
        // run() has already returned when the script fails, so the alert has to be waited for. Its
        // text is the same as execute() gives for this script in runnerOutcomes().
        QTRY_COMPARE_WITH_TIMEOUT(m_alerts.size(), 1, 20000);
        QCOMPARE(m_alerts[0].style, AlertRequest::Style::warning);
        QCOMPARE(m_alerts[0].message, QStringLiteral("The action for .zip failed"));
        QCOMPARE(m_alerts[0].informativeText, QStringLiteral("Code 3.\nboom\n"));
    }
};

// As the class with Q_OBJECT sits in a .cpp file, its moc output must be included after the
// definition.
TX_TEST_MAIN_GUI(FileTypeActionStoreTest)
#include "tst_filetypeactionstore.moc"
