#include "actionsupport.h"
#include "fakequeue.h"
#include "pane/paneactions.h"
#include "pane/previewpanel.h"
#include "pane/previewwidget.h"
#include "panetestsupport.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

// The floating preview of a pane's selection: its items, its following the selection and
// the keys it hands to the pane.
class PreviewPanelTest : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    QUrl at(const QString &name) const
    {
        return QUrl::fromLocalFile(m_dir.path() + "/files/" + name);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(TestSupport::makeTree(m_dir.path(),
                                      {"files/a.txt", "files/b.txt", "files/c.txt", "other/"}));
    }

    void previewFollowsTheSelectionAndHandsKeysToThePane()
    {
        FilePaneViewController pane, partner;
        FakeContainer container;
        container.attach(&pane, &partner);
        pane.setDirectoryURL(at(QString()));
        partner.setDirectoryURL(QUrl::fromLocalFile(m_dir.path() + "/other"));
        pane.resize(500, 400);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        PreviewPanel &panel = PreviewPanel::shared();

        selectNames(pane, {"a.txt", "b.txt", "c.txt"});
        QTest::keyClick(pane.tableView(), Qt::Key_Space);
        QVERIFY(panel.isVisible());
        QCOMPARE(panel.controller(), &pane);
        QCOMPARE(panel.numberOfPreviewItems(), 3);
        QCOMPARE(panel.previewItem(0), at("a.txt"));
        QCOMPARE(panel.previewItem(2), at("c.txt"));
        QVERIFY(panel.previewItem(3).isEmpty());
        QVERIFY(panel.previewItem(-1).isEmpty());
        QCOMPARE(panel.previewWidget()->item(), at("a.txt"));
        panel.setCurrentIndex(2);
        QCOMPARE(panel.previewWidget()->item(), at("c.txt"));

        // A new selection is shown at once; an index past its end is not asked for.
        PaneActions::selectListRow(&pane, 1);
        QCOMPARE(panel.numberOfPreviewItems(), 1);
        QCOMPARE(panel.currentIndex(), 0);
        QCOMPARE(panel.previewWidget()->item(), at("b.txt"));

        // Keys typed in the panel: arrows move the list, F5 copies, Space hides.
        QTest::keyClick(&panel, Qt::Key_Down);
        QCOMPARE(itemNames(pane.selectedItems()), QStringList{"c.txt"});
        QCOMPARE(panel.previewWidget()->item(), at("c.txt"));
        FakeTransferQueue queue{&pane, &partner};
        QTest::keyClick(&panel, Qt::Key_F5);
        QCOMPARE(queue.tasks.size(), 1);
        QCOMPARE(queue.tasks[0].sources, QList<QUrl>{at("c.txt")});
        QCOMPARE(queue.tasks[0].destination, partner.directoryURL());
        QTest::keyClick(&panel, Qt::Key_Space);
        QVERIFY(!panel.isVisible());

        // With nothing selected the panel has no items.
        pane.tableView()->selectionModel()->clearSelection();
        QTest::keyClick(pane.tableView(), Qt::Key_Space);
        QVERIFY(panel.isVisible());
        QCOMPARE(panel.numberOfPreviewItems(), 0);
        QVERIFY(panel.previewWidget()->item().isEmpty());
        panel.hide();
    }

    // F2 with the preview window in front: the typed name goes to the rename field and
    // the item is renamed on disk.
    void renameWhileThePreviewIsOpen()
    {
        QVERIFY(TestSupport::makeTree(m_dir.path(), {"rename/old.txt"}));
        FilePaneViewController pane;
        pane.setDirectoryURL(QUrl::fromLocalFile(m_dir.path() + "/rename"));
        pane.resize(500, 400);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        selectNames(pane, {"old.txt"});
        QTest::keyClick(pane.tableView(), Qt::Key_Space);
        PreviewPanel &panel = PreviewPanel::shared();
        QVERIFY(panel.isVisible());
        QTRY_COMPARE(QApplication::activeWindow(), &panel);

        QTest::keyClick(&panel, Qt::Key_F2);
        QTRY_VERIFY(qobject_cast<QLineEdit *>(QApplication::focusWidget()));
        QWidget *field = QApplication::focusWidget();
        QVERIFY(pane.tableView()->isAncestorOf(field));
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, "new.txt");
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_VERIFY(QFile::exists(m_dir.path() + "/rename/new.txt"));
        QVERIFY(!QFile::exists(m_dir.path() + "/rename/old.txt"));
        panel.hide();
    }
};

TX_TEST_MAIN(PreviewPanelTest)
#include "tst_previewpanel.moc"
