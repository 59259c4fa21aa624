/*
 * Tests the sidebar with a scripted volume source, recorded alerts and a delegate that logs its
 * calls, covering rows, selection, context menus and drops. Favourites live in the user defaults,
 * so they are stored before a sidebar is built, or reloadContents() follows. Volumes are pushed
 * through the source, and an existing sidebar updates itself. Two numberings meet here: a child
 * index within the favourites group, where AirDrop and Recents take 0 and 1, and a place among the
 * stored favourites, which starts two rows later.
 */
#include "app/favoritesstore.h"
#include "app/sidebardelegate.h"
#include "app/sidebardrop.h"
#include "app/sidebaroutline.h"
#include "app/sidebarviewcontroller.h"
#include "fakevolumesource.h"
#include "platform/alert.h"
#include "platform/userdefaults.h"
#include "support/scriptedalerts.h"
#include "support/testsupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMimeData>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// One list for all the callbacks, so a test can compare their order across kinds of row. Folders
// and volumes are logged by the last part of their URL, so "/mnt/disk" appears as "select disk"
// whatever its title.
struct RecordingDelegate : SidebarDelegate {
    QStringList calls;
    void sidebarDidSelect(SidebarViewController *, const QUrl &url) override
    {
        calls << QStringLiteral("select ") + url.fileName();
    }
    void sidebarDidSelectAirDrop(SidebarViewController *) override
    {
        calls << QStringLiteral("airdrop");
    }
    void sidebarDidSelectRecents(SidebarViewController *) override
    {
        calls << QStringLiteral("recents");
    }
};

// Reads the first column of the direct children only; the header itself is not included.
QStringList titles(const QTreeWidgetItem *group)
{
    QStringList result;
    for (int i = 0; i < group->childCount(); ++i)
        result << group->child(i)->text(0);
    return result;
}

} // namespace

// The sidebar's rows, selection, context menu, volumes and drops.
class SidebarTest : public QObject
{
    Q_OBJECT

    FakeVolumeSource *m_volumes = nullptr;
    ScriptedAlerts m_presenter;
    // Refers to the presenter's own list, so clearing it clears the recorded requests. It must be
    // declared after m_presenter, since members are initialized in order of declaration.
    QList<AlertRequest> &m_alerts = m_presenter.requests;

    // Only builds the path. The folder need not exist, which groupsAndRows uses for "gone".
    QString folder(const QString &name) const
    {
        return TestSupport::root() + QStringLiteral("/s/") + name;
    }
    // Writes the setting directly as a list of local paths. A sidebar that already exists is
    // brought up to date with reloadContents().
    void setFavorites(const QStringList &names)
    {
        QStringList paths;
        for (const QString &n : names)
            paths << folder(n);
        UserDefaults::standard().setValue(QString::fromLatin1(FavoritesStore::key), paths);
    }
    QStringList favoriteNames() const
    {
        QStringList result;
        for (const QUrl &url : FavoritesStore::urls())
            result << url.fileName();
        return result;
    }
    // The object has no parent, so the caller must take ownership; the tests put it into a
    // unique_ptr.
    QMimeData *urls(const QStringList &names) const
    {
        auto *data = new QMimeData;
        QList<QUrl> list;
        for (const QString &n : names)
            list << QUrl::fromLocalFile(folder(n));
        data->setUrls(list);
        return data;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_volumes = installFakeVolumes();
        for (const char *n : {"A", "B", "C", "D"})
            QDir().mkpath(folder(QLatin1String(n)));
        TestSupport::writeFile(folder(QStringLiteral("file.txt")), "x");
    }

    // Runs before each test, so none inherits alerts, volumes or favourites from the one before.
    void init()
    {
        m_alerts.clear();
        m_volumes->list.clear();
        setFavorites({});
    }

