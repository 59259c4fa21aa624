#include "model/directorymodel.h"
#include "pane/filepaneviewcontroller.h"
#include "pane/panebrowserview.h"
#include "pane/panetableview.h"
#include "support/testsupport.h"
#include "support/x11app.h"
#include "support/x11input.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

using Mode = FilePaneViewController::PaneViewMode;

Q_DECLARE_METATYPE(FilePaneViewController::PaneViewMode)

namespace {
constexpr xcb_keysym_t home = 0xff50, left = 0xff51, up = 0xff52, right = 0xff53, end = 0xff57;
}

// The three views of a pane in the main window on a real X server with a window manager,
// driven by a second client's key presses and clicks: the keyboard stays in the view the
// pane shows, whichever way it was switched to and however the column view was reached.
class X11PaneViewsTest : public QObject
{
    Q_OBJECT

    X11Input m_input;
    X11App m_app;
    QTemporaryDir m_dir;

    FilePaneViewController *pane() const { return m_app.activePane(); }

    static QStringList selectedNames(FilePaneViewController *pane)
    {
        QStringList names;
        for (const FileItem &item : pane->selectedItems())
            names << item.name;
        return names;
    }

    // Where the keyboard is, and whether that is inside the view the pane shows; in the
    // column view it must be the column that holds the current item (else the first).
    static bool keyboardInView(FilePaneViewController *pane, QString *where)
    {
        QWidget *focus = QApplication::focusWidget();
        *where = focus ? QString::fromLatin1(focus->metaObject()->className()) + QLatin1Char(' ')
                             + (focus->isVisible() ? "shown" : "hidden")
                       : QStringLiteral("nowhere");
        if (!focus || !focus->isVisible())
            return false;
        if (pane->viewMode() != Mode::columns)
            return focus == pane->currentView();
        PaneBrowserView *browser = pane->browserView();
        const QModelIndex current = browser->currentIndex();
        for (QAbstractItemView *column : browser->columnViews())
            if (column->rootIndex()
                == (current.isValid() ? current.parent() : browser->rootIndex()))
                return focus == column;
        return false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        TX_REQUIRE_WINDOW_MANAGER();
        QVERIFY(m_input.open());
        QStringList notes;
        for (int n = 1; n <= 24; ++n)
            notes << QStringLiteral("notes/note_%1.txt").arg(n);
        QVERIFY(TestSupport::makeTree(m_dir.path(), notes));
        QVERIFY(
            TestSupport::makeTree(m_dir.path(),
                                  {"names/aa1.txt", "names/aa2.txt", "names/ab.txt", "names/b.txt",
                                   "names/lemon.txt", "names/llama.txt", "names/lloyd.txt",
                                   "keys/ssh/", "keys/sshhome/", "keys/apt.log", "keys/shift.sh"}));
        // Home's first item is a folder with a folder and three files.
        QVERIFY(TestSupport::makeTree(QDir::homePath(), {"Aa_first/c1/", "Aa_first/c2.txt",
                                                         "Aa_first/c3.txt", "Aa_first/c4.txt"}));
        QVERIFY(m_app.start());
    }
    void cleanupTestCase() { m_app.stop(); }

    void init()
    {
        FilePaneViewController *p = pane();
        p->setViewMode(Mode::list);
        p->navigate(QUrl::fromLocalFile(m_dir.filePath("notes")));
        QTRY_COMPARE(p->activeModel()->items().size(), 24);
        QVERIFY(m_input.clickRow(p->tableView(), 1));
        QTRY_COMPARE(selectedNames(p), QStringList{"note_2.txt"});
        QTRY_VERIFY(p->tableView()->hasFocus());
    }

