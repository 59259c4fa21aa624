/*
 * Drives shell scripts through the command runner and the two stores above it, then checks the
 * exit status, the alerts, the environment the script saw and what stays running afterwards. Tests
 * that call the runner directly get an outcome back at once, while those that go through a store
 * wait for files or alerts to appear. Alerts land in a scripted presenter whose list is emptied
 * before each test. Two tests start this same program again as a child process: an environment
 * variable tells the copy to take the child branch, and the parent judges its exit code, its
 * output and the files it left.
 */
#include "commands/commandasker.h"
#include "commands/commandprompt.h"
#include "commands/commandrunner.h"
#include "commands/commandstore.h"
#include "commands/filetypeactionstore.h"
#include "commandstestsupport.h"
#include "platform/alert.h"
#include "platform/pathcodec.h"
#include "support/scriptedalerts.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <cstdio>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

CommandRunner::Request request(const QString &script, const QString &dir = QDir::tempPath())
{
    CommandRunner::Request r;
    r.name = QStringLiteral("Cmd");
    r.script = script;
    r.directory = dir;
    r.otherDirectory = dir;
    return r;
}

// Runs the request with its standard output going to a file, and gives what it wrote.
QByteArray outputOf(CommandRunner::Request r)
{
    // The folder lives until the function returns, so the file must be read before then. The
    // redirection is a line of its own ahead of the script, and the path is filled in before the
    // two are joined, so a "%1" inside the script is left alone.
    TestSupport::TemporaryFolder dir;
    const QString file = dir.filePath(QStringLiteral("out"));
    r.script = QStringLiteral("exec > '%1'\n").arg(file) + r.script;
    CommandRunner::execute(r);
    return TestSupport::readFile(file);
}

// The variables the script saw, each NAME=value on its own NUL-terminated record.
QMap<QString, QByteArray> variables(const CommandRunner::Request &r)
{
    QMap<QString, QByteArray> map;
    // NUL cannot occur in an environment value, so a value with line breaks, such as a list of
    // files, stays in one record. The NUL after the last record leaves an empty piece, which has
    // no "=" and is skipped.
    for (const QByteArray &record : outputOf(r).split('\0')) {
        // Only the first "=" separates: "A=b=c" gives A with the value "b=c".
        const qsizetype eq = record.indexOf('=');
        if (eq > 0)
            map.insert(QString::fromUtf8(record.left(eq)), record.mid(eq + 1));
    }
    return map;
}

// Being set at all selects the child branch in one test; in the other its value is also the folder
// the copy works in.
const char *const childModeVariable = "TX_RUNNER_TEST_CHILD";

// Reads one process id per line. The line break after the last id yields an empty piece, which
// must not be counted as a process 0.
QList<qint64> pidsIn(const QString &file)
{
    QList<qint64> pids;
    for (const QByteArray &line : TestSupport::readFile(file).split('\n')) {
        if (!line.trimmed().isEmpty())
            pids.append(line.trimmed().toLongLong());
    }
    return pids;
}

// A process that is still there and not a zombie waiting for its parent.
bool alive(qint64 pid)
{
    const QByteArray stat = TestSupport::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    // The process name stands in parentheses and may itself hold spaces or ")", so the last ")" is
    // the one to look for. In "123 (zsh) S 1" it is at index 8 and the state letter at 10. Text
    // without a ")" counts as not alive.
    const qsizetype paren = stat.lastIndexOf(')');
    return paren > 0 && stat.mid(paren + 2, 1) != "Z";
}

