#include "platform/pathcodec.h"
#include "support/testsupport.h"

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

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

    // The kinds of unusable settings file, made at settingsPath().
    static void addKinds()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("does not parse") << "text";
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("link to /dev/zero") << "zero";
    }

    void makeSettings(const QString &kind) const
    {
        const QString path = settingsPath();
        QVERIFY(QDir().mkpath(m_config.filePath(QStringLiteral("talvorandix"))));
        const QByteArray name = PathCodec::encode(path);
        if (kind == u"text")
            QVERIFY(TestSupport::writeFile(path, "{\"languageOverride\": {\"type\": \"int\""));
        else if (kind == u"fifo")
            QCOMPARE(::mkfifo(name.constData(), 0644), 0);
        else
            QCOMPARE(::symlink("/dev/zero", name.constData()), 0);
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
        makeSettings(kind);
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
        makeSettings(kind);
        // The developer walk opens the main window, lays it out several ways and quits.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QCOMPARE(run({QStringLiteral("--ui-test")}, environment, 90), 0);
        verifyMovedAside();
    }
};

TX_TEST_MAIN_GUI(DamagedSettingsTest)
#include "tst_damagedsettings.moc"
