#include "app/connecttoserver.h"
#include "platform/alert.h"
#include "platform/servermounter.h"
#include "support/scriptedalerts.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QSignalSpy>
#include <QThread>

#include <atomic>

namespace {

// Answers every mount with a scripted result and records what it was asked.
class FakeMounter : public ServerMounter
{
public:
    Result<Mounted> next = Mounted{};
    QUrl askedURL;
    std::atomic<bool> ranOffMain{false};
    std::atomic<int> calls{0};

    Result<Mounted> mount(const QUrl &url, MountInteraction *) override
    {
        askedURL = url;
        ranOffMain = QThread::currentThread() != qApp->thread();
        ++calls;
        return next;
    }
};

} // namespace

class ConnectToServerTest : public QObject
{
    Q_OBJECT

    FakeMounter m_mounter;
    ScriptedAlerts m_presenter;
    QList<AlertRequest> &m_alerts = m_presenter.requests;
    QList<QUrl> m_opened;
    std::unique_ptr<ConnectToServer> m_connect;

    [[nodiscard]] bool mountAndWait(const QString &typed)
    {
        const auto address = ConnectToServer::parseAddress(typed);
        TX_CHECK(address);
        QSignalSpy finished(m_connect.get(), &ConnectToServer::finished);
        m_connect->start(*address);
        TX_CHECK(finished.wait());
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_connect = std::make_unique<ConnectToServer>(m_mounter, nullptr,
                                                      [this](const QUrl &url) { m_opened << url; });
    }
    void init()
    {
        m_alerts.clear();
        m_opened.clear();
        m_mounter.calls = 0;
    }

    void parseAddress_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("url"); // empty: the command ends silently
        QTest::newRow("initial text") << "smb://"
                                      << "smb://";
        QTest::newRow("blanks and tabs trimmed") << " \tsmb://nas/share  "
                                                 << "smb://nas/share";
        QTest::newRow("no scheme") << "nas.local/share"
                                   << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("line break is not trimmed") << "smb://nas\n"
                                                   << "";
        QTest::newRow("any scheme accepted") << "afp://old/mac"
                                             << "afp://old/mac";
        QTest::newRow("https kept as typed") << "https://dav.example/d"
                                             << "https://dav.example/d";
    }
    void parseAddress()
    {
        QFETCH(QString, typed);
        QFETCH(QString, url);
        const auto parsed = ConnectToServer::parseAddress(typed);
        QCOMPARE(parsed.has_value(), !url.isEmpty());
        if (parsed)
            QCOMPARE(parsed->toString(), url);
    }

    void mountURL_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("mounted");
        QTest::newRow("https is WebDAV over TLS") << "https://u@dav.example:8443/d"
                                                  << "davs://u@dav.example:8443/d";
        QTest::newRow("upper-case scheme") << "HTTPS://dav.example/"
                                           << "davs://dav.example/";
        QTest::newRow("smb unchanged") << "smb://nas/share"
                                       << "smb://nas/share";
        QTest::newRow("nfs unchanged") << "nfs://nas/export"
                                       << "nfs://nas/export";
    }
    void mountURL()
    {
        QFETCH(QString, address);
        QFETCH(QString, mounted);
        QCOMPARE(ConnectToServer::mountURL(QUrl(address)), QUrl(mounted));
    }

    void mountedFolderOpensInThePane()
    {
        m_mounter.next = ServerMounter::Mounted{false, "/run/user/1000/gvfs/smb-share:server=nas"};
        QVERIFY(mountAndWait("https://nas/share"));
        QVERIFY(m_mounter.ranOffMain);
        QCOMPARE(m_mounter.askedURL, QUrl("davs://nas/share"));
        QCOMPARE(m_opened,
                 QList<QUrl>{QUrl::fromLocalFile("/run/user/1000/gvfs/smb-share:server=nas")});
        QVERIFY(m_alerts.isEmpty());
    }

    void failureNeverShowsThePassword()
    {
        m_mounter.next = Result<ServerMounter::Mounted>::failure(
            "Failed to mount smb://ana:hunter22@nas/share (password hunter22 rejected)");
        QVERIFY(mountAndWait("smb://ana:hunter22@nas/share"));
        QCOMPARE(m_alerts.size(), 1);
        const AlertRequest alert = m_alerts.first();
        QCOMPARE(alert.style, AlertRequest::Style::warning);
        QCOMPARE(alert.message, QString("Could not connect"));
        QVERIFY2(!alert.informativeText.contains("hunter22"), qPrintable(alert.informativeText));
        QVERIFY(alert.informativeText.startsWith("Error mounting smb://ana@nas/share: "));
        QVERIFY(m_opened.isEmpty());
    }

    void mountWithoutFolderTellsTheUser()
    {
        m_mounter.next = ServerMounter::Mounted{false, {}};
        QVERIFY(mountAndWait("sftp://host"));
        QCOMPARE(m_alerts.size(), 1);
        QCOMPARE(m_alerts.first().message, QString("Connected to sftp://host"));
        QVERIFY(m_alerts.first().informativeText.contains("gvfs-fuse"));
        QVERIFY(m_opened.isEmpty());
    }

    void cancelledQuestionEndsQuietly()
    {
        m_mounter.next = ServerMounter::Mounted{true, {}};
        QVERIFY(mountAndWait("smb://nas/share"));
        QVERIFY(m_alerts.isEmpty());
        QVERIFY(m_opened.isEmpty());
    }

    // The result goes to the pane chosen when it arrives; a delegate that is gone by then
    // (the object is destroyed) gets nothing and nothing crashes.
    void resultAfterTheOwnerIsGone()
    {
        m_mounter.next = ServerMounter::Mounted{false, "/mnt/x"};
        auto doomed = std::make_unique<ConnectToServer>(m_mounter, nullptr,
                                                        [this](const QUrl &u) { m_opened << u; });
        doomed->start(QUrl("smb://nas/x"));
        doomed.reset();
        QTRY_COMPARE(m_mounter.calls.load(), 1);
        QTest::qWait(50);
        QVERIFY(m_opened.isEmpty());
    }
};

TX_TEST_MAIN(ConnectToServerTest)
#include "tst_connecttoserver.moc"