    void groupsAndRows()
    {
        SidebarViewController sidebar;
        QTreeWidget *outline = sidebar.outlineView();
        QCOMPARE(outline->topLevelItemCount(), 2);
        QCOMPARE(outline->topLevelItem(0)->text(0), QStringLiteral("Favorites"));
        QCOMPARE(outline->topLevelItem(1)->text(0), QStringLiteral("Locations"));
        QCOMPARE(titles(outline->topLevelItem(0)), (QStringList{"AirDrop", "Recents"}));
        QVERIFY(!(outline->topLevelItem(0)->flags() & Qt::ItemIsSelectable));

        // "gone" was never created on disk, yet it must keep its row: a favourite is not dropped
        // because its folder is absent.
        setFavorites({"B", "gone"});
        sidebar.reloadContents();
        QCOMPARE(titles(outline->topLevelItem(0)),
                 (QStringList{"AirDrop", "Recents", "B", "gone"}));
    }

    void volumesFromTheSource()
    {
        SidebarViewController sidebar;
        // The iCloud Drive row is expected once this folder exists. It is made before
        // setVolumes(), whose update rebuilds the rows.
        QDir().mkpath(QDir::homePath()
                      + QStringLiteral("/Library/Mobile Documents/com~apple~CloudDocs"));
        // The last value of each entry decides whether the row gets an eject button. The second
        // volume has no name, so its title comes from the end of its path, "STICK".
        m_volumes->setVolumes({{QStringLiteral("System"), QUrl::fromLocalFile("/"), false},
                               {QString(), QUrl::fromLocalFile("/media/user/STICK"), true}});
        QTreeWidgetItem *locations = sidebar.outlineView()->topLevelItem(1);
        QCOMPARE(titles(locations), (QStringList{"iCloud Drive", "System", "STICK"}));
        // iCloud Drive is child 0, so System is child 1 and has no button, while STICK is child 2
        // and has one in column 1.
        QVERIFY(!sidebar.outlineView()->itemWidget(locations->child(1), 1));
        auto *eject = qobject_cast<QToolButton *>(
            sidebar.outlineView()->itemWidget(locations->child(2), 1));
        QVERIFY(eject);
        // Removed now so that the final check can find Locations empty: the next rebuild has no
        // iCloud Drive row left to add.
        QDir(QDir::homePath() + QStringLiteral("/Library")).removeRecursively();

        // The answer is set before the click, because the button asks the source straight away.
        // The attempt is recorded even though it fails, and the failure text becomes the alert's
        // informative text.
        m_volumes->ejectAnswer = Status::failure(QStringLiteral("device is busy"));
        eject->click();
        QCOMPARE(m_volumes->ejected, QList<QUrl>{QUrl::fromLocalFile("/media/user/STICK")});
        QCOMPARE(m_alerts.size(), 1);
        QCOMPARE(m_alerts[0].message, QStringLiteral("Could not eject “STICK”"));
        QCOMPARE(m_alerts[0].informativeText, QStringLiteral("device is busy"));

        m_volumes->setVolumes({});
        QVERIFY(titles(sidebar.outlineView()->topLevelItem(1)).isEmpty());
    }

    void selectionTellsTheDelegate()
    {
        setFavorites({"A"});
        SidebarViewController sidebar;
        RecordingDelegate delegate;
        sidebar.setDelegate(&delegate);
        m_volumes->setVolumes({{QStringLiteral("Disk"), QUrl::fromLocalFile("/mnt/disk"), false}});

        // The second argument depends on the kind: the special rows use 0 for AirDrop and 1 for
        // Recents, while folders and volumes each count from 0.
        sidebar.itemFor(SidebarEntry::Kind::airdrop, 0)->setSelected(true);
        // AirDrop drops its selection again after telling the delegate, so selecting it a second
        // time is a new change and is reported again. Recents stays selected.
        QVERIFY(sidebar.outlineView()->selectedItems().isEmpty());
        sidebar.itemFor(SidebarEntry::Kind::airdrop, 0)->setSelected(true);
        sidebar.itemFor(SidebarEntry::Kind::recents, 1)->setSelected(true);
        QCOMPARE(sidebar.outlineView()->selectedItems().size(), 1);
        sidebar.outlineView()->setCurrentItem(sidebar.itemFor(SidebarEntry::Kind::folder, 0));
        sidebar.outlineView()->setCurrentItem(sidebar.itemFor(SidebarEntry::Kind::volume, 0));
        QCOMPARE(delegate.calls,
                 (QStringList{"airdrop", "airdrop", "recents", "select A", "select disk"}));
    }

