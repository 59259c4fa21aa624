#include "platform/servermounter.h"
#include "support/testsupport.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QThread>

#include <thread>

namespace {
// Runs a mount on a worker thread, as the application does.
Result<ServerMounter::Mounted> mountOnWorker(const QString &url)
{
    Result<ServerMounter::Mounted> result = ServerMounter::Mounted{};
    std::thread worker([&] { result = ServerMounter::shared().mount(QUrl(url), nullptr); });
    worker.join();
    return result;
}
} // namespace

// Mounts through the session's real virtual file system daemon.
class GioServerMounterTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("no D-Bus session bus: the virtual file system daemon cannot start here");
    }

    // The daemon's local test share: a second mount finds it mounted and still succeeds.
    void localShareMountsTwice()
    {
        const auto first = mountOnWorker("localtest:///");
        if (!first && first.error().contains("not supported", Qt::CaseInsensitive))
            QSKIP("the localtest backend of gvfs is not available on this machine");
        QVERIFY2(first.ok(), qPrintable(first.error()));
        QVERIFY(!first->cancelled);
        const auto second = mountOnWorker("localtest:///");
        QVERIFY2(second.ok(), qPrintable(second.error()));
        // Without gvfs-fuse running the share has no folder; with it, the folder exists.
        if (!second->localPath.isEmpty())
            QVERIFY(QFileInfo(second->localPath).isDir());
    }

    void unknownShareFails()
    {
        const auto result = mountOnWorker("nosuchscheme://host/share");
        QVERIFY(!result.ok());
        QVERIFY(!result.error().isEmpty());
    }
};

TX_TEST_MAIN_GUI(GioServerMounterTest)
#include "tst_gioservermounter.moc"
