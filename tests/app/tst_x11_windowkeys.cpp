#include "app/appdelegate.h"
#include "app/dualpaneviewcontroller.h"
#include "app/mainwindowcontroller.h"
#include "commands/commandeditorwindowcontroller.h"
#include "commands/filetypeactionstore.h"
#include "commands/filetypeactionswindowcontroller.h"
#include "commands/preferenceswindowcontroller.h"
#include "model/directorymodel.h"
#include "model/l10n.h"
#include "pane/filepaneviewcontroller.h"
#include "pane/panetableview.h"
#include "platform/userdefaults.h"
#include "support/testsupport.h"
#include "support/x11app.h"
#include "support/x11input.h"
#include "widgets/escapablewindow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>

namespace {
constexpr xcb_keysym_t tab = 0xff09, home = 0xff50, up = 0xff52, f3 = 0xffc0;

QString describe(const QWidget *w)
{
    if (!w)
        return QStringLiteral("nowhere");
    QString text = QString::fromLatin1(w->metaObject()->className());
    if (const auto *button = qobject_cast<const QPushButton *>(w))
        text += QLatin1Char(' ') + button->text();
    else if (const auto *line = qobject_cast<const QLineEdit *>(w))
        text += QStringLiteral(" \"%1\"").arg(line->text());
    return text + QStringLiteral(" in ") + w->window()->windowTitle();
}

// The widgets of a window in the order they stand on a row, left to right.
template <typename T>
QList<T *> leftToRight(QWidget *window)
{
    QList<T *> list = window->findChildren<T *>();
    std::sort(list.begin(), list.end(), [](const T *a, const T *b) {
        return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x();
    });
    return list;
}
} // namespace

// The program's windows on a real X server with a window manager, opened the way a person
// opens them (the menu's keys, its items) and typed into by a second client through
// XTest: each opens with the keyboard where typing belongs (its first text field; a
// window without one in its first control, its list), and Tab leaves a list for the next
// control instead of walking the list's cells.
class X11WindowKeysTest : public QObject
{
    Q_OBJECT

    X11Input m_input;
    X11App m_app;
    QTemporaryDir m_dir;

    DualPaneViewController *dualPane() const
    {
        return m_app.delegate().mainWindowController()->dualPane();
    }

    static void useLanguage(bool spanish)
    {
        UserDefaults::standard().setValue(QLatin1String(L10n::languageOverrideKey),
                                          spanish ? 1 : 2);
        L10n::resetForTesting();
    }

    // Presses a key of the main window's menu and returns the window it opened, once the
    // window manager has made it the active one.
    QWidget *openByKey(xcb_keysym_t key, std::initializer_list<xcb_keysym_t> modifiers)
    {
        QWidget *main = m_app.mainWindow();
        if (!m_input.tap(key, modifiers))
            return nullptr;
        if (!QTest::qWaitFor(
                [&] {
                    QWidget *active = QApplication::activeWindow();
                    return active && active != main;
                },
                10000))
            return nullptr;
        QWidget *window = QApplication::activeWindow();
        return m_input.waitActive(window) ? window : nullptr;
    }

    // Where the keyboard goes with each Tab, starting where it is.
    bool tabsReach(const QList<QWidget *> &expected, bool backwards = false)
    {
        for (QWidget *w : expected) {
            TX_CHECK(m_input.tap(tab, backwards
                                          ? std::initializer_list<xcb_keysym_t>{X11Input::shift}
                                          : std::initializer_list<xcb_keysym_t>{}));
            TX_CHECK_WAIT(QApplication::focusWidget() == w, 5000);
        }
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        TX_REQUIRE_WINDOW_MANAGER();
        QVERIFY(m_input.open());
        QStringList left{"left/notes.txt"};
        for (int n = 1; n <= 6; ++n)
            left << QStringLiteral("left/report_%1.txt").arg(n);
        QVERIFY(TestSupport::makeTree(m_dir.path(), left));
        QVERIFY(TestSupport::makeTree(m_dir.path(), {"right/"}));
        QVERIFY(TestSupport::writeFile(m_dir.filePath("right/report_1.txt"), "other"));
        FileTypeActionStore::setActions({{QUuid::createUuid(), QStringLiteral("zip"),
                                          QStringLiteral("unzip -l \"$TX_FILE\"")}});
        QVERIFY(m_app.start());
    }
    void cleanupTestCase() { m_app.stop(); }

    // Each test starts in the main window with the keyboard in the left pane, which shows
    // the left folder; the right pane shows the right one.
    void init()
    {
        useLanguage(false);
        dualPane()->rightPane()->navigate(QUrl::fromLocalFile(m_dir.filePath("right")));
        FilePaneViewController *pane = dualPane()->leftPane();
        pane->navigate(QUrl::fromLocalFile(m_dir.filePath("left")));
        QTRY_COMPARE(pane->activeModel()->items().size(), 7);
        // Never a click on a row: two in a row make a double click, which opens the file.
        m_app.mainWindow()->activateWindow();
        QVERIFY(m_input.waitActive(m_app.mainWindow()));
        QTRY_VERIFY(pane->tableView()->hasFocus());
    }