qint64 virtualSize()
{
    for (const QByteArray &line :
         TestSupport::readFile(QStringLiteral("/proc/self/status")).split('\n')) {
        // The kernel gives this figure in kB: "VmSize: 123456 kB" becomes 123456 * 1024 =
        // 126418944 bytes. With no such line the result is 0.
        if (line.startsWith("VmSize:"))
            return line.mid(7).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return 0;
}

struct ChildRun {
    // Stays -1 when the copy did not finish in time or did not exit normally, so a comparison with
    // 0 fails in both cases.
    int status = -1;
    QByteArray output;
};

// Runs one function of this test in a new process (behind the given command words, under a
// time limit), with childModeVariable set to value.
ChildRun runThisTestInACopy(const QString &function, const QStringList &prefix,
                            const QString &value = QStringLiteral("1"))
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childModeVariable), value);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The prefix goes between the time limit and the program, as in "timeout -s KILL 200 prlimit
    // --as=N program function". The 200 seconds are shorter than the wait of 240 below, so a copy
    // that hangs is normally ended by timeout before this process gives up.
    process.start(QStringLiteral("timeout"),
                  QStringList{QStringLiteral("-s"), QStringLiteral("KILL"), QStringLiteral("200")}
                      + prefix + QStringList{QCoreApplication::applicationFilePath(), function});
    ChildRun run;
    if (!process.waitForFinished(240000))
        return run;
    run.output = process.readAll();
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

} // namespace

