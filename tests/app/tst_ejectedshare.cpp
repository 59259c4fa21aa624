#include "app/dualpaneviewcontroller.h"
#include "model/directorymodel.h"
#include "pane/filepaneviewcontroller.h"
#include "platform/servermounter.h"
#include "platform/volumesource.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <optional>
#include <thread>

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

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("no D-Bus session bus: the virtual file system service cannot start here");
        QVERIFY(m_dir.isValid());
        QVERIFY(TestSupport::makeTree(m_dir.path(), {"deep/er/inside.txt", "deep/beside.txt"}));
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
};

TX_TEST_MAIN(EjectedShareTest)
#include "tst_ejectedshare.moc"
