#include "app/dualpaneviewcontroller.h"
#include "app/sidebarviewcontroller.h"
#include "model/directorymodel.h"
#include "model/l10n.h"
#include "pane/filepaneviewcontroller.h"
#include "platform/pathcodec.h"
#include "platform/servermounter.h"
#include "platform/userdefaults.h"
#include "platform/volumesource.h"
#include "support/scriptedalerts.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>

#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A thread of this session's share server waits for a pipe's writer (the server opens a
// pipe that a program asked it to read).
bool shareServerWaitsForAWriter()
{
    const QByteArray bus = "DBUS_SESSION_BUS_ADDRESS=" + qgetenv("DBUS_SESSION_BUS_ADDRESS");
    for (const QString &pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // The name first: the environment of a process stuck in the kernel cannot be read.
        if (TestSupport::readFile("/proc/" + pid + "/comm") != "gvfsd-localtest\n"
            || !TestSupport::readFile("/proc/" + pid + "/environ").split('\0').contains(bus))
            continue;
        const QString tasks = "/proc/" + pid + "/task/";
        for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (TestSupport::readFile(tasks + task + "/wchan") == "wait_for_partner")
                return true;
    }
    return false;
}

// Folder-size walks of this process under way: threads that do not wait for work.
int walksUnderWay()
{
    int busy = 0;
    const QString tasks = QStringLiteral("/proc/self/task/");
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString thread = tasks + task;
        if (TestSupport::readFile(thread + "/comm") == "tx-folder-size\n"
            && TestSupport::readFile(thread + "/syscall").split(' ').value(0) != "202")
            ++busy;
    }
    return busy;
}

} // namespace