// Each slot is run by Qt Test on its own, after init(), and those with a matching _data slot run
// once per row. The slots must not depend on one another's settings or alerts.
class CommandRunnerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test function and every data row. The translation language has to be
    // removed because environmentOfARun() stores one, which would otherwise win over the default
    // in later runs.
    void init()
    {
        clearCommandSettings();
        useLanguage(false);
        UserDefaults::standard().remove(QStringLiteral("aiTranslateLanguage"));
        m_alerts.clear();
    }

    void statusAndAlerts_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("status"); // the exit status, or minus the ending signal
        QTest::addColumn<QString>("alertText"); // "-" when no alert
        // A thousand characters, as the stderr row below writes them. The last 400 are all "b", so
        // a single "a" in the message would mean that the wrong part was kept.
        const QString tail400 = QString(600, QLatin1Char('a')) + QString(400, QLatin1Char('b'));
        QTest::newRow("quiet success") << "echo lots of output" << 0 << "-";
        // The marker sits in a shell comment: the shell ignores it, and the runner takes it from
        // the script's text. The line break after "hi" is not part of the alert.
        QTest::newRow("notify") << "echo hi # TX_NOTIFY" << 0 << "hi";
        QTest::newRow("notify blank output") << "echo '   ' # TX_NOTIFY" << 0 << "-";
        // The two bytes of "é" arrive 0.3 seconds apart, so decoding each piece of output by
        // itself would spoil the character.
        QTest::newRow("notify character split across writes")
            << "printf '\\xc3'; sleep 0.3; printf '\\xa9 x' # TX_NOTIFY" << 0 << "é x";
        // Neither byte can occur in UTF-8, so nothing is left to show and no alert is expected.
        QTest::newRow("notify invalid UTF-8") << "printf '\\xff\\xfe' # TX_NOTIFY" << 0 << "-";
        // The format is reused for each of the 5000 arguments and prints none of them, giving 5000
        // times "é", or 10000 bytes. The limit counts characters: 2000 of them remain, which is
        // 4000 bytes.
        QTest::newRow("notify cut at 2000")
            << "printf 'é%.0s' {1..5000} # TX_NOTIFY" << 0 << QString(2000, QChar(0xE9));
        QTest::newRow("exit 3") << "exit 3" << 3 << "Exited with code 3.\n";
        QTest::newRow("stderr kept with its line break")
            << "echo oops >&2; echo not shown; exit 1" << 1 << "Exited with code 1.\noops\n";
        QTest::newRow("stderr tail 400")
            << "printf 'a%.0s' {1..600} >&2; printf 'b%.0s' {1..400} >&2; exit 2" << 2
            << "Exited with code 2.\n" + tail400.right(400);
        // The shell kills itself, so there is no exit code. What it wrote to standard error before
        // that must still reach the message.
        QTest::newRow("killed by a signal")
            << "print -u2 dying; kill -KILL $$" << -9 << "Ended by signal 9 (SIGKILL).\ndying\n";
        QTest::newRow("notify ignored on failure")
            << "echo out; exit 4 # TX_NOTIFY" << 4 << "Exited with code 4.\n";
    }
    void statusAndAlerts()
    {
        QFETCH(QString, script);
        QFETCH(int, status);
        QFETCH(QString, alertText);
        const CommandRunner::Request r = request(script);
        const CommandRunner::Outcome outcome = CommandRunner::execute(r);
        QVERIFY(outcome.startError.isEmpty());
        // One number holds both kinds of ending: "exit 3" gives 3 and SIGKILL gives -9. Exit codes
        // are not negative, so the two cannot be mixed up.
        QCOMPARE(outcome.end.signal ? -outcome.end.signal : outcome.end.exitCode, status);
        const std::optional<AlertRequest> alert = CommandRunner::alertFor(r, outcome);
        QCOMPARE(alert.has_value(), alertText != QLatin1String("-"));
        if (alert) {
            QCOMPARE(alert->informativeText, alertText);
            // A status other than 0, of either sign, gives the failure title; an alert after
            // success carries the plain name of the command.
            QCOMPARE(alert->message,
                     status ? QStringLiteral("Command “Cmd” failed") : QStringLiteral("Cmd"));
        }
    }

    void missingFolderFailsToStart()
    {
        // The script itself would succeed, so the folder is the only reason for the failure. The
        // alert must name that folder and must not speak of an exit code, since no script ran.
        const CommandRunner::Request r = request(QStringLiteral("true"),
                                                 QDir::tempPath() + "/tx-gone-folder");
        const CommandRunner::Outcome outcome = CommandRunner::execute(r);
        QVERIFY(!outcome.startError.isEmpty());
        const std::optional<AlertRequest> alert = CommandRunner::alertFor(r, outcome);
        QVERIFY(alert);
        QVERIFY(alert->informativeText.contains(QStringLiteral("tx-gone-folder")));
        QVERIFY(!alert->informativeText.contains(QStringLiteral("Exited with code")));
    }

    // The run ends with the script, not with a background child holding its output open;
    // large outputs on both streams do not stall it; standard input is empty.
    void endsWithTheScriptItself()
    {
        // Both sleeps inherit the streams and hold them for 20 seconds, so a runner waiting for
        // end of file would be kept that long after the script is done.
        CommandRunner::Outcome outcome = CommandRunner::execute(
            request(QStringLiteral("sleep 20 & sleep 20 >&2 & echo started # TX_NOTIFY")));
        QCOMPARE(outcome.shownOutput, QStringLiteral("started"));

        // Both amounts are far more than a pipe holds, so the script can go on only while each
        // stream is being read. "cat" returns at once because its input is empty; with an open
        // input it would wait forever.
        outcome = CommandRunner::execute(request(QStringLiteral(
            "head -c 6000000 /dev/zero; head -c 5000000 /dev/zero >&2; cat; print -u2 end")));
        QCOMPARE(outcome.end.exitCode, 0);
        QCOMPARE(outcome.errorTail.right(4), QStringLiteral("end\n"));
    }

    void environmentOfARun()
    {
        TestSupport::TemporaryFolder dir;
        const QString active = dir.path() + QStringLiteral("/act ive");
        const QString other = dir.path() + QStringLiteral("/other");
        QDir().mkpath(active);
        QDir().mkpath(other);
        // The byte E9 followed by a space is not valid UTF-8. It has to survive the way into a
        // QString and back out to the script, which the byte comparisons below check.
        const QString odd = active + QStringLiteral("/")
                            + PathCodec::decode(QByteArray("caf\xe9 -x"));
        const int fd = ::open(PathCodec::encode(odd).constData(), O_CREAT | O_WRONLY, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
        // "${(P)v}" is zsh for the value of the variable whose name is in v. Only variables that
        // are set get printed, so a missing key in the map means unset, which differs from set and
        // empty. ARG1 appears only if the first argument names an existing file. The folder is
        // passed with a slash at its end, and the script is expected to see it without one.
        CommandRunner::Request r = request(
            QStringLiteral("for v in TX_DIR TX_OTHER_DIR TX_FILES TX_APP TX_TRANSLATE_LANG TX_ASK "
                           "TX_PROMPT LC_ALL LC_CTYPE; do [[ -v $v ]] && printf '%s=%s\\0' $v "
                           "\"${(P)v}\"; done; printf 'PWD=%s\\0' \"$PWD\"; printf 'HELPER=%s\\0' "
                           "\"$(command -v pbcopy)\"; [[ -e $1 ]] && printf 'ARG1=%s\\0' \"$1\""),
            active + QStringLiteral("/"));
        r.otherDirectory = other;
        r.files = {odd, active + QStringLiteral("/b")};
        r.ask = QStringLiteral("  spaced  ");
        // Gives this process a locale without UTF-8, to show that the run gets C.UTF-8 all the
        // same. It is unset right after the run so that later ones do not inherit it.
        qputenv("LC_ALL", "C");
        QMap<QString, QByteArray> v = variables(r);
        qunsetenv("LC_ALL");
        QCOMPARE(v.value("TX_DIR"), PathCodec::encode(active));
        QCOMPARE(v.value("PWD"), PathCodec::encode(active));
        QCOMPARE(v.value("TX_OTHER_DIR"), PathCodec::encode(other));
        QCOMPARE(v.value("TX_FILES"),
                 PathCodec::encode(odd) + "\n" + PathCodec::encode(active + "/b"));
        QCOMPARE(v.value("ARG1"), PathCodec::encode(odd));
        QCOMPARE(v.value("TX_ASK"), QByteArray("  spaced  "));
        QVERIFY(!v.contains("TX_PROMPT"));
        QCOMPARE(v.value("TX_TRANSLATE_LANG"), QByteArray("Spanish"));
        QCOMPARE(v.value("LC_ALL"), QByteArray("C.UTF-8"));
        // The shell looks the name up on its PATH, so the helper folder must come before any other
        // folder that has a pbcopy.
        QCOMPARE(v.value("HELPER"), PathCodec::encode(CommandRunner::helperFolder() + "/pbcopy"));
        char self[4096];
        // readlink() does not end the text with a NUL, so the length it returns has to be used.
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self);
        QCOMPARE(v.value("TX_APP"), QByteArray(self, int(n)));

        // Nothing selected: TX_FILES set and empty. The stored language wins.
        useLanguage(true);
        r.files.clear();
        r.ask.reset();
        // The root is the one folder whose final slash must stay: dropping it would leave an empty
        // path.
        r.directory = QStringLiteral("/");
        v = variables(r);
        QVERIFY(v.contains("TX_FILES"));
        QCOMPARE(v.value("TX_FILES"), QByteArray());
        QCOMPARE(v.value("TX_DIR"), QByteArray("/"));
        QCOMPARE(v.value("TX_TRANSLATE_LANG"), QByteArray("inglés"));
        UserDefaults::standard().setValue(QStringLiteral("aiTranslateLanguage"),
                                          QStringLiteral("alemán"));
        v = variables(r);
        QCOMPARE(v.value("TX_TRANSLATE_LANG"), QByteArray("alemán"));
    }

    void awkwardNamesReachTheScriptIntact()
    {
        TestSupport::TemporaryFolder dir;
        // Each name would be damaged by some careless step: splitting at blanks, pasting into
        // quotes, expanding "$", filling in "%1" or interpreting a backslash.
        const QStringList names{"with space", "quote\"d", "it's",        "-leading dash",
                                "$HOME",      "%1",       "back\\slash", "tab\there"};
        QStringList paths;
        for (const QString &n : names) {
            paths.append(dir.path() + QLatin1Char('/') + n);
            QVERIFY(TestSupport::writeFile(paths.last()));
        }
        // The exit code tells which way failed: 9 for a path passed as an argument, 8 for a line
        // of TX_FILES. "IFS=" and "-r" keep "read" from trimming blanks or taking backslashes as
        // escapes.
        CommandRunner::Request r =
            request(QStringLiteral(
                        "for f in \"$@\"; do [[ -f $f ]] || exit 9; done; print -rl -- \"$@\"; "
                        "while IFS= read -r f; do [[ -f $f ]] || exit 8; done <<< \"$TX_FILES\""),
                    dir.path());
        r.files = paths;
        // outputOf() drops the outcome, so the script is run a second time below for its exit
        // code.
        QCOMPARE(QString::fromUtf8(outputOf(r)), paths.join('\n') + '\n');
        QCOMPARE(CommandRunner::execute(r).end.exitCode, 0);
    }

    // TX_FILES holds one path per line, so a path with a line break would be read as two. One such
    // name refuses the whole run, even though the other path is fine.
    void lineBreakInANameRefusesTheRun()
    {
        TestSupport::TemporaryFolder dir;
        const QString marker = dir.path() + QStringLiteral("/ran");
        CustomCommand c;
        c.name = QStringLiteral("Touch");
        c.script = QStringLiteral("touch ") + marker;
        CommandStore::run(c, QUrl::fromLocalFile(dir.path()), QUrl::fromLocalFile(dir.path()),
                          {dir.path() + QStringLiteral("/a"),
                           dir.path() + QStringLiteral("/two\nlines")});
        QCOMPARE(m_alerts.size(), 1);
        QCOMPARE(m_alerts[0].message, QStringLiteral("Command “Touch” was not run"));
        QVERIFY(m_alerts[0].informativeText.contains(QStringLiteral("line break")));
        // That something did not happen shows only after a wrongly started script has had time to
        // make the marker.
        QTest::qWait(300);
        QVERIFY(!QFile::exists(marker));
    }

    void questionsBeforeTheRun()
    {
        TestSupport::TemporaryFolder dir;
        const QString out = dir.path() + QStringLiteral("/out");
        CustomCommand c;
        c.name = QStringLiteral("Both");
        // The variable "a" holds the name of the variable to print, so this text does not contain
        // TX_ASK and only the secret question is due. With "a" unset, the part before the bar is
        // empty.
        c.script = QStringLiteral("print -rn -- \"${(P)a}|$TX_PROMPT\" > ") + out;
        // Notes each question and gives the next answer.
        struct ScriptedAsker : CommandAsker {
            QStringList asked;
            QList<std::optional<QString>> answers;
            std::optional<QString> ask(const QString &name, bool secret) override
            {
                asked.append(name + (secret ? ":secret" : ":plain"));
                // Running out of answers counts as cancelling, so an unexpected question cannot
                // block the test; it shows up in the list of questions.
                return answers.isEmpty() ? std::nullopt : answers.takeFirst();
            }
        } asker;
        QStringList &asked = asker.asked;
        QList<std::optional<QString>> &answers = asker.answers;
        const QUrl folder = QUrl::fromLocalFile(dir.path());

        // Only TX_PROMPT in the text: one secret question.
        answers = {QStringLiteral("pw")};
        CommandStore::run(c, folder, folder, {}, asker);
        QCOMPARE(asked, QStringList{"Both:secret"});
        // The shell makes the file before it writes to it: wait for the words.
        QTRY_COMPARE(TestSupport::readFile(out), QByteArray("|pw"));
        // Without this, the last wait could be looking at the file from the first run.
        QFile::remove(out);

        // Both markers: the plain question first; cancelling it asks nothing more.
        c.script.prepend(QStringLiteral("a=TX_ASK; "));
        asked.clear();
        answers = {std::nullopt};
        CommandStore::run(c, folder, folder, {}, asker);
        QCOMPARE(asked, QStringList{"Both:plain"});
        asked.clear();
        // Cancelling the second question also gives up the run, although the first one was
        // answered.
        answers = {QStringLiteral(" v "), std::nullopt};
        CommandStore::run(c, folder, folder, {}, asker);
        QCOMPARE(asked, (QStringList{"Both:plain", "Both:secret"}));
        // The blanks around "v" must arrive in the script as they were typed.
        answers = {QStringLiteral(" v "), QStringLiteral("s")};
        CommandStore::run(c, folder, folder, {}, asker);
        QTRY_COMPARE(TestSupport::readFile(out), QByteArray(" v |s"));
        QVERIFY(m_alerts.isEmpty());
    }

    // The real dialog: hidden input for a secret, Cancel and an empty field give nothing.
    void promptDialog()
    {
        auto answer = [](const QString &text, bool accept, bool *hidden) {
            // ask() does not return until the dialog closes, so the typing is queued beforehand
            // and runs inside the dialog's own event loop. This is why answer() has to be called
            // before ask().
            QTimer::singleShot(0, [=] {
                auto *dialog = qobject_cast<CommandPrompt *>(QApplication::activeModalWidget());
                QVERIFY(dialog);
                *hidden = dialog->field()->echoMode() == QLineEdit::Password;
                QCOMPARE(dialog->windowTitle(), QStringLiteral("Zip it"));
                QTest::keyClicks(dialog->field(), text);
                if (accept)
                    QTest::keyClick(dialog->field(), Qt::Key_Return);
                else
                    QTest::keyClick(dialog->field(), Qt::Key_Escape);
            });
        };
        bool hidden = false;
        answer(QStringLiteral(" se cret"), true, &hidden);
        QCOMPARE(CommandPrompt::ask(QStringLiteral("Zip it"), true),
                 std::optional<QString>(" se cret"));
        QVERIFY(hidden);
        // The flag is still true from the secret question, so finding it false afterwards proves
        // that the plain dialog was looked at.
        answer(QStringLiteral("x"), false, &hidden);
        QCOMPARE(CommandPrompt::ask(QStringLiteral("Zip it"), false), std::nullopt);
        QVERIFY(!hidden);
        // Return on an empty field gives the same result as Escape, so the caller cannot get an
        // empty answer.
        answer(QString(), true, &hidden);
        QCOMPARE(CommandPrompt::ask(QStringLiteral("Zip it"), false), std::nullopt);
    }

    void failureAlertReachesTheUser()
    {
        CustomCommand c;
        c.name = QStringLiteral("Broken");
        c.script = QStringLiteral("echo bad >&2; exit 5");
        const QUrl folder = QUrl::fromLocalFile(QDir::tempPath());
        CommandStore::run(c, folder, folder, {});
        // The alert comes after the script has ended, so this waits with the event loop running
        // instead of checking once.
        QTRY_COMPARE(m_alerts.size(), 1);
        QCOMPARE(m_alerts[0].message, QStringLiteral("Command “Broken” failed"));
        QCOMPARE(m_alerts[0].informativeText, QStringLiteral("Exited with code 5.\nbad\n"));
    }

    // Gigabytes on both streams under an address-space limit well below them: only what a
    // message shows is kept. The run happens in a copy of this test under prlimit.
    void boundedUnderAMemoryLimit()
    {
        // The copy started further down comes in here and returns before the part that starts a
        // copy, so it does not start another.
        if (qEnvironmentVariableIsSet(childModeVariable)) {
            CommandRunner::Outcome outcome = CommandRunner::execute(request(
                QStringLiteral("head -c 1000000000 /dev/zero; head -c 1000000000 /dev/zero >&2; "
                               "print -u2 end; exit 3 # TX_NOTIFY")));
            QCOMPARE(outcome.end.exitCode, 3);
            // A billion NUL characters and then "end" with its line break: 396 NULs and those 4
            // characters are what remains.
            QCOMPARE(outcome.errorTail.size(), 400);
            QVERIFY(outcome.errorTail.endsWith(QStringLiteral("end\n")));
            // NUL characters are not blank here: they count as output and fill the whole limit of
            // 2000.
            outcome = CommandRunner::execute(
                request(QStringLiteral("head -c 1000000000 /dev/zero # TX_NOTIFY")));
            QCOMPARE(outcome.shownOutput->size(), 2000);
            return;
        }
        if (!TestSupport::addressSpaceLimitsApply)
            QSKIP("no address-space limit under AddressSanitizer");
        // Room for this program as it stands and a little more; the streams alone are 3 GB.
        const qint64 limit = virtualSize() + 600LL * 1024 * 1024;
        const ChildRun run = runThisTestInACopy(QStringLiteral("boundedUnderAMemoryLimit"),
                                                {QStringLiteral("prlimit"),
                                                 QStringLiteral("--as=%1").arg(limit)});
        QVERIFY2(run.status == 0, run.output.constData());
    }

    // A run that ends with 0 and asks for no output shows nothing at all, whatever it
    // printed and wherever its result went.
    void successShowsNothing()
    {
        TestSupport::TemporaryFolder dir;
        const QUrl folder = QUrl::fromLocalFile(dir.path());
        CustomCommand c;
        c.name = QStringLiteral("Copy names");
        // The file is made by the last command, under a relative name, so it appears in the run's
        // folder only when all the rest is done.
        c.script = QStringLiteral("echo lots; echo more >&2; print -r -- x | pbcopy; touch done");
        CommandStore::run(c, folder, folder, {});
        QTRY_VERIFY(QFile::exists(dir.filePath(QStringLiteral("done"))));
        // The run's end reaches the main thread after the file: give it the time.
        QTest::qWait(300);
        QVERIFY(m_alerts.isEmpty());
        for (QWidget *w : QApplication::topLevelWidgets())
            QVERIFY2(!w->isVisible(), qPrintable(w->metaObject()->className()));
    }

    // A child the script leaves running (an editor opened through "open", a job sent off
    // with "&") keeps both streams and writes to them after the script has ended, more
    // than a pipe holds: each write succeeds and the child gets to the end of its work.
    void backgroundChildOutlivesTheScript_data()
    {
        QTest::addColumn<bool>("fileTypeAction");
        QTest::newRow("command") << false;
        QTest::newRow("file-type action") << true;
    }
    void backgroundChildOutlivesTheScript()
    {
        QFETCH(bool, fileTypeAction);
        TestSupport::TemporaryFolder dir;
        // The pause lets the script end first. Each "$?" records whether the write before it
        // succeeded, so "0 0 0 0" stands for four good writes. Were the reading ends closed, a
        // write would fail or end the child by a signal, and the marker would be different or
        // missing. 300000 bytes are more than a pipe's usual 64 KiB, so someone must also go on
        // reading.
        const QString script = QStringLiteral(
                                   "(sleep 0.5; print out; a=$?; print -u2 err; b=$?; "
                                   "head -c 300000 /dev/zero; c=$?; head -c 300000 /dev/zero >&2; "
                                   "print \"$a $b $c $?\" > '%1') &")
                                   .arg(dir.filePath(QStringLiteral("marker")));
        const QString file = dir.filePath(QStringLiteral("a.txt"));
        if (fileTypeAction) {
            FileTypeActionStore::run({QUuid::createUuid(), QStringLiteral("txt"), script}, file);
        } else {
            CustomCommand c;
            c.name = QStringLiteral("Open and leave");
            c.script = script;
            const QUrl folder = QUrl::fromLocalFile(dir.path());
            CommandStore::run(c, folder, folder, {file});
        }
        QTRY_COMPARE(TestSupport::readFile(dir.filePath(QStringLiteral("marker"))),
                     QByteArray("0 0 0 0\n"));
        QVERIFY(m_alerts.isEmpty());
    }

    // Nothing stops a running script: one that never ends is still running, and still
    // writing, after the application has quit through its event loop. The application is
    // a copy of this test; this test then ends the script.
    void scriptsRunOnAfterQuit_data()
    {
        QTest::addColumn<bool>("fileTypeAction");
        QTest::newRow("command") << false;
        QTest::newRow("file-type action") << true;
    }
    void scriptsRunOnAfterQuit()
    {
        QFETCH(bool, fileTypeAction);
        // Set to the folder in the copy and empty in the parent, which decides who takes which
        // branch.
        const QString folder = QString::fromLocal8Bit(qgetenv(childModeVariable));
        if (!folder.isEmpty()) {
            // The first line of "pids" is the shell and the second its sleeping child. "beat" gets
            // the time in nanoseconds, so its content differs on every round. The "%s%N" is for
            // date: arg() replaces only numbered markers.
            const QString script = QStringLiteral(
                                       "cd '%1'; print $$ > pids; sleep 1000 & print $! >> pids; "
                                       "while :; do print out; print -u2 err; date +%s%N > beat; "
                                       "sleep 0.05; done")
                                       .arg(folder);
            if (fileTypeAction) {
                FileTypeActionStore::run({QUuid::createUuid(), QStringLiteral("txt"), script},
                                         folder + QStringLiteral("/a.txt"));
            } else {
                CustomCommand c;
                c.name = QStringLiteral("Forever");
                c.script = script;
                const QUrl url = QUrl::fromLocalFile(folder);
                CommandStore::run(c, url, url, {});
            }
            // Quitting before both ids are written could leave the parent without a process to
            // look for or to end.
            QTRY_COMPARE(pidsIn(folder + QStringLiteral("/pids")).size(), 2);
            // Queued so that it takes effect once exec() is running; a quit asked for before the
            // loop starts would be lost.
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            qApp->exec();
            QElapsedTimer clock;
            clock.start();
            // This clock counts from a point shared by all processes on the machine, so the parent
            // can subtract this number from its own reading.
            std::printf("quit %lld\n", clock.msecsSinceReference());
            std::fflush(stdout);
            return;
        }
        TestSupport::TemporaryFolder dir;
        // The row's name is added, as in "scriptsRunOnAfterQuit:command", so the copy runs just
        // the row the parent is in.
        const ChildRun run = runThisTestInACopy(QStringLiteral("scriptsRunOnAfterQuit:")
                                                    + QString::fromLatin1(QTest::currentDataTag()),
                                                {}, dir.path());
        // Taken as soon as the copy is gone. msecsSinceReference() gives the moment of start(), so
        // later calls still return this time.
        QElapsedTimer now;
        now.start();
        const QList<qint64> started = pidsIn(dir.filePath(QStringLiteral("pids")));
        QCOMPARE(started.size(), 2);
        // Runs on every way out from here, including a failed check, since the script would
        // otherwise loop forever. The negative id addresses the whole process group led by the
        // shell, which takes the sleeping child along. It comes after the size check because it
        // needs the first id.
        auto endScript = qScopeGuard([&] {
            ::kill(-pid_t(started[0]), SIGKILL);
            for (qint64 pid : started)
                QTRY_VERIFY(!alive(pid));
        });
        QVERIFY2(run.status == 0, run.output.constData());
        const qsizetype quit = run.output.indexOf("quit ");
        QVERIFY2(quit >= 0, run.output.constData());
        // The program ended promptly: it did not wait for the script.
        const qint64 quitAt = run.output.mid(quit + 5).split('\n').first().toLongLong();
        QVERIFY2(now.msecsSinceReference() - quitAt < 2000,
                 qPrintable(QString::number(now.msecsSinceReference() - quitAt)));
        for (qint64 pid : started)
            QVERIFY(alive(pid));
        // Its output is still read: the loop goes on writing to both streams.
        const QString beat = dir.filePath(QStringLiteral("beat"));
        // Three changes in a row show that the loop keeps turning; a single one could be a last
        // write already under way.
        for (int i = 0; i < 3; ++i) {
            const QByteArray before = TestSupport::readFile(beat);
            QTRY_VERIFY(TestSupport::readFile(beat) != before);
        }
        for (qint64 pid : started)
            QVERIFY(alive(pid));
    }

private:
    ScriptedAlerts m_presenter;
    // Refers to the presenter's own list, so clearing it in init() empties what the presenter has
    // collected. Members are set up in the order they are declared, so it has to follow
    // m_presenter.
    QList<AlertRequest> &m_alerts = m_presenter.requests;
};

// The generated moc code is included after this because the class with Q_OBJECT is declared in a
// source file, not in a header.
TX_TEST_MAIN(CommandRunnerTest)
#include "tst_commandrunner.moc"
