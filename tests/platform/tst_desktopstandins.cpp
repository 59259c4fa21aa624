#include "platform/pathcodec.h"
#include "platform/workspace.h"
#include "support/testsupport.h"

#include <QGuiApplication>
#include <QStandardPaths>
#include <QUrl>

// What the tests reach when the code opens something through the desktop: the stand-ins
// of TestSupport, whatever the machine has installed (an editor for text files that runs
// in a terminal, a browser, a file manager).
class DesktopStandInsTest : public QObject
{
    Q_OBJECT

    TestSupport::TemporaryFolder m_dir;

    // The starts recorded until there are `count`, for up to five seconds.
    static QList<TestSupport::Launch> launches(qsizetype count)
    {
        QList<TestSupport::Launch> taken;
        (void)QTest::qWaitFor(
            [&] {
                taken += TestSupport::takeLaunches();
                return taken.size() >= count;
            },
            5000);
        return taken;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(TestSupport::writeFile(m_dir.filePath("note.txt"), "plain text\n"));
        QVERIFY(TestSupport::writeFile(m_dir.filePath("picture.png"), "\x89PNG\r\n\x1a\n"));
        QVERIFY(TestSupport::makeTree(m_dir.path(), {"folder/"}));
    }

    void openingReachesTheStandIn_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QString>("received"); // the argument the application gets
        QTest::newRow("text file") << PathCodec::toUrl(m_dir.filePath("note.txt"))
                                   << m_dir.filePath("note.txt");
        QTest::newRow("image") << PathCodec::toUrl(m_dir.filePath("picture.png"))
                               << m_dir.filePath("picture.png");
        QTest::newRow("folder") << PathCodec::toUrl(m_dir.filePath("folder"))
                                << m_dir.filePath("folder");
        QTest::newRow("web address")
            << QUrl("https://example.org/a?b=c") << QString("https://example.org/a?b=c");
        QTest::newRow("mail address")
            << QUrl("mailto:someone@example.org") << QString("mailto:someone@example.org");
    }
    void openingReachesTheStandIn()
    {
        QFETCH(QUrl, url);
        QFETCH(QString, received);
        const Status opened = Workspace::open(url);
        QVERIFY2(opened.ok(), qPrintable(opened.error()));
        const QList<TestSupport::Launch> started = launches(1);
        QCOMPARE(started.size(), 1);
        QCOMPARE(started.first().program, QString("default-application"));
        QCOMPARE(started.first().arguments, QStringList{received});
    }

    // The one application the registry offers for any item is the stand-in.
    void registryHoldsOnlyTheStandIn()
    {
        for (const char *name : {"note.txt", "picture.png", "folder"}) {
            const auto preferred = Workspace::defaultApplication(m_dir.filePath(name));
            QVERIFY2(preferred, name);
            QCOMPARE(preferred->id, QString("default-application.desktop"));
            const QList<ApplicationInfo> all = Workspace::applications(m_dir.filePath(name));
            QCOMPARE(all.size(), 1);
            QCOMPARE(all.first().id, QString("default-application.desktop"));
        }
    }

    void terminalIsTheStandIn()
    {
        const Status opened = Workspace::openTerminal(m_dir.filePath("folder"));
        QVERIFY2(opened.ok(), qPrintable(opened.error()));
        const QList<TestSupport::Launch> started = launches(1);
        QCOMPARE(started.size(), 1);
        QCOMPARE(started.first().program, QString("x-terminal-emulator"));
        QCOMPARE(started.first().folder, m_dir.filePath("folder"));
    }

    // Programs started by name, by our code, by GIO (a terminal for an application that
    // wants one) or by Qt (a browser).
    void programsByNameAreStandIns_data()
    {
        QTest::addColumn<QString>("program");
        for (const char *program : {"xdg-open", "x-terminal-emulator", "xterm", "gnome-terminal",
                                    "x-www-browser", "kdeconnect-cli"})
            QTest::newRow(program) << QString(program);
    }
    void programsByNameAreStandIns()
    {
        QFETCH(QString, program);
        const QString found = QStandardPaths::findExecutable(program);
        QVERIFY2(found.startsWith(TestSupport::root() + '/'), qPrintable(found));
    }
};

TX_TEST_MAIN_GUI(DesktopStandInsTest)
#include "tst_desktopstandins.moc"
