#include "pane/filepaneviewcontroller.h"
#include "pane/panebrowserview.h"
#include "pane/panecollectionview.h"
#include "pane/panetableview.h"
#include "panetestsupport.h"
#include "support/testsupport.h"
#include "support/x11input.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QTemporaryDir>

using Mode = FilePaneViewController::PaneViewMode;
Q_DECLARE_METATYPE(FilePaneViewController::PaneViewMode)

namespace {
constexpr xcb_keysym_t home = 0xff50, left = 0xff51, up = 0xff52, right = 0xff53, down = 0xff54,
                       end = 0xff57;
}

// The faults as a person met them, on a real X server with a window manager: a row is
// reached by a click or by typing its name (after a click on the second row planted Qt's
// own anchor there), the selection is grown twice with Shift+Down (Shift+Right in the
// icons), then once more with Shift and the key of the row. Each extension grows from the
// row reached. A second client presses the keys and the pointer button through XTest.
class X11SelectionAnchorTest : public QObject
{
    Q_OBJECT

    X11Input m_input;
    QTemporaryDir m_dir;
    QStringList m_names; // note_1.txt ... note_24.txt in number order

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
        TX_REQUIRE_WINDOW_MANAGER();
        QVERIFY(m_input.open());
        for (int n = 1; n <= 24; ++n)
            m_names << QStringLiteral("note_%1.txt").arg(n);
        QVERIFY(TestSupport::makeTree(m_dir.path(), m_names));
    }

    void extendsFromTheRowReached_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QString>("reach");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("expected");
        const QList<std::pair<Mode, QString>> modes{{Mode::list, "list"},
                                                    {Mode::icons, "icons"},
                                                    {Mode::columns, "columns"}};
        // The click reaches note_5.txt (row 4), typing reaches note_9.txt (row 8); two
        // extensions by the next row lead two rows further.
        const QList<std::pair<QString, int>> reaches{{"click", 4}, {"type-select", 8}};
        const int last = int(m_names.size()) - 1;
        for (const auto &[mode, modeName] : modes) {
            for (const auto &[reach, at] : reaches) {
                const QString tag = modeName + ", " + reach + ", ";
                QTest::newRow(qPrintable(tag + "next"))
                    << mode << reach << "next" << m_names.mid(at, 4);
                // Back over the row reached: the extension turns round at it.
                QTest::newRow(qPrintable(tag + "previous three times"))
                    << mode << reach << "previous" << m_names.mid(at - 1, 2);
                QTest::newRow(qPrintable(tag + "Home"))
                    << mode << reach << "Home" << m_names.mid(0, at + 1);
                QTest::newRow(qPrintable(tag + "End"))
                    << mode << reach << "End" << m_names.mid(at, last - at + 1);
            }
        }
    }

    void extendsFromTheRowReached()
    {
        QFETCH(Mode, mode);
        QFETCH(QString, reach);
        QFETCH(QString, key);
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
        QVERIFY(m_input.waitActive(&window));

        QAbstractItemView *view = nullptr;
        if (mode == Mode::list) {
            view = pane->tableView();
        } else if (mode == Mode::icons) {
            view = pane->collectionView();
        } else {
            QTRY_VERIFY(!pane->browserView()->columnViews().isEmpty());
            view = pane->browserView()->columnViews().first();
        }
        QVERIFY(m_input.clickRow(view, 1));
        QTRY_COMPARE(selectedNames(pane), QStringList{"note_2.txt"});
        QTRY_VERIFY(view->hasFocus());

        if (reach == "click") {
            QVERIFY(m_input.clickRow(view, 4));
            QTRY_COMPARE(selectedNames(pane), QStringList{"note_5.txt"});
        } else {
            QVERIFY(m_input.type("note_9"));
            QTRY_COMPARE(selectedNames(pane), QStringList{"note_9.txt"});
        }
        const QStringList reached = selectedNames(pane);
        const int at = int(m_names.indexOf(reached.first()));

        const bool grid = mode == Mode::icons;
        const xcb_keysym_t next = grid ? right : down;
        const xcb_keysym_t previous = grid ? left : up;
        QVERIFY(m_input.tap(next, {X11Input::shift}));
        QTRY_COMPARE(selectedNames(pane), m_names.mid(at, 2));
        QVERIFY(m_input.tap(next, {X11Input::shift}));
        QTRY_COMPARE(selectedNames(pane), m_names.mid(at, 3));

        if (key == "next") {
            QVERIFY(m_input.tap(next, {X11Input::shift}));
        } else if (key == "previous") {
            for (int i = 0; i < 3; ++i)
                QVERIFY(m_input.tap(previous, {X11Input::shift}));
        } else {
            QVERIFY(m_input.tap(key == "Home" ? home : end, {X11Input::shift}));
        }
        QTRY_COMPARE(selectedNames(pane), expected);
    }
};

TX_X11_TEST_MAIN(X11SelectionAnchorTest)
#include "tst_x11_selectionanchor.moc"
