/*
 * Builds the application menu from MainMenu and a CommandRouter and checks its titles, key
 * bindings, dispatch and validation, and its agreement with the README. The router is made first
 * because the menu is constructed from it and sends its actions through it. Items are looked up by
 * action strings such as "moveToTrash:", which stay the same while titles are translated. The
 * language is shared state kept in the user defaults, so tests that set it write 0 back as their
 * last step.
 */
#include "app/commandrouter.h"
#include "app/mainmenu.h"
#include "model/l10n.h"
#include "platform/userdefaults.h"
#include "support/testsupport.h"
#include "widgets/commandresponder.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSet>

namespace {
// Takes "toggleVisor:" and refuses other actions, so one object gives both outcomes: an action
// that is performed and one that nobody handles.
struct Delegate : CommandResponder {
    QStringList performed;
    bool performAction(const QString &action) override
    {
        if (action != QLatin1String("toggleVisor:"))
            return false;
        performed << action;
        return true;
    }
    // An empty optional says this responder has no opinion, which is different from answering
    // false. With no one else answering, the item is expected to be disabled while its menu is
    // open.
    std::optional<bool> validateAction(const QString &action, bool *) override
    {
        if (action == QLatin1String("toggleVisor:"))
            return true;
        return std::nullopt;
    }
};

// PortableText does not depend on locale or platform, so results can be compared with literals and
// with the README.
QString keyText(const QKeySequence &key)
{
    return key.toString(QKeySequence::PortableText);
}
} // namespace

class MainMenuTest : public QObject
{
    Q_OBJECT