    // The window a test opened closes as a person closes it, with Close Window.
    void cleanup()
    {
        QWidget *window = QApplication::activeWindow();
        if (!window || window == m_app.mainWindow())
            return;
        QVERIFY(m_input.tap('w', {X11Input::control, X11Input::shift}));
        QTRY_VERIFY(!window->isVisible());
    }

    // Letters typed as Batch Rename opens go into its first field, whatever they would
    // choose in the rule's drop-down ("a" is "Añadir prefijo" / "Add prefix"); Tab goes
    // on through the second field and the preview into the buttons, never into the cells.
    void batchRenameTakesTypingInItsField_data()
    {
        QTest::addColumn<bool>("spanish");
        QTest::newRow("Spanish") << true;
        QTest::newRow("English") << false;
    }

    void batchRenameTakesTypingInItsField()
    {
        QFETCH(bool, spanish);
        useLanguage(spanish);
        QWidget *window = openByKey('r', {X11Input::control, X11Input::shift});
        QVERIFY(window);
        const QList<QLineEdit *> fields = leftToRight<QLineEdit>(window);
        QCOMPARE(fields.size(), 2);
        auto *rule = window->findChild<QComboBox *>();
        auto *preview = window->findChild<QTableView *>();
        QVERIFY(rule && preview);
        QCOMPARE(rule->currentText(), spanish ? "Buscar y reemplazar" : "Find and replace");
        QTRY_VERIFY2(QApplication::focusWidget() == fields[0],
                     qPrintable(describe(QApplication::focusWidget())));

        QVERIFY(m_input.type("areport"));
        QTRY_COMPARE(fields[0]->text(), QString("areport"));
        QCOMPARE(rule->currentIndex(), 0);

        QPushButton *cancel = nullptr;
        for (QPushButton *b : window->findChildren<QPushButton *>())
            if (b->text() == (spanish ? "Cancelar" : "Cancel"))
                cancel = b;
        QVERIFY(cancel);
        // Nothing matches "areport": the rename button is off, and Tab passes it by.
        QVERIFY(tabsReach({fields[1], preview, cancel, rule, fields[0]}));
        QVERIFY(tabsReach({rule, cancel, preview}, true));
        for (const FileItem &item : dualPane()->leftPane()->activeModel()->items())
            QVERIFY2(QFile::exists(m_dir.filePath("left/" + item.name)), qPrintable(item.name));
    }

    // The SFTP window opens with the keyboard in the server field: a server name typed at
    // once is kept, and Tab goes on to the port and the user, in the order they are shown.
    void sftpWindowTakesTypingInTheServerField_data()
    {
        QTest::addColumn<bool>("spanish");
        QTest::newRow("Spanish") << true;
        QTest::newRow("English") << false;
    }

    void sftpWindowTakesTypingInTheServerField()
    {
        QFETCH(bool, spanish);
        useLanguage(spanish);
        QWidget *window = openByKey('k', {X11Input::control, X11Input::alt});
        QVERIFY(window);
        QCOMPARE(window->windowTitle(), spanish ? "Conexión SFTP" : "SFTP Connection");
        QList<QLineEdit *> fields = window->findChildren<QLineEdit *>();
        QCOMPARE(fields.size(), 4); // server, port, user, password, in that order
        auto *saved = window->findChildren<QComboBox *>().value(0);
        QVERIFY(saved);
        const int savedIndex = saved->currentIndex();
        QTRY_VERIFY2(QApplication::focusWidget() == fields[0],
                     qPrintable(describe(QApplication::focusWidget())));

        QVERIFY(m_input.type("files.example.org"));
        QVERIFY(m_input.tap(tab));
        QVERIFY(m_input.type("2222"));
        QVERIFY(m_input.tap(tab));
        QVERIFY(m_input.type("ana"));
        QTRY_COMPARE(fields[2]->text(), QString("ana"));
        QCOMPARE(fields[0]->text(), QString("files.example.org"));
        QCOMPARE(fields[1]->text(), QString("2222"));
        QCOMPARE(saved->currentIndex(), savedIndex);
    }

    // A window whose only text field is the API key opens with the keyboard there; a
    // viewer opens in its text, so the keys that scroll it work at once.
    void settingsOpenInTheirTextField()
    {
        QWidget *window = openByKey(',', {X11Input::control});
        QVERIFY(window);
        PreferencesWindowController *settings = m_app.delegate().preferencesController();
        QVERIFY(settings && window == settings->window());
        QTRY_VERIFY2(QApplication::focusWidget() == settings->aiKeyField(),
                     qPrintable(describe(QApplication::focusWidget())));
    }