    // Twenty switches in a row, through every change of view there is, by the menu's keys
    // or by the pane's buttons: after each the view shown has the keyboard, and End and
    // Home, pressed there, select its last and its first item.
    void everySwitchLeavesTheKeyboardInTheView_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("Ctrl+1, Ctrl+2, Ctrl+3") << true;
        QTest::newRow("the pane's buttons") << false;
    }

    void everySwitchLeavesTheKeyboardInTheView()
    {
        QFETCH(bool, byKey);
        FilePaneViewController *p = pane();
        const QList<QAbstractButton *> buttons = p->findChildren<QAbstractButton *>();
        auto button = [&](const char *name) -> QAbstractButton * {
            for (QAbstractButton *b : buttons)
                if (b->accessibleName() == QLatin1String(name))
                    return b;
            return nullptr;
        };
        const QList<std::pair<Mode, const char *>> modes{{Mode::list, "Lista"},
                                                         {Mode::icons, "Iconos"},
                                                         {Mode::columns, "Columnas"}};
        // list → columns → list → icons → columns → icons → list: each change once.
        const int cycle[] = {2, 0, 1, 2, 1, 0};
        for (int step = 0; step < 20; ++step) {
            const int id = cycle[step % 6];
            const Mode mode = modes[id].first;
            if (byKey) {
                QVERIFY(m_input.tap(xcb_keysym_t('1' + id), {X11Input::control}));
            } else {
                QAbstractButton *b = button(modes[id].second);
                QVERIFY(b);
                QVERIFY(m_input.click(b));
            }
            QTRY_COMPARE(p->viewMode(), mode);
            QString where;
            QTRY_VERIFY2(keyboardInView(p, &where),
                         qPrintable(
                             QStringLiteral("switch %1: keyboard in %2").arg(step + 1).arg(where)));
            // End moves off the first item wherever the view left its current one, so
            // Home then moves too.
            QVERIFY(m_input.tap(end));
            QTRY_COMPARE(selectedNames(p), QStringList{"note_24.txt"});
            QVERIFY(m_input.tap(home));
            QTRY_COMPARE(selectedNames(p), QStringList{"note_1.txt"});
        }
    }

    // Typed letters select the first item, in the order shown, whose name begins with all
    // of them, whichever item was selected before; one letter typed again and again
    // steps through the items that begin with it only where no name begins with the
    // repeated letters. Return then opens what was typed.
    void typingANameSelectsIt_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        const QList<std::pair<Mode, QString>> modes{{Mode::list, "list"},
                                                    {Mode::icons, "icons"},
                                                    {Mode::columns, "columns"}};
        for (const auto &[mode, name] : modes) {
            auto row = [&, mode = mode, name = name](const char *folder, const char *selected,
                                                     const char *typed, const char *expected) {
                QTest::addRow("%s, %s typed in %s with %s selected", qPrintable(name), typed,
                              folder, selected)
                    << mode << folder << selected << typed << expected;
            };
            row("names", "aa1.txt", "aa2", "aa2.txt");
            row("names", "aa1.txt", "llo", "lloyd.txt");
            row("names", "aa1.txt", "ll", "llama.txt");
            row("names", "llama.txt", "l", "lemon.txt"); // a fresh letter starts at the top
            row("names", "aa1.txt", "aaa", "aa2.txt"); // no name begins with "aaa": the next "a"
            row("keys", "shift.sh", "ss", "ssh");
            row("keys", "shift.sh", "ssh", "ssh");
            row("keys", "ssh", "sshh", "sshhome");
            row("keys", "apt.log", "sshhome", "sshhome");
            row("notes", "note_3.txt", "note_1", "note_1.txt");
        }
    }

    void typingANameSelectsIt()
    {
        QFETCH(Mode, mode);
        QFETCH(QString, folder);
        QFETCH(QString, selected);
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        // The folders as every view shows them.
        const QHash<QString, QStringList> shown{
            {"names",
             {"aa1.txt", "aa2.txt", "ab.txt", "b.txt", "lemon.txt", "llama.txt", "lloyd.txt"}},
            {"keys", {"ssh", "sshhome", "apt.log", "shift.sh"}},
            {"notes", {"note_1.txt", "note_2.txt", "note_3.txt"}}};
        FilePaneViewController *p = pane();
        p->navigate(QUrl::fromLocalFile(m_dir.filePath(folder)));
        QTRY_COMPARE(p->directoryURL(), QUrl::fromLocalFile(m_dir.filePath(folder)));
        QVERIFY(m_input.tap(xcb_keysym_t('1' + int(mode)), {X11Input::control}));
        QTRY_COMPARE(p->viewMode(), mode);
        QString where;
        QTRY_VERIFY2(keyboardInView(p, &where), qPrintable(where));
        // The item is reached with the keys: a click on a row soon after another is a
        // double click, which would open the file. End first, so that Home moves (and
        // selects) wherever the view left its current item.
        QVERIFY(m_input.tap(end));
        QVERIFY(m_input.tap(home));
        for (qsizetype n = shown[folder].indexOf(selected); n > 0; --n)
            QVERIFY(m_input.tap(mode == Mode::icons ? right : X11Input::down));
        QTRY_COMPARE(selectedNames(p), QStringList{selected});
        QTRY_VERIFY2(keyboardInView(p, &where), qPrintable(where));
        // Letters typed earlier count only while they come quickly.
        QTest::qWait(QApplication::keyboardInputInterval() + 100);

        QVERIFY(m_input.type(typed));
        QTRY_COMPARE(selectedNames(p), QStringList{expected});
        // Return opens the folder typed. (In the column view, selecting a folder has made it
        // the pane's folder already, so nothing would show that Return was handled.)
        if (expected != "sshhome" || mode == Mode::columns)
            return;
        QVERIFY(m_input.tap(X11Input::enter));
        QTRY_COMPARE(p->directoryURL(), QUrl::fromLocalFile(m_dir.filePath("keys/sshhome")));
    }

    // Go Home in the column view frames home's first folder without selecting it; Right
    // opens it and selects its first item, and the arrows then move in that column.
    void arrowsMoveInTheColumnShowingTheSelection()
    {
        FilePaneViewController *p = pane();
        QVERIFY(m_input.tap('3', {X11Input::control}));
        QTRY_COMPARE(p->viewMode(), Mode::columns);
        QVERIFY(m_input.tap('h', {X11Input::control, X11Input::shift}));
        QTRY_COMPARE(p->directoryURL(), QUrl::fromLocalFile(QDir::homePath()));
        QString where;
        QTRY_VERIFY2(keyboardInView(p, &where), qPrintable(where));

        QVERIFY(m_input.tap(right));
        QTRY_COMPARE(selectedNames(p), QStringList{"c1"});
        QVERIFY(m_input.tap(X11Input::down));
        QVERIFY(m_input.tap(X11Input::down));
        QTRY_COMPARE(selectedNames(p), QStringList{"c3.txt"});
        QTRY_VERIFY2(keyboardInView(p, &where), qPrintable(where));
        QVERIFY(m_input.tap(up));
        QTRY_COMPARE(selectedNames(p), QStringList{"c2.txt"});

        // Left goes back to home's column with the folder selected; Down moves there.
        QVERIFY(m_input.tap(left));
        QTRY_COMPARE(selectedNames(p), QStringList{"Aa_first"});
        QVERIFY(m_input.tap(X11Input::down));
        QTRY_COMPARE(selectedNames(p), QStringList{"Downloads"});
        QTRY_VERIFY2(keyboardInView(p, &where), qPrintable(where));
    }
};

TX_X11_TEST_MAIN(X11PaneViewsTest)

#include "tst_x11_paneviews.moc"