// A share mounted through the session's virtual file system service (its local test
// share, which shows this machine's own folders through the service's FUSE bridge) and
// ejected as the sidebar ejects it: the panes that showed its folders move to the nearest
// folder left, as after a local folder's removal, instead of keeping its rows.
class EjectedShareTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_mountPoint;

    static QStringList names(const DirectoryModel *model)
    {
        QStringList list;
        for (const FileItem &item : model->items())
            list << item.name;
        return list;
    }

    static std::optional<Status> ejectNow(const QString &mountPoint)
    {
        std::optional<Status> answer;
        VolumeSource::shared().eject(QUrl::fromLocalFile(mountPoint),
                                     [&answer](Status status) { answer = status; });
        if (!QTest::qWaitFor([&] { return answer.has_value(); }, 20000))
            return std::nullopt;
        return answer;
    }

    static void useLanguage(bool spanish)
    {
        UserDefaults::standard().setValue(QStringLiteral("languageOverride"), spanish ? 1 : 2);
        L10n::resetForTesting();
    }

    // Mounts the share unless it is; its FUSE folder, or nothing.
    QString mountShare()
    {
        // In a fresh session the service's FUSE bridge can come up after the first mount,
        // which then has no folder (and this process remembers it so): mounted again a
        // moment later, the share has one.
        for (int attempt = 0; attempt < 5; ++attempt) {
            Result<ServerMounter::Mounted> mounted = ServerMounter::Mounted{};
            std::thread worker(
                [&] { mounted = ServerMounter::shared().mount(QUrl("localtest:///"), nullptr); });
            worker.join();
            if (!mounted)
                return {};
            if (!mounted->localPath.isEmpty())
                return mounted->localPath;
            QTest::qWait(500);
            QProcess::execute(QStringLiteral("gio"), {"mount", "-u", "localtest:///"});
        }
        return {};
    }

    QString shareName() const
    {
        for (const MountedVolume &volume : VolumeSource::shared().volumes())
            if (volume.url == QUrl::fromLocalFile(m_mountPoint))
                return volume.name;
        return {};
    }

    // The eject button of the share in a sidebar, once the sidebar lists it.
    QToolButton *ejectButton(SidebarViewController *sidebar) const
    {
        const QString name = shareName();
        QTreeWidgetItem *locations = sidebar->outlineView()->topLevelItem(1);
        for (int i = 0; locations && i < locations->childCount(); ++i) {
            if (!name.isEmpty() && locations->child(i)->text(0) == name)
                return qobject_cast<QToolButton *>(
                    sidebar->outlineView()->itemWidget(locations->child(i), 1));
        }
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("no D-Bus session bus: the virtual file system service cannot start here");
        QVERIFY(m_dir.isValid());
        QVERIFY(TestSupport::makeTree(m_dir.path(), {"deep/er/inside.txt", "deep/beside.txt"}));
        TestSupport::mountLocalTestShare();
    }

    void cleanupTestCase()
    {
        if (!m_mountPoint.isEmpty() && QFileInfo::exists(m_mountPoint + m_dir.path()))
            (void)ejectNow(m_mountPoint);
    }

    void panesLeaveTheFoldersOfAnEjectedShare()
    {
        // In a fresh session the service's FUSE bridge can come up after the first mount,
        // which then has no folder (and this process remembers it so): mounted again a
        // moment later, the share has one.
        for (int attempt = 0; attempt < 5 && m_mountPoint.isEmpty(); ++attempt) {
            Result<ServerMounter::Mounted> mounted = ServerMounter::Mounted{};
            std::thread worker(
                [&] { mounted = ServerMounter::shared().mount(QUrl("localtest:///"), nullptr); });
            worker.join();
            if (!mounted && mounted.error().contains("not supported", Qt::CaseInsensitive))
                QSKIP("the local test share of gvfs is not available on this machine");
            QVERIFY2(mounted.ok(), qPrintable(mounted.error()));
            m_mountPoint = mounted->localPath;
            if (m_mountPoint.isEmpty()) {
                QTest::qWait(500);
                QProcess::execute(QStringLiteral("gio"), {"mount", "-u", "localtest:///"});
            }
        }
        if (m_mountPoint.isEmpty())
            QSKIP("the virtual file system service has no FUSE bridge here");
        const QString deep = m_mountPoint + m_dir.path() + "/deep";
        QTRY_VERIFY(QFileInfo(deep + "/er").isDir());

        DualPaneViewController container;
        FilePaneViewController *left = container.leftPane();
        FilePaneViewController *right = container.rightPane();
        left->setDirectoryURL(QUrl::fromLocalFile(deep + "/er"));
        QTRY_COMPARE(names(left->activeModel()), QStringList{"inside.txt"});
        // The right pane shows the share in a tab that is not the active one.
        right->newTab();
        right->setDirectoryURL(QUrl::fromLocalFile(deep));
        QTRY_COMPARE(names(right->activeModel()), (QStringList{"er", "beside.txt"}));
        right->selectTab(0);
        DirectoryModel *hidden = right->tabs().at(1)->model();

        const std::optional<Status> ejected = ejectNow(m_mountPoint);
        QVERIFY2(ejected, "the eject did not end");
        QVERIFY2(ejected->ok(), qPrintable(ejected->error()));
        QVERIFY(!QFileInfo::exists(deep));

        // An existing folder above the ones shown, listed afresh. (Which one is nearest is
        // the service's to say: its bridge can answer for a parent a moment longer.)
        auto leftTheShare = [&](const DirectoryModel *model) {
            const QString folder = model->directoryURL().toLocalFile();
            return deep.startsWith(folder + QLatin1Char('/')) && QFileInfo(folder).isDir()
                   && names(model)
                          == QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot,
                                                    QDir::DirsFirst | QDir::Name);
        };
        auto where = [&](const DirectoryModel *model) {
            const QString folder = model->directoryURL().toLocalFile();
            return QString(folder + QLatin1String(": ") + names(model).join(QLatin1Char(' '))
                           + QLatin1String(" / on disk: ")
                           + QDir(folder)
                                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                                 .join(QLatin1Char(' ')));
        };
        QTRY_VERIFY2(leftTheShare(left->activeModel()), qPrintable(where(left->activeModel())));
        QTRY_VERIFY2(leftTheShare(hidden), qPrintable(where(hidden)));
        QVERIFY(!names(left->activeModel()).contains("inside.txt"));
        QVERIFY(!names(hidden).contains("beside.txt"));
    }

    // Eject from the sidebar while the sizes of the share's folders are being summed:
    // the walks stop, the service drops what they asked, and the share goes, with no alert.
    void ejectWhileSizesAreSummed()
    {
        m_mountPoint = mountShare();
        if (m_mountPoint.isEmpty())
            QSKIP("the virtual file system service has no FUSE bridge here");
        QTemporaryDir tree;
        for (const char *top : {"a", "b", "c", "d"}) {
            for (int sub = 0; sub < 10; ++sub) {
                const QString folder = tree.path() + "/" + top + "/" + QString::number(sub);
                QVERIFY(QDir().mkpath(folder));
                for (int i = 0; i < 500; ++i)
                    QVERIFY(TestSupport::writeFile(folder + "/f" + QString::number(i), "x"));
            }
        }
        const QString shared = m_mountPoint + tree.path();
        QTRY_VERIFY(QFileInfo(shared + "/d/9").isDir());
        ScriptedAlerts alerts;
        DualPaneViewController container;
        container.resize(1000, 600);
        container.show();
        QVERIFY(QTest::qWaitForWindowExposed(&container));
        container.leftPane()->setDirectoryURL(QUrl::fromLocalFile(shared));
        QTRY_COMPARE(names(container.leftPane()->activeModel()), (QStringList{"a", "b", "c", "d"}));
        QToolButton *eject = nullptr;
        QTRY_VERIFY((eject = ejectButton(container.leftSidebar())));
        // The list asks for its folders' sizes as it shows them.
        QTRY_VERIFY(walksUnderWay() > 0);
        QTest::mouseClick(eject, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(shared), 20000);
        QCOMPARE(alerts.requests.size(), 0);
        QTRY_COMPARE(walksUnderWay(), 0);
    }

    // Another program's request to the share stays in flight (a read of a pipe that no one
    // writes to yet): the eject waits for it a while, then is refused with an alert that
    // says what to do, in the interface's language; once the request is over, the eject
    // goes through.
    void ejectRefusedWhileAnotherProgramKeepsTheShareBusy()
    {
        useLanguage(true);
        const auto english = qScopeGuard([] { useLanguage(false); });
        m_mountPoint = mountShare();
        if (m_mountPoint.isEmpty())
            QSKIP("the virtual file system service has no FUSE bridge here");
        const QString pipe = m_dir.path() + "/pipe";
        QVERIFY(::mkfifo(PathCodec::encode(pipe).constData(), 0600) == 0);
        QProcess other;
        other.start("gio", {"cat", "localtest://" + pipe});
        auto release = qScopeGuard([&] {
            // A writer that comes and goes ends the read.
            const int fd = ::open(PathCodec::encode(pipe).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
            other.waitForFinished(10000);
        });
        QTRY_VERIFY(shareServerWaitsForAWriter());

        ScriptedAlerts alerts;
        SidebarViewController sidebar;
        QToolButton *eject = nullptr;
        QTRY_VERIFY((eject = ejectButton(&sidebar)));
        const QString name = shareName();
        QTest::mouseClick(eject, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(alerts.requests.size(), 1, 30000);
        QCOMPARE(alerts.requests[0].message, "No se pudo expulsar «" + name + "»");
        QCOMPARE(alerts.requests[0].informativeText,
                 QStringLiteral("El volumen sigue ocupado. Cierra los archivos abiertos en él y "
                                "las ventanas de otros programas que muestren sus carpetas, y "
                                "vuelve a intentarlo."));
        QVERIFY(QFileInfo(m_mountPoint + m_dir.path()).isDir());

        release.dismiss();
        const int fd = ::open(PathCodec::encode(pipe).constData(), O_WRONLY | O_NONBLOCK);
        QVERIFY(fd >= 0);
        ::close(fd);
        QVERIFY(other.waitForFinished(10000));
        QTest::mouseClick(eject, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(m_mountPoint + m_dir.path()), 30000);
        QCOMPARE(alerts.requests.size(), 1);
    }
};

TX_TEST_MAIN(EjectedShareTest)
#include "tst_ejectedshare.moc"
