#include "platform/pathcodec.h"
#include "support/testsupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

// The real program started over a settings file it cannot use: the file is moved aside
// and the launch goes on, for the command-line tools and the window alike.
class DamagedSettingsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_config;
    QTemporaryDir m_work;

    QString settingsPath() const
    {
        return m_config.filePath(QStringLiteral("talvorandix/defaults.json"));
    }

    // Runs the program with its settings in m_config, killed after the deadline; gives
    // its exit status, or -1 when it had to be killed.
    int run(const QStringList &arguments, QProcessEnvironment environment, int seconds,
            QByteArray *err = nullptr) const
    {
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
        environment.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(m_work.path());
        process.start(QStringLiteral("timeout"),
                      QStringList{QStringLiteral("-s"), QStringLiteral("KILL"),
                                  QString::number(seconds), QStringLiteral(TX_BINARY)}
                          + arguments);
        if (!process.waitForFinished((seconds + 10) * 1000))
            return -1;
        if (err)
            *err = process.readAllStandardError();
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() == 137)
            return -1;
        return process.exitCode();
    }

    // Starts the window's developer walk (it lays the window out several ways, writing
    // its frame to the settings, and quits), lets change() act on the settings file once
    // the window stands, and gives the exit status (-1 when it had to be killed) and what
    // the program wrote on standard error.
    int runWindowChanging(const std::function<void()> &change, QByteArray *err) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
        environment.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(m_work.path());
        process.start(QStringLiteral("timeout"),
                      QStringList{QStringLiteral("-s"), QStringLiteral("KILL"),
                                  QStringLiteral("60"), QStringLiteral(TX_BINARY),
                                  QStringLiteral("--ui-test")});
        QByteArray out;
        QDeadlineTimer started(30000);
        while (!out.contains("UITEST inicio") && !started.hasExpired()
               && process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(100);
            out += process.readAllStandardOutput();
        }
        if (!out.contains("UITEST inicio"))
            return -2;
        change();
        if (!process.waitForFinished(70000))
            return -1;
        *err = process.readAllStandardError();
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() == 137)
            return -1;
        return process.exitCode();
    }

    QStringList asideNames() const
    {
        return QDir(m_config.filePath(QStringLiteral("talvorandix")))
            .entryList(QStringList{QStringLiteral("defaults.json.damaged-*")},
                       QDir::AllEntries | QDir::System);
    }

    // The kinds of unusable settings file, made at settingsPath().
    static void addKinds()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("does not parse") << "text";
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("link to /dev/zero") << "zero";
    }

    // False when the damaged file could not be made; callers check it, since a check
    // failing in here would end only this function, not the test.
    [[nodiscard]] bool makeSettings(const QString &kind) const
    {
        const QString path = settingsPath();
        if (!QDir().mkpath(m_config.filePath(QStringLiteral("talvorandix"))))
            return false;
        const QByteArray name = PathCodec::encode(path);
        if (kind == u"text")
            return TestSupport::writeFile(path, "{\"languageOverride\": {\"type\": \"int\"");
        if (kind == u"fifo")
            return ::mkfifo(name.constData(), 0644) == 0;
        return ::symlink("/dev/zero", name.constData()) == 0;
    }

    // The file was moved aside and a usable one took its place.
    void verifyMovedAside() const
    {
        const QStringList names = QDir(m_config.filePath(QStringLiteral("talvorandix")))
                                      .entryList(QDir::AllEntries | QDir::System
                                                 | QDir::NoDotAndDotDot);
        QCOMPARE(names.filter(QStringLiteral("defaults.json.damaged-")).size(), 1);
        struct stat st;
        if (::lstat(PathCodec::encode(settingsPath()).constData(), &st) == 0)
            QVERIFY(S_ISREG(st.st_mode));
    }