    void useLanguage(int override)
    {
        // The value is written before the reset, so L10n finds the new one whenever it reads the
        // setting again.
        UserDefaults::standard().setValue(QLatin1String(L10n::languageOverrideKey), override);
        L10n::resetForTesting();
    }

private Q_SLOTS:
    void menusAndTitles_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QString>("trash");
        QTest::newRow("English") << 2 << QStringList{"Talvorandix", "File",  "Edit",  "View",
                                                     "Go",          "Tools", "Window"}
                                 << "Move to Trash";
        QTest::newRow("Spanish") << 1 << QStringList{"Talvorandix",   "Archivo", "Edición",
                                                     "Visualización", "Ir",      "Herramientas",
                                                     "Ventana"}
                                 << "Trasladar a la papelera";
    }
    void menusAndTitles()
    {
        QFETCH(int, language);
        QFETCH(QStringList, titles);
        QFETCH(QString, trash);
        // Must precede the menu's construction: titles are compared as built, with no
        // retranslation in between.
        useLanguage(language);
        CommandRouter router;
        MainMenu menu(router);
        QStringList shown;
        for (QMenu *m : menu.menus())
            shown << m->title();
        QCOMPARE(shown, titles);
        QCOMPARE(menu.action("moveToTrash:")->text(), trash);

        // Every row of the layout became one item, separators included.
        int rows = 0, items = 0;
        for (const MainMenu::Menu &m : MainMenu::layout())
            rows += int(m.entries.size());
        for (QMenu *m : menu.menus())
            items += int(m->actions().size());
        QCOMPARE(items, rows);
        // Adding or removing a command changes this number, so update it together with the layout.
        QCOMPARE(menu.actions().size(), 54);
        useLanguage(0);
    }

    // Several items share a letter with different modifiers; no two share a whole key.
    void keysAreDistinctAndMapped()
    {
        CommandRouter router;
        MainMenu menu(router);
        QSet<QString> seen;
        for (QAction *a : menu.actions()) {
            // Walks all the shortcuts of an item, not just the primary one, so an alternative key
            // that collides with another item is caught too.
            for (const QKeySequence &shortcut : a->shortcuts()) {
                const QString key = keyText(shortcut);
                QVERIFY2(!seen.contains(key), qPrintable(key));
                seen.insert(key);
            }
        }
        // Ctrl+H shows hidden files, as in other Linux file managers; Hide has no key.
        QVERIFY(menu.action("hide:")->shortcuts().isEmpty());
        // The order counts here: the first entry is the one QAction::shortcut() returns.
        QCOMPARE(menu.action("toggleHiddenFiles:")->shortcuts(),
                 (QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_H),
                                      QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Period)}));
        QCOMPARE(keyText(menu.action("moveToTrash:")->shortcut()), QString("Del"));
        QCOMPARE(keyText(menu.action("deleteImmediately:")->shortcut()), QString("Shift+Del"));
        QCOMPARE(keyText(menu.action("rename:")->shortcut()), QString("F2"));
        QCOMPARE(keyText(menu.action("internalView:")->shortcut()), QString("F3"));
        QCOMPARE(keyText(menu.action("goUp:")->shortcut()), QString("Ctrl+Up"));
        QCOMPARE(keyText(menu.action("redo:")->shortcut()), QString("Ctrl+Shift+Z"));
        QCOMPARE(keyText(menu.action("toggleVisor:")->shortcut()), QString("Alt+Space"));
        QCOMPARE(keyText(menu.action("connectSFTP:")->shortcut()), QString("Ctrl+Alt+K"));
        QVERIFY(menu.action("compressSelection:")->shortcut().isEmpty());
    }

    // Items send their action through the router; opening a menu validates it and
    // closing it gives the shortcuts back.
    void triggerAndValidate()
    {
        Delegate delegate;
        CommandRouter router(&delegate);
        MainMenu menu(router);
        QWidget window;
        menu.attachShortcuts(&window);
        // Attaching a second time must add nothing, so the window still has exactly as many
        // actions as the menu.
        menu.attachShortcuts(&window);
        QCOMPARE(window.actions().size(), menu.actions().size());

        menu.action("toggleVisor:")->trigger();
        // The delegate refuses this one, so only "toggleVisor:" is recorded.
        menu.action("newFolder:")->trigger();
        QCOMPARE(delegate.performed, QStringList{"toggleVisor:"});

        QMenu *windowMenu = menu.menus().constLast();
        // Emitting the signal by hand runs the validation without putting a popup on screen.
        Q_EMIT windowMenu->aboutToShow();
        QVERIFY(menu.action("toggleVisor:")->isEnabled());
        QVERIFY(!menu.action("showTransferQueue:")->isEnabled());
        Q_EMIT windowMenu->aboutToHide();
        // A disabled QAction ignores its shortcut, so an item greyed for display has to be enabled
        // again once the menu closes, or its key would stay dead.
        QVERIFY(menu.action("showTransferQueue:")->isEnabled());

        // Created without a parent, so the scoped pointer is what deletes it.
        QScopedPointer<QMenuBar> bar(menu.createMenuBar(nullptr));
        QCOMPARE(bar->actions().size(), 7);
    }

    // The README's shortcut table is the menu's, row for row.
    void readmeMatchesTheMenu()
    {
        // The table holds English titles, so the menu must be built in English whatever the user's
        // setting.
        useLanguage(2);
        QFile readme(QStringLiteral(TX_SOURCE_DIR "/README.md"));
        QVERIFY(readme.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(readme.readAll());
        const qsizetype start = text.indexOf("## Keyboard shortcuts");
        QVERIFY(start >= 0);
        // Stops at the next second-level heading, which keeps other tables out of the comparison.
        const QString section = text.mid(start, text.indexOf("\n## ", start + 1) - start);
        QMap<QString, QString> documented; // English title -> key
        // A row "| Rename | `F2` |" yields "Rename" and "`F2`", backticks included. Header and
        // dash rows fail because their second cell does not start with a backtick. A cell with two
        // keys is captured whole, from the first backtick to the last.
        static const QRegularExpression row(QStringLiteral("^\\| ([^|]+?) \\| (`[^|]+`) \\|"),
                                            QRegularExpression::MultilineOption);
        for (auto it = row.globalMatch(section); it.hasNext();) {
            const auto m = it.next();
            documented.insert(m.captured(1), m.captured(2));
        }
        CommandRouter router;
        MainMenu menu(router);
        QMap<QString, QString> actual;
        for (QAction *a : menu.actions()) {
            QStringList keys;
            for (const QKeySequence &shortcut : a->shortcuts())
                keys << '`' + keyText(shortcut) + '`';
            // Items without a key are left out, so the table must not list them either.
            if (!keys.isEmpty())
                actual.insert(a->text(), keys.join(" or "));
        }
        // Both maps are sorted by title, so the order of rows is free, while a missing, extra or
        // different entry on either side fails.
        QCOMPARE(documented, actual);
        useLanguage(0);
    }
};

TX_TEST_MAIN(MainMenuTest)
#include "tst_mainmenu.moc"