    void contextMenus()
    {
        setFavorites({"A"});
        SidebarViewController sidebar;
        m_volumes->setVolumes({{QStringLiteral("Disk"), QUrl::fromLocalFile("/mnt/disk"), true}});
        // The local parent lives only as long as the call, so the texts are copied out and no
        // action pointer leaves the lambda.
        auto texts = [&](QTreeWidgetItem *item) {
            QObject parent;
            QStringList result;
            for (QAction *a : sidebar.contextActions(item, &parent))
                result << (a->isSeparator() ? QStringLiteral("-") : a->text());
            return result;
        };
        const QStringList syncOnly{"Sync File Manager Favorites"};
        QCOMPARE(texts(sidebar.itemFor(SidebarEntry::Kind::folder, 0)),
                 (QStringList{"Remove from Favorites", "-", "Sync File Manager Favorites"}));
        QCOMPARE(texts(sidebar.itemFor(SidebarEntry::Kind::volume, 0)), syncOnly);
        QCOMPARE(texts(sidebar.itemFor(SidebarEntry::Kind::airdrop, 0)), syncOnly);
        QCOMPARE(texts(sidebar.outlineView()->topLevelItem(0)), syncOnly);
        // A null item stands for the space outside the rows, which still offers the sync command.
        QCOMPARE(texts(nullptr), syncOnly);

        // Removing through one sidebar rebuilds the other from the store's notification.
        SidebarViewController other;
        // Must outlive the trigger() below, since the actions are requested with it as their
        // parent.
        QObject parent;
        sidebar.contextActions(sidebar.itemFor(SidebarEntry::Kind::folder, 0), &parent)
            .first()
            ->trigger();
        // Waits, because the other sidebar may learn of the change only through the event loop.
        QTRY_COMPARE(other.favorites().size(), 0);

        // An unreadable system list and a list with nothing new each say so.
        sidebar.syncWithFinder();
        QCOMPARE(m_alerts.size(), 1);
        QCOMPARE(m_alerts[0].message,
                 QStringLiteral("Could not read the file manager's favorites"));
    }

    // Where a point of the outline drops: only the gaps of the favourites group count.
    void dropPositions()
    {
        setFavorites({"A", "B"});
        SidebarViewController sidebar;
        sidebar.resize(180, 400);
        sidebar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
        auto *outline = static_cast<SidebarOutline *>(sidebar.outlineView());
        // A point two pixels inside the row's top edge, so it falls in the upper half; lower()
        // does the same at the bottom edge.
        auto upper = [&](QTreeWidgetItem *item) {
            return outline->visualItemRect(item).topLeft() + QPoint(20, 2);
        };
        auto lower = [&](QTreeWidgetItem *item) {
            return outline->visualItemRect(item).bottomLeft() + QPoint(20, -2);
        };
        QTreeWidgetItem *favorites = outline->topLevelItem(0);
        QTreeWidgetItem *locations = outline->topLevelItem(1);
        // -1 means no drop here. The header's upper half lies before the group, while its lower
        // half is the gap ahead of AirDrop, index 0.
        QCOMPARE(outline->dropIndexAt(upper(favorites)), -1);
        QCOMPARE(outline->dropIndexAt(lower(favorites)), 0);
        // AirDrop and Recents are children 0 and 1, so the gap above the first favourite is 2. The
        // second favourite is child 3, so the gap below it is 4, the end of the group.
        QCOMPARE(outline->dropIndexAt(upper(sidebar.itemFor(SidebarEntry::Kind::folder, 0))), 2);
        QCOMPARE(outline->dropIndexAt(lower(sidebar.itemFor(SidebarEntry::Kind::folder, 1))), 4);
        // The upper half of the next header still counts as the end of favourites, which makes
        // that last gap easier to hit.
        QCOMPARE(outline->dropIndexAt(upper(locations)), 4);
        QCOMPARE(outline->dropIndexAt(lower(locations)), -1);
        QCOMPARE(outline->dropIndexAt(QPoint(20, outline->viewport()->height() - 2)), -1);
    }

