#include "platform/pathcodec.h"
#include "platform/platformtext.h"
#include "platform/processend.h"
#include "platform/userdefaults.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// Keeps what a store tells, as "message|details".
class RecordingHost : public UserDefaultsHost
{
public:
    explicit RecordingHost(QStringList &told) : m_told(told) {}
    void tell(const Problem &problem) override
    {
        m_told << problem.message + QLatin1Char('|') + problem.details;
    }

private:
    QStringList &m_told;
};

std::unique_ptr<UserDefaultsHost> recorder(QStringList &told)
{
    return std::make_unique<RecordingHost>(told);
}

// Runs work on a thread of its own and waits for it a bounded time: a read that blocks
// fails the case instead of hanging the test (the stuck thread is left behind).
bool finishesWithin(int ms, std::function<void()> work)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread([work = std::move(work), done] {
        work();
        *done = true;
    }).detach();
    QDeadlineTimer deadline(ms);
    while (!*done && !deadline.hasExpired())
        QThread::msleep(5);
    return *done;
}

// A listening UNIX socket bound at name, as a program might leave one: open() refuses it
// with ENXIO. The descriptor stays open for the rest of the test run.
bool bindSocket(const QByteArray &name)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd < 0 || size_t(name.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    return ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
           && ::listen(fd, 1) == 0;
}

QString asideOf(const QString &path, int n = 1)
{
    const QString base = path + QStringLiteral(".damaged-")
                         + QDate::currentDate().toString(Qt::ISODate);
    return n == 1 ? base : base + QLatin1Char('-') + QString::number(n);
}

// A process of ours that makes one change to the settings at path, says "set", and ends
// when its standard input closes (the store's end then writes what still waits), run
// under wrapper (strace) when one is given.
struct Changer {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();

    bool start(const QString &path, const QString &key, const QStringList &wrapper = {})
    {
        QStringList command = wrapper;
        command << QCoreApplication::applicationFilePath() << QStringLiteral("--change") << path
                << key;
        // The leak check of a sanitizer build cannot run under ptrace.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString sanitizer = environment.value(QStringLiteral("ASAN_OPTIONS"));
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           (sanitizer.isEmpty() ? QString() : sanitizer + QLatin1Char(':'))
                               + QStringLiteral("detect_leaks=0"));
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(command.takeFirst(), command);
        TX_CHECK(process->waitForStarted(10000));
        return true;
    }
    bool waitForSet()
    {
        while (!process->canReadLine())
            TX_CHECK(process->waitForReadyRead(10000));
        TX_COMPARE(process->readLine(), QByteArray("set\n"));
        return true;
    }
    bool end()
    {
        process->closeWriteChannel();
        TX_CHECK(process->waitForFinished(15000));
        TX_COMPARE(process->exitStatus(), QProcess::NormalExit);
        TX_COMPARE(process->exitCode(), 0);
        return true;
    }
};

int runChanger(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    {
        UserDefaults store(QString::fromLocal8Bit(argv[2]));
        if (!store.setValue(QString::fromLocal8Bit(argv[3]), true))
            return 2;
        std::printf("set\n");
        std::fflush(stdout);
        char line[16];
        while (std::fgets(line, sizeof line, stdin)) {
        }
    }
    return 0;
}

// Holds the lock beside the settings file at path, as a process of ours slow in the
// middle of its change would, until it goes.
struct LockHolder {
    QProcess process;

    bool start(const QString &path)
    {
        process.start(QStringLiteral("flock"),
                      {path + QStringLiteral(".lock"), QStringLiteral("sh"), QStringLiteral("-c"),
                       QStringLiteral("echo held; exec sleep 60")});
        TX_CHECK(process.waitForReadyRead(5000));
        TX_COMPARE(process.readLine(), QByteArray("held\n"));
        return true;
    }
    ~LockHolder()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.kill();
        process.waitForFinished();
    }
};

class UserDefaultsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void typesSurviveAReload()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        {
            UserDefaults d(path);
            d.setValue(QStringLiteral("b"), true);
            d.setValue(QStringLiteral("i"), qint64(7));
            d.setValue(QStringLiteral("s"), QStringLiteral("07"));
            d.setValue(QStringLiteral("empty"), QStringList{});
            d.setValue(QStringLiteral("list"),
                       QStringList{QStringLiteral("a"), QStringLiteral("b")});
            d.setValue(QStringLiteral("data"), QByteArray("\x00\x01", 2));
        }
        UserDefaults d(path);
        QCOMPARE(d.boolValue(QStringLiteral("b")), std::optional<bool>(true));
        QCOMPARE(d.integerValue(QStringLiteral("i")), std::optional<qint64>(7));
        QCOMPARE(d.stringValue(QStringLiteral("s")), std::optional<QString>(QStringLiteral("07")));
        QVERIFY(d.contains(QStringLiteral("empty")));
        QCOMPARE(d.stringListValue(QStringLiteral("empty")),
                 std::optional<QStringList>(QStringList{}));
        QCOMPARE(d.stringListValue(QStringLiteral("list"))->size(), 2);
        QCOMPARE(d.dataValue(QStringLiteral("data")),
                 std::optional<QByteArray>(QByteArray("\x00\x01", 2)));
        // A value read with another type is absent, not converted.
        QVERIFY(!d.boolValue(QStringLiteral("i")));
        QVERIFY(!d.integerValue(QStringLiteral("s")));
    }

    void removeAndCorruptFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        QVERIFY(TestSupport::writeFile(path, "{ not json"));
        UserDefaults d(path);
        QVERIFY(!d.contains(QStringLiteral("x")));
        d.setValue(QStringLiteral("x"), 1);
        d.remove(QStringLiteral("x"));
        QVERIFY(!d.contains(QStringLiteral("x")));
    }

    void damagedFileKeptAside()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        const QByteArray damaged = R"({"start": {"type": "string", "value": "/srv"}})"
                                   "\x01";
        QVERIFY(TestSupport::writeFile(path, damaged));
        QStringList told;
        const QString aside = path + QStringLiteral(".damaged-")
                              + QDate::currentDate().toString(Qt::ISODate);
        {
            UserDefaults d(path, recorder(told));
            QVERIFY(!d.contains(QStringLiteral("start")));
            d.setValue(QStringLiteral("x"), 1);
        }
        QCOMPARE(TestSupport::readFile(aside), damaged);
        QCOMPARE(
            told,
            QStringList{
                QStringLiteral("The settings file could not be read|“defaults.json” is damaged: "
                               "it was kept as “")
                + aside + QStringLiteral("”, and the program started with the default settings.")});
        UserDefaults again(path, recorder(told));
        QCOMPARE(again.integerValue(QStringLiteral("x")), std::optional<qint64>(1));
        QCOMPARE(told.size(), 1);

        // Damaged again the same day: the first copy kept aside stays as it is.
        QVERIFY(TestSupport::writeFile(path, "garbage"));
        UserDefaults third(path, recorder(told));
        QCOMPARE(TestSupport::readFile(aside), damaged);
        QCOMPARE(TestSupport::readFile(aside + QStringLiteral("-2")), QByteArray("garbage"));
        QCOMPARE(told.size(), 2);
    }

    // Files the load must neither wait on nor read whole: each is moved aside as damaged
    // and the program starts with the defaults.
    void unusableFilesAreDamaged_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("link to /dev/zero") << "zero";
        QTest::newRow("folder") << "folder";
        QTest::newRow("UNIX socket") << "socket";
        QTest::newRow("8 GiB, sparse") << "huge";
    }
    void unusableFilesAreDamaged()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        const QByteArray name = PathCodec::encode(path);
        mode_t expected = 0;
        if (kind == u"fifo") {
            QCOMPARE(::mkfifo(name.constData(), 0644), 0);
            expected = S_IFIFO;
        } else if (kind == u"zero") {
            QCOMPARE(::symlink("/dev/zero", name.constData()), 0);
            expected = S_IFLNK;
        } else if (kind == u"folder") {
            QCOMPARE(::mkdir(name.constData(), 0755), 0);
            expected = S_IFDIR;
        } else if (kind == u"socket") {
            QVERIFY(bindSocket(name));
            expected = S_IFSOCK;
        } else {
            QVERIFY(TestSupport::writeFile(path, "{}"));
            QCOMPARE(::truncate(name.constData(), off_t(8) << 30), 0);
            expected = S_IFREG;
        }
        QStringList told;
        {
            UserDefaults d(path, recorder(told));
            d.setValue(QStringLiteral("x"), 1);
        }
        const QByteArray aside = PathCodec::encode(path + QStringLiteral(".damaged-")
                                                   + QDate::currentDate().toString(Qt::ISODate));
        struct stat st;
        QCOMPARE(::lstat(aside.constData(), &st), 0);
        QCOMPARE(st.st_mode & S_IFMT, expected);
        QCOMPARE(UserDefaults(path).integerValue(QStringLiteral("x")), std::optional<qint64>(1));
        QCOMPARE(told.size(), 1);
        QVERIFY(told.at(0).startsWith(QStringLiteral("The settings file could not be read|")));
    }

    // The message about a damaged file is worded in the interface language, which is read
    // from the very settings being loaded: the load must be over before it is told.
    void damagedStandardFileToldAfterItsLoad()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        QVERIFY(TestSupport::writeFile(path, "{ damaged"));
        const QString original = UserDefaults::standard().fileName();
        QStringList told;
        // Undecided, the language is decided as the message is worded, from the settings.
        PlatformText::resetForTesting();
        const auto reset = qScopeGuard([&] {
            PlatformText::resetForTesting();
            UserDefaults::setStandardPath(original);
        });
        UserDefaults::setStandardPath(path);
        // Loaded with no one to tell (as a command-line tool): kept for the next window.
        QVERIFY(!UserDefaults::standard().contains(QStringLiteral("x")));
        UserDefaults::standard().setHost(recorder(told));
        // The load that kept it aside may not be the start that tells it, and settings may
        // have been saved since: the message says only where the file went.
        QCOMPARE(told,
                 QStringList{QStringLiteral("The settings file could not be read|“defaults.json” "
                                            "could not be used and was kept as “")
                             + asideOf(path) + QStringLiteral("”.")});
        UserDefaults::standard().setHost(recorder(told));
        QCOMPARE(told.size(), 1);
    }

    // A value without its type wrapper (a hand-edited list) reads as absent under every
    // type, survives writes of other keys unchanged, and copies as the same JSON.
    void unwrappedValuesKeepTheirJson()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        const QByteArray list = R"([{"name": "Mine", "script": "ls -l"}, 2.5, null])";
        const QByteArray badInt = R"({"type": "int", "value": "seven"})";
        QVERIFY(TestSupport::writeFile(path, R"({"customCommands": )" + list + R"(, "bare": "text",
            "badInt": )" + badInt + R"(, "s": {"type": "string", "value": "ok"}})"));
        {
            UserDefaults d(path);
            QCOMPARE(d.stringValue(QStringLiteral("s")),
                     std::optional<QString>(QStringLiteral("ok")));
            for (const char *key : {"customCommands", "bare", "badInt"}) {
                const QString k = QLatin1String(key);
                QVERIFY2(d.contains(k), key);
                QVERIFY2(!d.stringValue(k) && !d.dataValue(k) && !d.integerValue(k)
                             && !d.stringListValue(k),
                         key);
            }
            QCOMPARE(d.value(QStringLiteral("bare")).value<UserDefaults::Undecoded>().json,
                     QByteArray("\"text\""));
            d.setValue(QStringLiteral("copy"), d.value(QStringLiteral("customCommands")));
        }
        const QJsonObject root = QJsonDocument::fromJson(TestSupport::readFile(path)).object();
        const QJsonArray original = QJsonDocument::fromJson(list).array();
        QCOMPARE(root.value(u"customCommands"), QJsonValue(original));
        QCOMPARE(root.value(u"copy"), QJsonValue(original));
        QCOMPARE(root.value(u"bare"), QJsonValue(QStringLiteral("text")));
        QCOMPARE(root.value(u"badInt"), QJsonValue(QJsonDocument::fromJson(badInt).object()));
    }

    // The file changed under a running program (edited by hand, replaced by a FIFO, grown
    // past the bound): the next change neither waits on it nor reads it whole nor writes
    // over it. It is moved aside as it was and the settings in use are written anew.
    void fileChangedWhileRunning_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("edited, does not parse") << "text";
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("link to /dev/zero") << "zero";
        QTest::newRow("UNIX socket") << "socket";
        QTest::newRow("17 MiB that parses") << "large";
    }
    void fileChangedWhileRunning()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        const QByteArray name = PathCodec::encode(path);
        QStringList told;
        auto d = std::make_shared<UserDefaults>(path, recorder(told));
        d->setValue(QStringLiteral("before"), true);
        QByteArray replaced;
        if (kind == u"text") {
            replaced = "{\"precious\": {\"type\": \"string\", \"value\": \"x\"}, \"oops\" tr}";
            QVERIFY(TestSupport::writeFile(path, replaced));
        } else if (kind == u"large") {
            replaced = "{\"big\": {\"type\": \"string\", \"value\": \"" + QByteArray(17 << 20, 'a')
                       + "\"}}";
            QVERIFY(TestSupport::writeFile(path, replaced));
        } else {
            QCOMPARE(::unlink(name.constData()), 0);
            if (kind == u"fifo")
                QCOMPARE(::mkfifo(name.constData(), 0644), 0);
            else if (kind == u"socket")
                QVERIFY(bindSocket(name));
            else
                QCOMPARE(::symlink("/dev/zero", name.constData()), 0);
        }
        QVERIFY(finishesWithin(10000, [d] { d->setValue(QStringLiteral("after"), 2); }));

        const QByteArray aside = PathCodec::encode(path + QStringLiteral(".damaged-")
                                                   + QDate::currentDate().toString(Qt::ISODate));
        struct stat st;
        QCOMPARE(::lstat(aside.constData(), &st), 0);
        if (!replaced.isEmpty())
            QVERIFY(TestSupport::readFile(QString::fromUtf8(aside)) == replaced);
        else
            QCOMPARE(st.st_mode & S_IFMT, mode_t(kind == u"fifo"     ? S_IFIFO
                                                 : kind == u"socket" ? S_IFSOCK
                                                                     : S_IFLNK));
        const UserDefaults again(path);
        QCOMPARE(again.boolValue(QStringLiteral("before")), std::optional<bool>(true));
        QCOMPARE(again.integerValue(QStringLiteral("after")), std::optional<qint64>(2));
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.at(0).startsWith(QStringLiteral("The settings file could not be read|")),
                 qPrintable(told.at(0)));
        QVERIFY(told.at(0).contains(QString::fromUtf8(aside)));
    }

    // An emptied file where settings were found (a shell's "> file", an editor between its
    // truncate and its write) is no reset: the settings in use stay and are written with
    // the change, the empty file is kept aside and the user is told, as for damage. The
    // editor's write that lands after the change reaches the copy kept aside, not nothing.
    void emptiedFileKeepsTheSettings_data()
    {
        QTest::addColumn<QByteArray>("left");
        QTest::addColumn<QByteArray>("editorWrites"); // after the change, into the file
        QTest::newRow("truncated") << QByteArray() << QByteArray();
        QTest::newRow("white space only") << QByteArray(" \n") << QByteArray();
        QTest::newRow("editor writes just after")
            << QByteArray() << QByteArray(R"({"edited": {"type": "bool", "value": true}})");
    }
    void emptiedFileKeepsTheSettings()
    {
        QFETCH(QByteArray, left);
        QFETCH(QByteArray, editorWrites);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        QStringList told;
        UserDefaults d(path, recorder(told));
        d.setValue(QStringLiteral("a"), QStringLiteral("kept"));
        d.setValue(QStringLiteral("b"), qint64(2));
        const int editor = ::open(PathCodec::encode(path).constData(),
                                  O_WRONLY | O_TRUNC | O_CLOEXEC);
        QVERIFY(editor >= 0);
        QCOMPARE(::write(editor, left.constData(), size_t(left.size())), ssize_t(left.size()));
        QVERIFY(d.setValue(QStringLiteral("c"), true));
        QCOMPARE(::write(editor, editorWrites.constData(), size_t(editorWrites.size())),
                 ssize_t(editorWrites.size()));
        ::close(editor);

        const UserDefaults reread(path);
        for (const UserDefaults *store : {static_cast<const UserDefaults *>(&d), &reread}) {
            QCOMPARE(store->stringValue(QStringLiteral("a")),
                     std::optional<QString>(QStringLiteral("kept")));
            QCOMPARE(store->integerValue(QStringLiteral("b")), std::optional<qint64>(2));
            QCOMPARE(store->boolValue(QStringLiteral("c")), std::optional<bool>(true));
        }
        QCOMPARE(TestSupport::readFile(asideOf(path)), left + editorWrites);
        QCOMPARE(told,
                 QStringList{QStringLiteral("The settings file could not be read|“defaults.json” "
                                            "was found empty: it was kept as “")
                             + asideOf(path)
                             + QStringLiteral("”, and the settings in use were written in its "
                                              "place.")});
    }

    // An empty file at start holds no settings yet: nothing to keep aside or tell.
    void emptyFileAtStartIsNoDamage()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        QVERIFY(TestSupport::writeFile(path, ""));
        QStringList told;
        {
            UserDefaults d(path, recorder(told));
            d.setValue(QStringLiteral("x"), 1);
        }
        QCOMPARE(UserDefaults(path).integerValue(QStringLiteral("x")), std::optional<qint64>(1));
        QVERIFY(!QFile::exists(asideOf(path)));
        QVERIFY(told.isEmpty());
    }

    // A note left by a command-line tool names copies kept aside for the next window to
    // tell. Only names of the copies this program makes, beside the settings file and still
    // there, are told, and however long the note, in one message.
    void notedCopiesToldOnce()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("config"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/defaults.json");
        QVERIFY(TestSupport::writeFile(dir.filePath(QStringLiteral("victim.txt")), "x"));
        QVERIFY(TestSupport::writeFile(asideOf(path), "{ damaged"));
        QVERIFY(TestSupport::writeFile(asideOf(path, 2), "{ damaged too"));
        QByteArray note = "../victim.txt\n" + PathCodec::encode(dir.filePath("victim.txt")) + "\n"
                          + "defaults.json\n.\n..\nother.damaged-2026-01-01\n"
                          + "defaults.json.damaged-1999-01-01\n" // not there
                          + "defaults.json.damaged-2026-01-01/../../victim.txt\n";
        for (int i = 0; i < 800; ++i)
            note += "../../../outside/victim.txt\n";
        const QString noteFile = path + QStringLiteral(".untold");

        QStringList told;
        UserDefaults d(path, recorder(told));
        QVERIFY(TestSupport::writeFile(noteFile, note));
        d.setHost(recorder(told));
        QVERIFY(told.isEmpty());

        for (int i = 0; i < 400; ++i)
            note += QFileInfo(asideOf(path)).fileName().toUtf8() + "\n"
                    + QFileInfo(asideOf(path, 2)).fileName().toUtf8() + "\n";
        QVERIFY(TestSupport::writeFile(noteFile, note));
        d.setHost(recorder(told));
        QCOMPARE(told.size(), 1);
        QVERIFY2(!told.at(0).contains(QStringLiteral("victim")), qPrintable(told.at(0)));
        QVERIFY2(told.at(0).contains(asideOf(path, 2)), qPrintable(told.at(0)));
        QVERIFY(!QFile::exists(noteFile));
        d.setHost(recorder(told));
        QCOMPARE(told.size(), 1);
    }

    // Another process of ours holds the lock beside the file (here flock(1), standing in for
    // one that is slow in the middle of its change). Changes made meanwhile return at once
    // and are in use at once; they reach the file only once the lock comes free, merged
    // with what the other process wrote under it: nothing is lost on either side.
    void changesWhileAnotherProcessHoldsTheLock()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        QStringList told;
        UserDefaults d(path, recorder(told));
        d.setValue(QStringLiteral("before"), 1);
        const QByteArray written = TestSupport::readFile(path);
        const QByteArray theirs = R"({"before": {"type": "int", "value": "1"},)"
                                  R"( "theirs": {"type": "string", "value": "x"}})";
        QProcess holder;
        holder.start(QStringLiteral("flock"),
                     {path + QStringLiteral(".lock"), QStringLiteral("sh"), QStringLiteral("-c"),
                      QStringLiteral("echo held; read go; printf %s \"$1\" > \"$2.new\"; "
                                     "mv \"$2.new\" \"$2\""),
                      QStringLiteral("sh"), QString::fromUtf8(theirs), path});
        QVERIFY(holder.waitForReadyRead(5000));
        QCOMPARE(holder.readLine(), QByteArray("held\n"));
        auto release = qScopeGuard([&] {
            holder.kill();
            holder.waitForFinished();
        });

        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 10; ++i)
            QVERIFY(d.setValue(QStringLiteral("k%1").arg(i), qint64(i)));
        QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed())));
        d.remove(QStringLiteral("before"));
        for (int i = 0; i < 10; ++i)
            QCOMPARE(d.integerValue(QStringLiteral("k%1").arg(i)), std::optional<qint64>(i));
        QVERIFY(!d.contains(QStringLiteral("before")));
        QTest::qWait(200);
        QVERIFY(TestSupport::readFile(path) == written);

        holder.write("go\n");
        QVERIFY(holder.waitForFinished(5000));
        QCOMPARE(holder.exitCode(), 0);
        QTRY_VERIFY(UserDefaults(path).contains(QStringLiteral("k9")));
        const UserDefaults after(path);
        QCOMPARE(after.stringValue(QStringLiteral("theirs")),
                 std::optional<QString>(QStringLiteral("x")));
        QVERIFY(!after.contains(QStringLiteral("before")));
        for (int i = 0; i < 10; ++i)
            QCOMPARE(after.integerValue(QStringLiteral("k%1").arg(i)), std::optional<qint64>(i));
        QCOMPARE(d.stringValue(QStringLiteral("theirs")),
                 std::optional<QString>(QStringLiteral("x")));
        QVERIFY(told.isEmpty());
    }

    // A lock still held as the program ends: the end waits a bounded time for it, then
    // writes the waiting changes without it rather than lose them.
    void waitingChangesWrittenAtTheEnd()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        QProcess holder;
        holder.start(QStringLiteral("flock"),
                     {path + QStringLiteral(".lock"), QStringLiteral("sh"), QStringLiteral("-c"),
                      QStringLiteral("echo held; exec sleep 60")});
        QVERIFY(holder.waitForReadyRead(5000));
        auto release = qScopeGuard([&] {
            holder.kill();
            holder.waitForFinished();
        });
        QElapsedTimer clock;
        {
            UserDefaults d(path);
            QVERIFY(d.setValue(QStringLiteral("x"), 1));
            clock.start();
        }
        // The lock is held for a minute.
        QVERIFY2(clock.elapsed() < (ProcessEnd::limit + TestSupport::loadSlack).count(),
                 qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(UserDefaults(path).integerValue(QStringLiteral("x")), std::optional<qint64>(1));
    }

    // Before the end of the process begins (the store of a command-line tool goes as its
    // process exits), the end's writes wait for as long as the disk takes: a flush returns
    // once the change is in the file. Here each rename is held for longer than the end of
    // the process would wait.
    void waitingChangesWrittenOnASlowDisk()
    {
        if (!QFile::exists(QStringLiteral("/usr/bin/strace")))
            QSKIP("strace is not installed");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        LockHolder holder;
        QVERIFY(holder.start(path));
        const auto held = std::chrono::microseconds(2 * ProcessEnd::limit);
        Changer changer;
        QVERIFY(changer.start(
            path, QStringLiteral("slow"),
            {QStringLiteral("/usr/bin/strace"), QStringLiteral("-f"), QStringLiteral("-qq"),
             QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-e"),
             QStringLiteral("trace=rename,renameat,renameat2"), QStringLiteral("-e"),
             QStringLiteral("inject=rename,renameat,renameat2:delay_enter=%1").arg(held.count())}));
        QVERIFY(changer.waitForSet());
        QVERIFY(changer.end());
        QCOMPARE(UserDefaults(path).boolValue(QStringLiteral("slow")), std::optional<bool>(true));
    }

    // Processes that write without the lock, at once: none may drop what another wrote
    // meanwhile. Processes that end while another holds the lock wait for it, then write
    // without it, taking turns (one in five rounds or more lost a change). Where no lock
    // works (ENOLCK), each writes as it changes, and a write that takes another's place
    // takes in what that one changed (before, they all waited for the end and wrote
    // together, losing some in every round). Each rename is held a while, so that every
    // write overlaps the others.
    void unlockedWritesKeepEachOthersChanges_data()
    {
        QTest::addColumn<bool>("lockHeld");
        QTest::addColumn<QStringList>("injections");
        const QString slowRenames = QStringLiteral(
            "inject=rename,renameat,renameat2:delay_enter=200000");
        QTest::newRow("ending while another process holds the lock")
            << true << QStringList{slowRenames};
        QTest::newRow("no lock works")
            << false << QStringList{slowRenames, QStringLiteral("inject=flock:error=ENOLCK")};
    }
    void unlockedWritesKeepEachOthersChanges()
    {
        QFETCH(bool, lockHeld);
        QFETCH(QStringList, injections);
        if (!QFile::exists(QStringLiteral("/usr/bin/strace")))
            QSKIP("strace is not installed");
        QStringList strace{QStringLiteral("/usr/bin/strace"),
                           QStringLiteral("-f"),
                           QStringLiteral("-qq"),
                           QStringLiteral("-o"),
                           QStringLiteral("/dev/null"),
                           QStringLiteral("-e"),
                           QStringLiteral("trace=rename,renameat,renameat2,flock")};
        for (const QString &injection : injections)
            strace << QStringLiteral("-e") << injection;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        QVERIFY(UserDefaults(path).setValue(QStringLiteral("before"), 1));
        LockHolder holder;
        if (lockHeld)
            QVERIFY(holder.start(path));
        for (int round = 0; round < 3; ++round) {
            std::vector<Changer> changers(4);
            for (size_t i = 0; i < changers.size(); ++i)
                QVERIFY(
                    changers[i].start(path, QStringLiteral("r%1p%2").arg(round).arg(i), strace));
            for (Changer &changer : changers)
                QVERIFY(changer.waitForSet());
            for (Changer &changer : changers)
                changer.process->closeWriteChannel();
            for (Changer &changer : changers)
                QVERIFY(changer.end());
            const UserDefaults after(path);
            QVERIFY(after.contains(QStringLiteral("before")));
            for (size_t i = 0; i < changers.size(); ++i)
                QVERIFY2(after.contains(QStringLiteral("r%1p%2").arg(round).arg(i)),
                         qPrintable(QStringLiteral("round %1, process %2").arg(round).arg(i)));
        }
    }

    // Another program replaces the file (as an editor saves) between the read a write of
    // ours was made from and the moment that write takes the file's place: what it wrote
    // is taken in and written again with ours, not dropped. Here the write is one made
    // without the lock at the end, held up in its rename.
    void fileReplacedDuringAWriteIsTakenIn()
    {
        if (!QFile::exists(QStringLiteral("/usr/bin/strace")))
            QSKIP("strace is not installed");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        QVERIFY(UserDefaults(path).setValue(QStringLiteral("before"), 1));
        const QByteArray before = TestSupport::readFile(path);
        LockHolder holder;
        QVERIFY(holder.start(path));
        Changer changer;
        QVERIFY(
            changer.start(path, QStringLiteral("ours"),
                          {QStringLiteral("/usr/bin/strace"), QStringLiteral("-f"),
                           QStringLiteral("-qq"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                           QStringLiteral("-e"), QStringLiteral("trace=rename,renameat,renameat2"),
                           QStringLiteral("-e"),
                           QStringLiteral("inject=rename,renameat,renameat2:delay_enter="
                                          "700000:when=1")}));
        QVERIFY(changer.waitForSet());
        changer.process->closeWriteChannel();
        // Its temporary stands beside the file once it has read it.
        const auto temporaries = [&] {
            return QDir(dir.path())
                .entryList({QStringLiteral("defaults.json.*")}, QDir::Files)
                .filter(QRegularExpression(QStringLiteral("^defaults\\.json\\.[a-zA-Z]{6}$")));
        };
        QTRY_VERIFY_WITH_TIMEOUT(!temporaries().isEmpty(), 10000);
        QVERIFY(TestSupport::readFile(path) == before);
        const QString edited = dir.filePath(QStringLiteral("edited"));
        QVERIFY(TestSupport::writeFile(edited, R"({"before": {"type": "int", "value": "1"},)"
                                               R"( "theirs": {"type": "string", "value": "x"}})"));
        QCOMPARE(::rename(QFile::encodeName(edited).constData(),
                          QFile::encodeName(path).constData()),
                 0);
        QVERIFY(changer.end());
        const UserDefaults after(path);
        QCOMPARE(after.boolValue(QStringLiteral("ours")), std::optional<bool>(true));
        QCOMPARE(after.stringValue(QStringLiteral("theirs")),
                 std::optional<QString>(QStringLiteral("x")));
        QCOMPARE(after.integerValue(QStringLiteral("before")), std::optional<qint64>(1));
        QVERIFY(temporaries().isEmpty());
    }

    // A lock that cannot work (flock fails with ENOLCK on a home on NFS without a lock
    // manager) is no lock: a change is written at once, unlocked, and nothing retries it.
    // The store's thread retried without pause, a core at 100 % for the whole session,
    // and nothing was written before the end. NFS cannot exchange two names either: the
    // write then looks at the file before and after its rename.
    void lockThatCannotWorkIsNoLock_data()
    {
        QTest::addColumn<QStringList>("injections");
        QTest::newRow("local file system") << QStringList{"inject=flock:error=ENOLCK"};
        QTest::newRow("NFS") << QStringList{"inject=flock:error=ENOLCK",
                                            "inject=renameat2:error=EINVAL"};
    }
    void lockThatCannotWorkIsNoLock()
    {
        QFETCH(QStringList, injections);
        if (!QFile::exists(QStringLiteral("/usr/bin/strace")))
            QSKIP("strace is not installed");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        QVERIFY(UserDefaults(path).setValue(QStringLiteral("before"), 1));
        const QString log = dir.filePath(QStringLiteral("flock.log"));
        QStringList strace{QStringLiteral("/usr/bin/strace"),
                           QStringLiteral("-f"),
                           QStringLiteral("-qq"),
                           QStringLiteral("-e"),
                           QStringLiteral("trace=flock,renameat2"),
                           QStringLiteral("-o"),
                           log};
        for (const QString &injection : injections)
            strace << QStringLiteral("-e") << injection;
        Changer changer;
        QVERIFY(changer.start(path, QStringLiteral("written"), strace));
        QVERIFY(changer.waitForSet());
        const UserDefaults written(path);
        QVERIFY(written.contains(QStringLiteral("written")));
        QVERIFY(written.contains(QStringLiteral("before")));
        // A while of nothing to do: whatever spins would call flock meanwhile.
        QTest::qWait(300);
        const qsizetype calls = TestSupport::readFile(log).count("flock(");
        QVERIFY(changer.end());
        QVERIFY2(calls > 0 && calls <= 4, qPrintable(QString::number(calls)));
        QVERIFY(TestSupport::readFile(log).contains("renameat2("));
    }

    // A hand edit that parses is taken in: the next change keeps what the user wrote.
    void editThatParsesIsMerged()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        UserDefaults d(path);
        d.setValue(QStringLiteral("mine"), 1);
        QVERIFY(TestSupport::writeFile(
            path,
            R"({"mine": {"type": "int", "value": "5"}, "edited": {"type": "bool", "value": true}})"));
        d.setValue(QStringLiteral("next"), 3);
        QCOMPARE(d.integerValue(QStringLiteral("mine")), std::optional<qint64>(5));
        const UserDefaults again(path);
        QCOMPARE(again.boolValue(QStringLiteral("edited")), std::optional<bool>(true));
        QCOMPARE(again.integerValue(QStringLiteral("next")), std::optional<qint64>(3));
    }

    // A change that would take the file past the bound its reader holds is refused whole:
    // the file and the settings in use stay as they were, and the user is told.
    void changePastTheBoundRefused()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        QStringList told;
        UserDefaults d(path, recorder(told));
        d.setValue(QStringLiteral("kept"), QStringLiteral("x"));
        const QByteArray before = TestSupport::readFile(path);
        // 13 MB of script stored as data is over 17 MB of base64.
        QVERIFY(!d.setValue(QStringLiteral("customCommands"), QByteArray(13 << 20, 'e')));
        QVERIFY(TestSupport::readFile(path) == before);
        QVERIFY(!d.contains(QStringLiteral("customCommands")));
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.at(0).startsWith(QStringLiteral("The settings could not be saved|"))
                     && told.at(0).contains(QStringLiteral("larger than 16 MiB")),
                 qPrintable(told.at(0)));
        QVERIFY(d.setValue(QStringLiteral("small"), 1));
        QCOMPARE(UserDefaults(path).stringValue(QStringLiteral("kept")),
                 std::optional<QString>(QStringLiteral("x")));
    }

    // A file swapped between a good one and a FIFO while stores start: no start waits.
    void fileSwappedDuringStart()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        const QByteArray name = PathCodec::encode(path);
        const QByteArray good = PathCodec::encode(dir.filePath(QStringLiteral("good")));
        const QByteArray fifo = PathCodec::encode(dir.filePath(QStringLiteral("fifo")));
        auto stop = std::make_shared<std::atomic<bool>>(false);
        std::thread swapper([=] {
            while (!*stop) {
                TestSupport::writeFile(QString::fromUtf8(good), "{}");
                ::rename(good.constData(), name.constData());
                ::mkfifo(fifo.constData(), 0644);
                ::rename(fifo.constData(), name.constData());
            }
        });
        const auto join = qScopeGuard([&] {
            *stop = true;
            swapper.join();
        });
        for (int i = 0; i < 200; ++i) {
            QVERIFY2(finishesWithin(10000,
                                    [path] {
                                        UserDefaults(path).setValue(QStringLiteral("x"), 1);
                                    }),
                     qPrintable(QString::number(i)));
        }
    }

    void failedWriteReported()
    {
        QTemporaryDir dir;
        const QString mount = dir.filePath(QStringLiteral("volume"));
        QVERIFY(QDir().mkpath(mount));
        if (::geteuid() != 0
            || ::mount("tmpfs", QFile::encodeName(mount).constData(), "tmpfs", 0, "size=1m") != 0)
            QSKIP("needs permission to mount a tmpfs");
        const auto unmount = qScopeGuard(
            [&] { ::umount2(QFile::encodeName(mount).constData(), MNT_DETACH); });
        const QString path = mount + QStringLiteral("/defaults.json");
        {
            UserDefaults d(path);
            d.setValue(QStringLiteral("kept"), true);
        }
        QCOMPARE(::mount("tmpfs", QFile::encodeName(mount).constData(), "tmpfs",
                         MS_REMOUNT | MS_RDONLY, nullptr),
                 0);
        QStringList told;
        UserDefaults d(path, recorder(told));
        d.setValue(QStringLiteral("new"), 1);
        d.setValue(QStringLiteral("newer"), 2); // still failing: told once
        QCOMPARE(told, QStringList{QStringLiteral("The settings could not be saved|«") + path
                                   + QStringLiteral("»: the file could not be written")});
        QCOMPARE(UserDefaults(path).boolValue(QStringLiteral("kept")), std::optional<bool>(true));
    }
};

int main(int argc, char **argv)
{
    TestSupport::isolateEnvironment();
    if (argc == 4 && std::strcmp(argv[1], "--change") == 0)
        return runChanger(argc, argv);
    QGuiApplication app(argc, argv);
    UserDefaultsTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_userdefaults.moc"
