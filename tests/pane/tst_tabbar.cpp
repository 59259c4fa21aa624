/*
 * Exercises a pane's tabs together with the strip that shows them: parsing drag payloads, dropping
 * tabs across panes or within one, starting a drag, the close and add buttons, and tile widths.
 * Tabs are told apart by the folder they show, so tests open them on folders of one temporary tree
 * and compare the names in order. No drag is carried through whole: one test ends at the signal
 * that bears the payload, while others hand a payload straight to the receiving pane.
 */
#include "model/directorymodel.h"
#include "panetestsupport.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>

class TabBarTest : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    QUrl url(const QString &name) const { return QUrl::fromLocalFile(m_dir.path() + "/" + name); }

    // Turns folder names into URLs under the temporary folder for the shared helper. Without the
    // leading colons the name would find only this member.
    void openTabs(FilePaneViewController &pane, const QStringList &folders, int active)
    {
        ::openTabs(pane, folders, active, [this](const QString &name) { return url(name); });
    }

    static QStringList tabFolders(const FilePaneViewController &pane)
    {
        QStringList out;
        for (const PaneTabPtr &tab : pane.tabs())
            out << QDir(tab->model()->directoryURL().toLocalFile()).dirName();
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(TestSupport::makeTree(m_dir.path(), {"a/", "b/", "c/", "x/", "y/"}));
    }

    void parsePayload_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("pane");
        QTest::addColumn<qint64>("index");
        QTest::newRow("plain") << "P-1|2" << true << "P-1" << qint64(2);
        QTest::newRow("leading bars skipped") << "||P|0" << true << "P" << qint64(0);
        QTest::newRow("plus sign") << "P|+3" << true << "P" << qint64(3);
        // A negative index still parses; refusing it is left to the drop, as the negative index
        // case of drops shows.
        QTest::newRow("minus sign") << "P|-1" << true << "P" << qint64(-1);
        QTest::newRow("leading zeros") << "P|007" << true << "P" << qint64(7);
        QTest::newRow("no bar") << "P" << false << "" << qint64(0);
        QTest::newRow("nothing after the bar") << "P|" << false << "" << qint64(0);
        QTest::newRow("a further bar") << "P|1|2" << false << "" << qint64(0);
        // Bars are skipped only at the start. Here the second one comes after P, so the payload is
        // refused, unlike ||P|0.
        QTest::newRow("double bar") << "P||1" << false << "" << qint64(0);
        QTest::newRow("letters") << "P|1a" << false << "" << qint64(0);
        QTest::newRow("blank") << "P| 1" << false << "" << qint64(0);
        QTest::newRow("sign alone") << "P|-" << false << "" << qint64(0);
        // The number exceeds 9223372036854775807, the largest qint64, and must be refused rather
        // than clamped or wrapped.
        QTest::newRow("beyond 64 bits") << "P|99999999999999999999" << false << "" << qint64(0);
        QTest::newRow("empty") << "" << false << "" << qint64(0);
        QTest::newRow("only bars") << "|||" << false << "" << qint64(0);
    }

    void parsePayload()
    {
        QFETCH(QString, payload);
        QFETCH(bool, valid);
        QFETCH(QString, pane);
        QFETCH(qint64, index);
        const auto parsed = TabBarView::parsePayload(payload);
        QCOMPARE(parsed.has_value(), valid);
        // A refused payload has no pane or index to compare, so those columns are mere fillers in
        // its rows.
        if (parsed) {
            QCOMPARE(parsed->paneID, pane);
            QCOMPARE(parsed->index, index);
        }
    }

    void drops_data()
    {
        // A drop on the right pane's strip of a payload naming a pane and an index.
        QTest::addColumn<QString>("source"); // "left", "right" or "foreign"
        QTest::addColumn<int>("index");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<int>("leftActive");
        QTest::addColumn<QStringList>("right");
        QTest::addColumn<int>("rightActive");
        // A tab that moves lands at the end of the right strip and becomes active: index 2 when it
        // comes from the left, 1 when x is moved behind y. When the active b leaves the left pane,
        // c takes over its index 1 and becomes active.
        const QStringList abc{"a", "b", "c"}, xy{"x", "y"};
        // Left starts as [a, b, c] with b active, right as [x, y] with x active.
        QTest::newRow("middle active tab to the partner")
            << "left" << 1 << QStringList{"a", "c"} << 1 << QStringList{"x", "y", "b"} << 2;
        // b stays active, but its index falls from 1 to 0 once a has left.
        QTest::newRow("tab before the active one")
            << "left" << 0 << QStringList{"b", "c"} << 0 << QStringList{"x", "y", "a"} << 2;
        QTest::newRow("tab after the active one")
            << "left" << 2 << QStringList{"a", "b"} << 1 << QStringList{"x", "y", "c"} << 2;
        QTest::newRow("index out of range") << "left" << 3 << abc << 1 << xy << 0;
        QTest::newRow("negative index") << "left" << -1 << abc << 1 << xy << 0;
        QTest::newRow("a pane of another window") << "foreign" << 0 << abc << 1 << xy << 0;
        QTest::newRow("within the pane: first to the end")
            << "right" << 0 << abc << 1 << QStringList{"y", "x"} << 1;
        QTest::newRow("within the pane: out of range") << "right" << 2 << abc << 1 << xy << 0;
    }

    void drops()
    {
        QFETCH(QString, source);
        QFETCH(int, index);
        QFETCH(QStringList, left);
        QFETCH(int, leftActive);
        QFETCH(QStringList, right);
        QFETCH(int, rightActive);

        FakeContainer container;
        FilePaneViewController leftPane, rightPane, foreign;
        container.attach(&leftPane, &rightPane);
        openTabs(leftPane, {"a", "b", "c"}, 1);
        openTabs(rightPane, {"x", "y"}, 0);
        // This pane is not attached to the container, so its ID matches neither pane there. Index
        // 0 is a real tab of it, so the refusal rests on the pane alone.
        openTabs(foreign, {"a", "b"}, 0);
        // Put on b before the drop, to show that the tab arrives with its history and not just its
        // folder.
        const QList<QUrl> historyOfB{url("c")};
        if (source == "left")
            leftPane.tabs()[1]->backHistory = historyOfB;
        const QString id = source == "left"    ? leftPane.paneID()
                           : source == "right" ? rightPane.paneID()
                                               : foreign.paneID();
        rightPane.tabBarDidReceiveDraggedTab(rightPane.tabBar(), TabBarView::payload(id, index));
        QCOMPARE(tabFolders(leftPane), left);
        QCOMPARE(leftPane.activeTabIndex(), leftActive);
        QCOMPARE(tabFolders(rightPane), right);
        QCOMPARE(rightPane.activeTabIndex(), rightActive);
        // The strips are counted apart from the panes' own tab lists, to catch one being updated
        // without the other.
        QCOMPARE(rightPane.tabBar()->count(), right.size());
        QCOMPARE(leftPane.tabBar()->count(), left.size());
        if (source == "left" && right.size() == 3 && index == 1)
            QCOMPARE(rightPane.tabs().last()->backHistory, historyOfB); // history travels
    }

    void theLastTabStays()
    {
        FakeContainer container;
        FilePaneViewController leftPane, rightPane;
        container.attach(&leftPane, &rightPane);
        openTabs(leftPane, {"a"}, 0);
        openTabs(rightPane, {"x"}, 0);
        // The left pane's only tab is offered to the partner, then to its own pane, and neither
        // drop may change anything. No strip is passed, so the payload alone must tell where the
        // tab comes from.
        rightPane.tabBarDidReceiveDraggedTab(nullptr, TabBarView::payload(leftPane.paneID(), 0));
        leftPane.tabBarDidReceiveDraggedTab(nullptr, TabBarView::payload(leftPane.paneID(), 0));
        QCOMPARE(tabFolders(leftPane), QStringList{"a"});
        QCOMPARE(tabFolders(rightPane), QStringList{"x"});
        // Without a container there is no partner to take a tab from.
        FilePaneViewController alone;
        openTabs(alone, {"a"}, 0);
        // With two tabs on the left, the rule that keeps a last tab cannot be what turns this drop
        // down.
        openTabs(leftPane, {"a", "b"}, 0);
        alone.tabBarDidReceiveDraggedTab(nullptr, TabBarView::payload(leftPane.paneID(), 0));
        QCOMPARE(alone.tabs().size(), 1);
    }

    // Pressing a tab selects it, which updates the strip while the press is handled;
    // the drag that follows must still start, with the pressed tab's index.
    void pressThenDrag()
    {
        FilePaneViewController pane;
        // The last tab is active, so that pressing the first one really changes the selection.
        openTabs(pane, {"a", "b", "c"}, 2);
        pane.resize(700, 300);
        pane.show();
        pane.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&pane));
        TabBarView *strip = pane.tabBar();
        QSignalSpy drags(strip, &TabBarView::tabDragStarted);
        QWidget *tile = strip->tabWidget(0);
        QVERIFY(tile);
        const QPoint start = tile->rect().center();
        QTest::mousePress(tile, Qt::LeftButton, Qt::NoModifier, start);
        QCOMPARE(pane.activeTabIndex(), 0);
        QVERIFY(strip->isTabSelected(0));
        QPointer<QWidget> pressed(tile);
        const QPoint far = start + QPoint(QApplication::startDragDistance() * 3, 0);
        // A move has no button of its own, hence NoButton; the next argument tells that the left
        // one is still held.
        QMouseEvent move(QEvent::MouseMove, far, tile->mapToGlobal(far), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QVERIFY(pressed);
        QApplication::sendEvent(tile, &move);
        // The wait counts only signals that come after it begins, so the drag has to start from
        // the event loop once sendEvent has returned, not inside the move's handler.
        QVERIFY(drags.wait(2000));
        QCOMPARE(drags.first().first().toString(), TabBarView::payload(pane.paneID(), 0));
        // A second move of the same press starts nothing more.
        QApplication::sendEvent(tile, &move);
        // A second drag would start late too, so the event loop runs for a moment before the
        // count.
        QTest::qWait(50);
        QCOMPARE(drags.count(), 1);
        QTest::mouseRelease(tile, Qt::LeftButton, Qt::NoModifier, far);
    }

    void closeButtonsAndAddButton()
    {
        FilePaneViewController pane;
        openTabs(pane, {"a"}, 0);
        pane.show();
        pane.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&pane));
        // Whether a tab can be closed follows the number of tabs: a sole tab cannot, either of two
        // can, and the one left over again cannot.
        QVERIFY(!pane.tabBar()->isTabClosable(0));
        QTest::mouseClick(pane.tabBar()->addButton(), Qt::LeftButton);
        QCOMPARE(pane.tabs().size(), 2);
        QVERIFY(pane.tabBar()->isTabClosable(0) && pane.tabBar()->isTabClosable(1));
        // The close button's tile goes away while its click is being handled.
        QPointer<QWidget> tile = pane.tabBar()->tabWidget(1);
        auto *close = tile->findChild<QToolButton *>();
        QVERIFY(close);
        QTRY_VERIFY(close->isVisible());
        QTest::mouseClick(close, Qt::LeftButton);
        QCOMPARE(pane.tabs().size(), 1);
        // The tab is gone from the pane at once, but its tile may be deleted later from the event
        // loop; the QPointer turns null when that happens.
        QTRY_VERIFY(!tile);
        QVERIFY(!pane.tabBar()->isTabClosable(0));
    }

    void tileWidths()
    {
        FilePaneViewController pane;
        // The shared tree has no folder with this long name, so it is made before a tab opens on
        // it.
        QVERIFY(QDir(m_dir.path()).mkpath(QString(80, QLatin1Char('n'))));
        openTabs(pane, {"a", QString(80, QLatin1Char('n'))}, 0);
        pane.resize(900, 300);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        QTRY_VERIFY(pane.tabBar()->tabWidget(1)->width() > 0);
        // One letter must not shrink a tile below 70 pixels, nor eighty letters stretch one beyond
        // 200.
        QVERIFY(pane.tabBar()->tabWidget(0)->width() >= 70);
        QVERIFY(pane.tabBar()->tabWidget(1)->width() <= 200);
    }
};

TX_TEST_MAIN(TabBarTest)
#include "tst_tabbar.moc"
