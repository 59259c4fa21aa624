/*
 * Sends key presses to the pane views and checks where each one ends up. The tests of single views
 * use small fixed models, and two of them read the requests back from a recording handler set as
 * key delegate. The last test drives two full panes through a fake container and checks focus,
 * folders and files on disk. The order of setup matters: the window is shown and active, and the
 * view has been given focus, before any key is sent.
 */
#include "model/directorymodel.h"
#include "pane/panebrowserview.h"
#include "pane/panecollectionview.h"
#include "pane/paneitemmodel.h"
#include "pane/panekeyhandler.h"
#include "pane/panetableview.h"
#include "panetestsupport.h"
#include "support/testsupport.h"
#include "transfers/transferqueue.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTemporaryDir>

namespace {
// Records what the key map asked for.
class RecordingHandler : public PaneKeyHandler
{
public:
    // Requests in the order they came. Tests compare the whole list, so a key handled twice fails
    // too: one Return must give {"open"}, not {"open", "open"}.
    QStringList calls;
    void openSelection() override { calls << "open"; }
    void goUp() override { calls << "up"; }
    void paneDidRequestSwitchPane() override { calls << "switch"; }
    void rename() override { calls << "rename"; }
    void internalView() override { calls << "viewer"; }
    void transferSelectionToOtherPane(FileOperations::Kind kind) override
    {
        calls << (kind == FileOperations::Kind::copy ? "copy" : "move");
    }
    void togglePreviewPanel() override { calls << "preview"; }
    void paneViewDidTakeFocus() override {}
};

// Builds rows 0 to 3 in the order listed below. The parent owns the model; callers pass the view
// itself, so the model goes away with its view.
QStandardItemModel *namesModel(QObject *parent)
{
    auto *model = new QStandardItemModel(parent);
    for (const char *name : {"alpha", "beta", "f one", "f two"}) {
        auto *item = new QStandardItem(QString::fromLatin1(name));
        // The constructor sets only the display text. The name is stored under NameRole as well,
        // for code that asks for it by that role.
        item->setData(QString::fromLatin1(name), PaneItemModel::NameRole);
        model->appendRow(item);
    }
    return model;
}
} // namespace