private Q_SLOTS:
    void cleanup() { QDir(m_config.filePath(QStringLiteral("talvorandix"))).removeRecursively(); }

    void toolRuns_data() { addKinds(); }
    void toolRuns()
    {
        QFETCH(QString, kind);
        QVERIFY(makeSettings(kind));
        // The usage text is worded in the interface language, which reads the settings.
        QByteArray err;
        QCOMPARE(run({QStringLiteral("--merge-pdf"), QStringLiteral("one.pdf")},
                     QProcessEnvironment::systemEnvironment(), 60, &err),
                 1);
        QCOMPARE(err, QByteArray("select at least two PDFs"));
        verifyMovedAside();
    }

    void windowRuns_data() { addKinds(); }
    void windowRuns()
    {
        QFETCH(QString, kind);
        QVERIFY(makeSettings(kind));
        // The developer walk opens the main window, lays it out several ways and quits.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QCOMPARE(run({QStringLiteral("--ui-test")}, environment, 90), 0);
        verifyMovedAside();
    }

    // A tool cannot tell anyone that it moved the file aside: the next window start does,
    // and only that start. It cannot know what was loaded or saved since, so it says only
    // where the file went.
    void windowTellsWhatAToolMovedAside()
    {
        QVERIFY(makeSettings(QStringLiteral("text")));
        QCOMPARE(run({QStringLiteral("--merge-pdf"), QStringLiteral("one.pdf")},
                     QProcessEnvironment::systemEnvironment(), 60),
                 1);
        const QStringList aside = asideNames();
        QCOMPARE(aside.size(), 1);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QByteArray err;
        QCOMPARE(run({QStringLiteral("--ui-test")}, environment, 90, &err), 0);
        const QByteArray told =
            QStringLiteral("The settings file could not be read: “defaults.json” could not be "
                           "used and was kept as “%1”.")
                .arg(m_config.filePath(QStringLiteral("talvorandix/") + aside.at(0)))
                .toUtf8();
        QVERIFY2(err.count(told) == 1, err.constData());
        QCOMPARE(run({QStringLiteral("--ui-test")}, environment, 90, &err), 0);
        QVERIFY2(!err.contains("could not be read"), err.constData());
    }

    // The settings file changed by hand, or replaced, while the window runs: its next
    // change of settings neither hangs nor writes over the file; the file is kept aside as
    // it was, and the user is told once.
    void fileChangedWhileWindowRuns_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("edited, does not parse") << "text";
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("100 MB") << "large";
    }
    void fileChangedWhileWindowRuns()
    {
        QFETCH(QString, kind);
        const QString path = settingsPath();
        const QByteArray name = PathCodec::encode(path);
        QByteArray edited;
        if (kind == u"text")
            edited = "{\"precious\": {\"type\": \"string\", \"value\": \"x\"}, \"oops\" tr}";
        else if (kind == u"large")
            edited = "{\"big\": {\"type\": \"string\", \"value\": \"" + QByteArray(100'000'000, 'a')
                     + "\"}}";
        QByteArray err;
        const int status = runWindowChanging(
            [&] {
                if (kind == u"fifo") {
                    ::unlink(name.constData());
                    QCOMPARE(::mkfifo(name.constData(), 0644), 0);
                } else {
                    QVERIFY(TestSupport::writeFile(path, edited));
                }
            },
            &err);
        QCOMPARE(status, 0);
        const QStringList aside = asideNames();
        QCOMPARE(aside.size(), 1);
        const QString kept = m_config.filePath(QStringLiteral("talvorandix/") + aside.at(0));
        if (kind == u"fifo") {
            struct stat st;
            QCOMPARE(::lstat(PathCodec::encode(kept).constData(), &st), 0);
            QVERIFY(S_ISFIFO(st.st_mode));
        } else {
            QVERIFY(TestSupport::readFile(kept) == edited);
        }
        // What the window wrote in its place is a settings file it reads again.
        QVERIFY(QJsonDocument::fromJson(TestSupport::readFile(path)).isObject());
        QVERIFY2(err.count("The settings file could not be read") == 1, err.constData());
    }
};

TX_TEST_MAIN_GUI(DamagedSettingsTest)
#include "tst_damagedsettings.moc"
