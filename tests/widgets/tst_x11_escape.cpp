#include "commands/preferenceswindowcontroller.h"
#include "model/l10n.h"
#include "platform/userdefaults.h"
#include "support/testsupport.h"
#include "support/x11app.h"
#include "support/x11input.h"
#include "widgets/escapablewindow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>

// Esc in an auxiliary window on a real X server with a window manager: with a drop-down
// list open it closes the list and nothing else, however the keys before it were used
// (a shortcut that a window took, a list closed by an earlier Esc); with nothing open it
// closes the window.
class X11EscapeTest : public QObject
{
    Q_OBJECT

    X11Input m_input;
    X11App m_app;

    QMainWindow *mainWindow() const { return m_app.mainWindow(); }
    // The visible SFTP windows, known by their server field.
    static QList<QWidget *> sftpWindows()
    {
        QList<QWidget *> list;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && hostField(w))
                list << w;
        return list;
    }
    static QLineEdit *hostField(QWidget *window)
    {
        for (QLineEdit *field : window->findChildren<QLineEdit *>())
            if (field->placeholderText() == QLatin1String("sftp.example.org"))
                return field;
        return nullptr;
    }
    static QComboBox *savedConnections(QWidget *window)
    {
        for (QComboBox *combo : window->findChildren<QComboBox *>())
            if (combo->findText(QStringLiteral("Saved connections…")) >= 0)
                return combo;
        return nullptr;
    }
    PaneTableView *list() const { return m_app.list(); }
    bool clickList()
    {
        PaneTableView *view = list();
        TX_CHECK(m_input.click(view->viewport()->mapToGlobal(QPoint(40, 10))));
        TX_CHECK_WAIT(view->hasFocus(), 5000);
        return true;
    }
    bool openList(QComboBox *combo)
    {
        TX_CHECK(m_input.click(combo));
        TX_CHECK_WAIT(combo->view()->isVisible() && QApplication::activePopupWidget(), 5000);
        return true;
    }
    bool escape()
    {
        TX_CHECK(m_input.tap(X11Input::escape));
        // Whatever the key does, it is done once the display has nothing more for us.
        QTest::qWait(300);
        return true;
    }
    bool activate(QWidget *window) { return m_input.waitActive(window); }

private Q_SLOTS:
    void initTestCase()
    {
        TX_REQUIRE_WINDOW_MANAGER();
        QVERIFY(m_input.open());
        QVERIFY(m_app.start());
    }
    void cleanupTestCase() { m_app.stop(); }

    void settingsWindow_data()
    {
        QTest::addColumn<bool>("spanish");
        QTest::addColumn<bool>("listFirst");
        QTest::newRow("shortcut, list, Esc") << false << false;
        QTest::newRow("list, Esc, shortcut, Esc") << false << true;
        QTest::newRow("atajo, lista, Esc") << true << false;
        QTest::newRow("lista, Esc, atajo, Esc") << true << true;
    }
    void settingsWindow()
    {
        QFETCH(bool, spanish);
        QFETCH(bool, listFirst);
        UserDefaults::standard().setValue(QStringLiteral("languageOverride"), spanish ? 1 : 2);
        L10n::resetForTesting();
        mainWindow()->activateWindow();
        QVERIFY(activate(mainWindow()));
        QVERIFY(clickList());
        QVERIFY(m_input.tap(',', {X11Input::control}));
        QTRY_VERIFY(m_app.delegate().preferencesController());
        EscapableWindow *settings = m_app.delegate().preferencesController()->window();
        QTRY_VERIFY(settings->isVisible());
        QVERIFY(activate(settings));
        QVERIFY(openList(m_app.delegate().preferencesController()->hotKeyPopup()));
        QVERIFY(escape());
        QVERIFY(!QApplication::activePopupWidget());
        QVERIFY2(settings->isVisible(), "the Esc meant for the list closed the window");
        if (listFirst) {
            // The window's own shortcut, taken by the window: the next Esc still counts.
            QVERIFY(m_input.tap(',', {X11Input::control}));
            QVERIFY(activate(settings));
            QVERIFY(escape());
            QTRY_VERIFY2(!settings->isVisible(), "a plain Esc after a shortcut was ignored");
        } else {
            QVERIFY(escape());
            QTRY_VERIFY(!settings->isVisible());
        }
        // The keyboard is back in the list it was in before the window opened.
        QVERIFY(activate(mainWindow()));
        QTRY_VERIFY(list()->hasFocus());
    }

    void sftpWindow_data()
    {
        QTest::addColumn<bool>("listFirst");
        QTest::newRow("shortcut, list, Esc") << false;
        QTest::newRow("list, Esc, shortcut, Esc") << true;
    }
    void sftpWindow()
    {
        QFETCH(bool, listFirst);
        UserDefaults::standard().setValue(QStringLiteral("languageOverride"), 2);
        L10n::resetForTesting();
        mainWindow()->activateWindow();
        QVERIFY(activate(mainWindow()));
        QVERIFY(m_input.tap('k', {X11Input::control, X11Input::alt}));
        QTRY_COMPARE(sftpWindows().size(), 1);
        QWidget *window = sftpWindows().first();
        QLineEdit *host = hostField(window);
        QVERIFY(activate(window));
        QVERIFY(m_input.click(host));
        QTRY_VERIFY(host->hasFocus());
        QVERIFY(m_input.type(QStringLiteral("server")));
        QTRY_COMPARE(host->text(), QStringLiteral("server"));
        QVERIFY(savedConnections(window));
        QVERIFY(openList(savedConnections(window)));
        QVERIFY(escape());
        QVERIFY(!QApplication::activePopupWidget());
        QVERIFY2(window->isVisible(), "the Esc meant for the list closed the window");
        QCOMPARE(host->text(), QStringLiteral("server"));
        if (listFirst) {
            // A shortcut taken by the window opens a second window and a plain Esc closes
            // it, not the first one. (A second SFTP window would open with the keyboard in
            // its server field, where Esc is the field's: Compare Panes opens in its list.)
            QVERIFY(m_input.tap('k', {X11Input::control, X11Input::shift}));
            QTRY_VERIFY(QApplication::activeWindow() && QApplication::activeWindow() != window);
            QWidget *second = QApplication::activeWindow();
            QVERIFY(activate(second));
            QVERIFY(escape());
            QTRY_VERIFY2(!second->isVisible(), "a plain Esc after a shortcut was ignored");
            QVERIFY(window->isVisible());
            window->activateWindow();
            QVERIFY(activate(window));
        }
        QVERIFY(escape());
        QTRY_VERIFY(!window->isVisible());
    }
};

TX_X11_TEST_MAIN(X11EscapeTest)

#include "tst_x11_escape.moc"