class PaneKeysTest : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    void keyMap_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("call"); // empty: not the pane's, the view gets it
        QTest::newRow("Return") << int(Qt::Key_Return) << 0 << "open";
        // The keypad key arrives with KeypadModifier set, so a map that accepted only unmodified
        // keys would miss it.
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << "open";
        QTest::newRow("Alt-Return") << int(Qt::Key_Return) << int(Qt::AltModifier) << "open";
        QTest::newRow("Backspace") << int(Qt::Key_Backspace) << 0 << "up";
        QTest::newRow("Tab") << int(Qt::Key_Tab) << 0 << "switch";
        QTest::newRow("Space") << int(Qt::Key_Space) << 0 << "preview";
        QTest::newRow("Alt-Space") << int(Qt::Key_Space) << int(Qt::AltModifier) << "preview";
        QTest::newRow("F2") << int(Qt::Key_F2) << 0 << "rename";
        QTest::newRow("F3") << int(Qt::Key_F3) << 0 << "viewer";
        QTest::newRow("F5") << int(Qt::Key_F5) << 0 << "copy";
        QTest::newRow("Shift-F5") << int(Qt::Key_F5) << int(Qt::ShiftModifier) << "copy";
        QTest::newRow("F6") << int(Qt::Key_F6) << 0 << "move";
        QTest::newRow("Backtab") << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << "";
        // Shift-Tab may arrive as Key_Backtab or as Key_Tab with Shift, and the pane must leave
        // both alone. Looking at the key code without its modifiers would take this one for a
        // plain Tab and switch panes.
        QTest::newRow("Shift-Tab") << int(Qt::Key_Tab) << int(Qt::ShiftModifier) << "";
        QTest::newRow("F1") << int(Qt::Key_F1) << 0 << "";
        QTest::newRow("F4") << int(Qt::Key_F4) << 0 << "";
        QTest::newRow("forward Delete") << int(Qt::Key_Delete) << 0 << "";
        QTest::newRow("Down") << int(Qt::Key_Down) << 0 << "";
    }

    // The same map in each of the three views.
    void keyMap()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, call);
        const QStringList expected = call.isEmpty() ? QStringList{} : QStringList{call};

        QWidget window;
        auto *layout = new QHBoxLayout(&window);
        RecordingHandler handler;
        auto *list = new PaneTableView;
        list->setModel(namesModel(list));
        list->setKeyDelegate(&handler);
        auto *icons = new PaneCollectionView;
        icons->setModel(namesModel(icons));
        icons->setKeyDelegate(&handler);
        auto *columns = new PaneBrowserView;
        columns->setKeyDelegate(&handler);
        // The folder is still empty here, since keysDrivePanes() fills it later. The root alone
        // has to give the browser a column.
        columns->setRootURL(QUrl::fromLocalFile(m_dir.path()));
        auto *after = new QLineEdit;
        layout->addWidget(list);
        layout->addWidget(icons);
        layout->addWidget(columns);
        layout->addWidget(after);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        QList<QWidget *> views{list, icons};
        // The browser's keys are tested on its first column, not on the browser widget. first()
        // needs a non-empty list, so this check has to come before it.
        QVERIFY(!columns->columnViews().isEmpty());
        views << columns->columnViews().first();
        for (QWidget *view : views) {
            // The views share one handler. Without the reset, the second view's Return would be
            // compared as {"open", "open"}.
            handler.calls.clear();
            view->setFocus();
            // Focus can arrive late, hence the retry. On failure the message names the view, the
            // widget holding focus and whether the window is active.
            QTRY_VERIFY2(view->hasFocus(),
                         qPrintable(
                             QString("%1 focus=%2 active=%3")
                                 .arg(view->metaObject()->className())
                                 .arg(QApplication::focusWidget()
                                          ? QApplication::focusWidget()->metaObject()->className()
                                          : "none")
                                 .arg(QApplication::activeWindow() == &window)));
            QTest::keyClick(view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
            // There is no retry, so the request must be made while the key event is being
            // delivered, not from a queued call.
            QCOMPARE(handler.calls, expected);
        }
    }

    // With no delegate set, a mapped key has no effect but must still be swallowed, or Qt would
    // use Tab to move focus. Shift-Tab is unmapped and does move it, which also shows that the
    // line edit can be reached.
    void mappedKeysAreConsumedWithoutAHandler()
    {
        QWidget window;
        auto *layout = new QHBoxLayout(&window);
        auto *list = new PaneTableView;
        list->setModel(namesModel(list));
        auto *other = new QLineEdit;
        layout->addWidget(list);
        layout->addWidget(other);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        list->setFocus();
        QTRY_VERIFY(list->hasFocus());
        QTest::keyClick(list, Qt::Key_Tab);
        QVERIFY(list->hasFocus()); // Tab did not travel
        QTest::keyClick(list, Qt::Key_Tab, Qt::ShiftModifier);
        QTRY_VERIFY(other->hasFocus()); // Shift-Tab did
    }

    void typeSelectNeverSeesASpace()
    {
        QWidget window;
        auto *layout = new QHBoxLayout(&window);
        RecordingHandler handler;
        auto *list = new PaneTableView;
        list->setModel(namesModel(list));
        list->setKeyDelegate(&handler);
        layout->addWidget(list);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        list->setFocus();
        QTest::keyClicks(list, "f");
        // "f one" in row 2 is the first name that starts with "f".
        QCOMPARE(list->currentIndex().row(), 2);
        QTest::keyClick(list, Qt::Key_Space);
        QTest::keyClicks(list, "t"); // "f t" would match "f two"; a fresh "t" matches nothing
        QCOMPARE(handler.calls, QStringList{"preview"});
        QCOMPARE(list->currentIndex().row(), 2);
    }

    // Keys reach real panes: Tab focuses the partner's current view, Return enters a
    // folder, Backspace goes back up, F5 copies and F6 moves into the partner's folder.
    void keysDrivePanes()
    {
        const QString root = m_dir.path();
        QVERIFY(TestSupport::makeTree(root, {"left/", "left/sub/", "left/a.txt", "left/b.txt",
                                             "right/"}));
        TransferQueue::shared().setShowsWindow(false);
        FakeContainer container;
        QWidget window;
        auto *layout = new QHBoxLayout(&window);
        auto *left = new FilePaneViewController;
        auto *right = new FilePaneViewController;
        layout->addWidget(left);
        layout->addWidget(right);
        container.attach(left, right);
        left->setDirectoryURL(QUrl::fromLocalFile(root + "/left"));
        right->setDirectoryURL(QUrl::fromLocalFile(root + "/right"));
        // The panes show different kinds of view, so a Tab that always went to the table view
        // would fail on the way to the right pane.
        right->setViewMode(FilePaneViewController::PaneViewMode::icons);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        left->tableView()->setFocus();
        QTRY_COMPARE(container.active, left);
        QTest::keyClick(left->tableView(), Qt::Key_Tab);
        QTRY_VERIFY(right->collectionView()->hasFocus());
        QCOMPARE(container.active, right);
        QTest::keyClick(right->collectionView(), Qt::Key_Tab);
        QTRY_VERIFY(left->tableView()->hasFocus());

        // Makes the named item current and the only selected row. Its position in items() is used
        // directly as the table row, so both must keep the same order. An unknown name leaves the
        // selection as it was.
        auto select = [&](const QString &name) {
            const FileItemRows &items = left->activeModel()->items();
            for (int row = 0; row < items.size(); ++row)
                if (items[row].name == name)
                    left->tableView()->selectionModel()->setCurrentIndex(
                        left->tableView()->model()->index(row, 0),
                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        };
        select("sub");
        QTest::keyClick(left->tableView(), Qt::Key_Return);
        // Compared without waiting: directoryURL() must already have changed when the key click
        // returns.
        QCOMPARE(QDir(left->directoryURL().toLocalFile()).dirName(), QString("sub"));
        QTest::keyClick(left->tableView(), Qt::Key_Backspace);
        QCOMPARE(QDir(left->directoryURL().toLocalFile()).dirName(), QString("left"));
        // Going up selects the folder that was just left.
        QCOMPARE(left->selectedItems().first().name, QString("sub"));

        select("a.txt");
        QTest::keyClick(left->tableView(), Qt::Key_F5);
        // The right folder starts empty, so one item means that a.txt has arrived and the model
        // has picked it up.
        QTRY_COMPARE(right->activeModel()->items().size(), 1);
        QVERIFY(QFile::exists(root + "/left/a.txt"));
        select("b.txt");
        QTest::keyClick(left->tableView(), Qt::Key_F6);
        QTRY_COMPARE(right->activeModel()->items().size(), 2);
        QTRY_VERIFY(!QFile::exists(root + "/left/b.txt"));
        // The left folder began with sub, a.txt and b.txt. The copy kept all three; the move
        // leaves sub and a.txt.
        QTRY_COMPARE(left->activeModel()->items().size(), 2);
    }
};

// The test class is declared in a .cpp file, so the moc output included below must supply its
// meta-object, through which Qt Test finds the slots.
TX_TEST_MAIN(PaneKeysTest)
#include "tst_panekeys.moc"
