#include "pane/filepaneviewcontroller.h"
#include "pane/panebrowserview.h"
#include "pane/panecollectionview.h"
#include "pane/panetableview.h"
#include "panetestsupport.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QTemporaryDir>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <cstdlib>

using Mode = FilePaneViewController::PaneViewMode;
Q_DECLARE_METATYPE(FilePaneViewController::PaneViewMode)

// The fault as a person met it, on a real X server with a window manager: click the
// second row, type "note_9" (the underscore with Shift held), then Shift+Down, Shift+Up or
// Shift+End. A second client presses the keys and the pointer button through XTest.
class X11SelectionAnchorTest : public QObject
{
    Q_OBJECT

    xcb_connection_t *m_other = nullptr;
    xcb_key_symbols_t *m_symbols = nullptr;
    xcb_window_t m_root = 0;
    QTemporaryDir m_dir;

    void sync()
    {
        std::free(xcb_get_input_focus_reply(m_other, xcb_get_input_focus(m_other), nullptr));
    }
    void key(xcb_keysym_t sym, bool press)
    {
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(m_symbols, sym);
        QVERIFY(codes);
        const xcb_keycode_t code = codes[0];
        std::free(codes);
        xcb_test_fake_input(m_other, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code,
                            XCB_CURRENT_TIME, m_root, 0, 0, 0);
        xcb_flush(m_other);
        sync();
    }
    void tap(xcb_keysym_t sym, bool shifted = false)
    {
        if (shifted)
            key(0xffe1, true); // Shift_L
        key(sym, true);
        key(sym, false);
        if (shifted)
            key(0xffe1, false);
        QTest::qWait(10);
    }
    void click(QPoint global)
    {
        xcb_test_fake_input(m_other, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root,
                            int16_t(global.x()), int16_t(global.y()), 0);
        xcb_flush(m_other);
        sync();
        QTRY_COMPARE(QCursor::pos(), global);
        xcb_test_fake_input(m_other, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, m_root, 0, 0, 0);
        xcb_test_fake_input(m_other, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, m_root, 0, 0, 0);
        xcb_flush(m_other);
        sync();
    }

    static QStringList selectedNames(FilePaneViewController *pane)
    {
        QStringList names;
        for (const FileItem &item : pane->selectedItems())
            names << item.name;
        return names;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (qgetenv("QT_QPA_PLATFORM") != "xcb")
            QSKIP("needs the Xvfb display that scripts/run-tests.sh starts");
        m_other = xcb_connect(nullptr, nullptr);
        QVERIFY(!xcb_connection_has_error(m_other));
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_other)).data->root;
        m_symbols = xcb_key_symbols_alloc(m_other);
        QStringList tree;
        for (int n = 1; n <= 24; ++n)
            tree << QStringLiteral("note_%1.txt").arg(n);
        QVERIFY(TestSupport::makeTree(m_dir.path(), tree));
    }
    void cleanupTestCase()
    {
        if (m_symbols)
            xcb_key_symbols_free(m_symbols);
        if (m_other)
            xcb_disconnect(m_other);
    }

    void typeSelectThenShiftKey_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<uint>("keysym");
        QTest::addColumn<QStringList>("expected");
        // note_1.txt ... note_24.txt in number order: note_9.txt is row 8.
        QStringList names;
        for (int n = 1; n <= 24; ++n)
            names << QStringLiteral("note_%1.txt").arg(n);
        const QList<std::pair<Mode, QString>> modes{{Mode::list, "list"},
                                                    {Mode::icons, "icons"},
                                                    {Mode::columns, "columns"}};
        for (const auto &[mode, name] : modes) {
            const bool grid = mode == Mode::icons;
            QTest::newRow(qPrintable(name + ", next"))
                << mode << uint(grid ? 0xff53 : 0xff54) << names.mid(8, 2); // Right / Down
            QTest::newRow(qPrintable(name + ", previous"))
                << mode << uint(grid ? 0xff51 : 0xff52) << names.mid(7, 2); // Left / Up
            QTest::newRow(qPrintable(name + ", end")) << mode << uint(0xff57) << names.mid(8);
        }
    }

    void typeSelectThenShiftKey()
    {
        QFETCH(Mode, mode);
        QFETCH(uint, keysym);
        QFETCH(QStringList, expected);
        FakeContainer container;
        QWidget window;
        window.resize(800, 600);
        auto *layout = new QHBoxLayout(&window);
        auto *pane = new FilePaneViewController;
        auto *other = new FilePaneViewController;
        layout->addWidget(pane);
        layout->addWidget(other);
        container.attach(pane, other);
        pane->setDirectoryURL(QUrl::fromLocalFile(m_dir.path()));
        pane->setViewMode(mode);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        QAbstractItemView *view = nullptr;
        if (mode == Mode::list) {
            view = pane->tableView();
        } else if (mode == Mode::icons) {
            view = pane->collectionView();
        } else {
            QTRY_VERIFY(!pane->browserView()->columnViews().isEmpty());
            view = pane->browserView()->columnViews().first();
        }
        const QModelIndex second = view->model()->index(1, 0, view->rootIndex());
        QTRY_VERIFY(view->visualRect(second).isValid());
        click(view->viewport()->mapToGlobal(view->visualRect(second).center()));
        QTRY_COMPARE(selectedNames(pane), QStringList{"note_2.txt"});
        QTRY_VERIFY(view->hasFocus());

        for (const xcb_keysym_t sym : {0x6e, 0x6f, 0x74, 0x65}) // n o t e
            tap(sym);
        tap(0x5f, true); // _ (Shift and the minus key)
        tap(0x39); // 9
        QTRY_COMPARE(selectedNames(pane), QStringList{"note_9.txt"});

        tap(keysym, true);
        QTRY_COMPARE(selectedNames(pane), expected);
    }
};

int main(int argc, char **argv)
{
    TestSupport::useXvfbDisplay();
    TestSupport::isolateEnvironment();
    QApplication app(argc, argv);
    X11SelectionAnchorTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_x11_selectionanchor.moc"