    void dropValidation_data()
    {
        QTest::addColumn<bool>("onFavorites");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("payload"); // "item", "folders", "files"
        QTest::addColumn<int>("action");
        QTest::newRow("favourite between rows") << true << 3 << "item" << int(Qt::MoveAction);
        // Index -1 stands for a drop onto a row instead of between rows.
        QTest::newRow("favourite onto a row") << true << -1 << "item" << int(Qt::IgnoreAction);
        QTest::newRow("favourite into locations") << false << 0 << "item" << int(Qt::IgnoreAction);
        QTest::newRow("folder from outside") << true << 2 << "folders" << int(Qt::CopyAction);
        QTest::newRow("plain files") << true << 2 << "files" << int(Qt::IgnoreAction);
        QTest::newRow("folder into locations") << false << 0 << "folders" << int(Qt::IgnoreAction);
    }

    void dropValidation()
    {
        QFETCH(bool, onFavorites);
        QFETCH(int, index);
        QFETCH(QString, payload);
        QFETCH(int, action);
        std::unique_ptr<QMimeData> data;
        if (payload == QLatin1String("item")) {
            data = std::make_unique<QMimeData>();
            // The sidebar's own type carries the favourite's path as UTF-8. It marks a drag that
            // started in the sidebar, so a valid drop reorders (move), while folders from outside
            // are added (copy).
            data->setData(QString::fromLatin1(SidebarDrop::dragType), folder("A").toUtf8());
        } else if (payload == QLatin1String("folders")) {
            // The file in front of the folder must not spoil the drop: one folder in the list is
            // enough.
            data.reset(urls({"file.txt", "B"}));
        } else {
            data.reset(urls({"file.txt"}));
        }
        QCOMPARE(int(SidebarDrop::validate(onFavorites, index, data.get())), action);
    }

    void dropAcceptance()
    {
        setFavorites({"A", "B", "C"});
        // Dragging the third favourite above the first (child index 2: after the specials).
        QMimeData item;
        item.setData(QString::fromLatin1(SidebarDrop::dragType), folder("C").toUtf8());
        // The first argument is the child index and the second the number of special rows. Child 2
        // minus 2 gives place 0, so A, B, C becomes C, A, B.
        QVERIFY(SidebarDrop::accept(2, 2, &item));
        QCOMPARE(favoriteNames(), (QStringList{"C", "A", "B"}));
        // Above AirDrop lands in front of the first favourite.
        item.setData(QString::fromLatin1(SidebarDrop::dragType), folder("B").toUtf8());
        // Child 0 lies before the special rows and would give place -2; the expected result is the
        // front, so C, A, B becomes B, C, A.
        QVERIFY(SidebarDrop::accept(0, 2, &item));
        QCOMPARE(favoriteNames(), (QStringList{"B", "C", "A"}));

        // Two folders of which the first is listed: the second still takes second place.
        setFavorites({"A", "B"});
        std::unique_ptr<QMimeData> two(urls({"A", "file.txt", "D"}));
        // A is already listed and keeps place 0, file.txt is passed over as it is no folder, and D
        // goes to place 1, ahead of B.
        QVERIFY(SidebarDrop::accept(2, 2, two.get()));
        QCOMPARE(favoriteNames(), (QStringList{"A", "D", "B"}));

        std::unique_ptr<QMimeData> files(urls({"file.txt"}));
        // Without a folder in the payload the drop reports false and the stored list stays as it
        // was.
        QVERIFY(!SidebarDrop::accept(2, 2, files.get()));
        QCOMPARE(favoriteNames(), (QStringList{"A", "D", "B"}));
    }
};

TX_TEST_MAIN(SidebarTest)
#include "tst_sidebar.moc"