    void viewerOpensInItsText()
    {
        FilePaneViewController *pane = dualPane()->leftPane();
        QVERIFY(m_input.tap(home));
        QTRY_COMPARE(pane->selectedItems().value(0).name, QString("notes.txt"));
        QWidget *window = openByKey(f3, {});
        QVERIFY(window);
        auto *text = qobject_cast<QPlainTextEdit *>(QApplication::focusWidget());
        QVERIFY2(text && text->window() == window && text->isVisible(),
                 qPrintable(describe(QApplication::focusWidget())));
    }

    // Compare Panes opens in its list; Tab leaves the list for the two copy buttons and
    // comes back to it, Shift+Tab goes the other way.
    void comparePanesTabReachesItsButtons()
    {
        QWidget *window = openByKey('k', {X11Input::control, X11Input::shift});
        QVERIFY(window);
        auto *list = window->findChild<QTableView *>();
        QVERIFY(list);
        const QList<QPushButton *> buttons = leftToRight<QPushButton>(window);
        QCOMPARE(buttons.size(), 2);
        QTRY_VERIFY(buttons[0]->isEnabled() && buttons[1]->isEnabled()); // the scan is done
        QTRY_VERIFY2(QApplication::focusWidget() == list,
                     qPrintable(describe(QApplication::focusWidget())));
        QVERIFY(m_input.tap(X11Input::down));
        QVERIFY(tabsReach({buttons[0], buttons[1], list}));
        QVERIFY(tabsReach({buttons[1], buttons[0], list}, true));
    }

    // The two editors open in their table. The command bar's rows are fields, and the
    // first of them, the first command's name, takes the keyboard; Tab walks the fields of
    // one row (name, script, category, colour) and then leaves the table for the buttons
    // below it, the arrows go from row to row. Shift+Tab comes back to the table.
    void editorsTabFromTheTableToTheButtons_data()
    {
        QTest::addColumn<QString>("editor");
        QTest::newRow("command bar") << "showCommandEditor:";
        QTest::newRow("file-type actions") << "showFileTypeActions:";
    }

    void editorsTabFromTheTableToTheButtons()
    {
        QFETCH(QString, editor);
        // The menu's item for the editor, as a click on it sends it.
        QVERIFY(m_app.delegate().performAction(editor));
        const bool commands = editor == "showCommandEditor:";
        QWidget *window = commands ? static_cast<QWidget *>(
                              CommandEditorWindowController::shared().window())
                                   : FileTypeActionsWindowController::shared().window();
        QVERIFY(m_input.waitActive(window));
        auto *table = window->findChild<QTableWidget *>();
        QVERIFY(table && table->rowCount() > (commands ? 1 : 0));
        QWidget *first = commands ? table->cellWidget(0, 0) : table;
        QVERIFY(first);
        QTRY_VERIFY2(QApplication::focusWidget() == first,
                     qPrintable(describe(QApplication::focusWidget())));
        QPushButton *add = commands ? CommandEditorWindowController::shared().addButton()
                                    : FileTypeActionsWindowController::shared().addButton();
        QPushButton *remove = commands ? CommandEditorWindowController::shared().removeButton()
                                       : FileTypeActionsWindowController::shared().removeButton();
        if (commands) {
            QPushButton *manual = nullptr;
            for (QPushButton *b : window->findChildren<QPushButton *>())
                if (b->text() == "Manual…")
                    manual = b;
            QVERIFY(manual);
            // From the row's first field back out of the table, and into it again.
            QVERIFY(tabsReach({manual}, true));
            QVERIFY(tabsReach({table}));
            QVERIFY(m_input.tap(X11Input::down));
            QTRY_COMPARE(QApplication::focusWidget(), table->cellWidget(1, 0));
            QList<QWidget *> row;
            for (int column = 1; column < table->columnCount(); ++column)
                row << table->cellWidget(1, column);
            QCOMPARE(row.size(), 3);
            QVERIFY(tabsReach(row));
            // Back in the category field (the arrows would choose another colour in the
            // colour's drop-down), Up goes to the row above.
            QVERIFY(tabsReach({row[1]}, true));
            QVERIFY(m_input.tap(up));
            QTRY_COMPARE(QApplication::focusWidget(), table->cellWidget(0, 2));
            QVERIFY(tabsReach({table->cellWidget(0, 3)}));
        }
        QVERIFY(tabsReach({add, remove}));
        QVERIFY(tabsReach({add, table}, true));
    }
};

TX_X11_TEST_MAIN(X11WindowKeysTest)

#include "tst_x11_windowkeys.moc"
