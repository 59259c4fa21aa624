#include "app/commandrouter.h"
#include "support/testsupport.h"
#include "widgets/commandresponder.h"
#include "widgets/escapablewindow.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QVBoxLayout>

namespace {

// Answers the actions it is given; records what reached it.
struct Recorder : CommandResponder {
    QString name;
    QStringList handles;
    QStringList *log;
    std::optional<bool> checkMark;

    bool performAction(const QString &action) override
    {
        if (!handles.contains(action))
            return false;
        *log << name + QLatin1Char(' ') + action;
        return true;
    }
    std::optional<bool> validateAction(const QString &action, bool *checked) override
    {
        if (!handles.contains(action))
            return std::nullopt;
        if (checkMark)
            *checked = *checkMark;
        return true;
    }
};

class ResponderWidget : public QWidget, public Recorder
{
public:
    explicit ResponderWidget(QWidget *parent) : QWidget(parent) {}
    bool performAction(const QString &a) override { return Recorder::performAction(a); }
    std::optional<bool> validateAction(const QString &a, bool *c) override
    {
        return Recorder::validateAction(a, c);
    }
};

} // namespace

// A window holding a container that holds a pane with a focusable view, a registered
// window controller, and the delegate at the end of the chain.
class CommandRouterTest : public QObject
{
    Q_OBJECT

    QStringList m_log;
    QWidget *m_window = nullptr;
    ResponderWidget *m_container = nullptr;
    ResponderWidget *m_pane = nullptr;
    QWidget *m_view = nullptr;
    QLineEdit *m_search = nullptr;
    Recorder m_controller;
    Recorder m_delegate;
    std::unique_ptr<CommandRouter> m_router;

    [[nodiscard]] bool activate(QWidget *window, QWidget *focus)
    {
        window->show();
        window->activateWindow();
        QApplication::setActiveWindow(window);
        TX_CHECK(QTest::qWaitForWindowActive(window));
        focus->setFocus();
        TX_CHECK_WAIT(QApplication::focusWidget() == focus, 5000);
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_window = new QWidget;
        m_search = new QLineEdit(m_window);
        m_container = new ResponderWidget(m_window);
        m_pane = new ResponderWidget(m_container);
        m_view = new QWidget(m_pane);
        m_view->setFocusPolicy(Qt::StrongFocus);
        auto *layout = new QVBoxLayout(m_window);
        layout->addWidget(m_search);
        layout->addWidget(m_container);
        (new QVBoxLayout(m_container))->addWidget(m_pane);
        (new QVBoxLayout(m_pane))->addWidget(m_view);

        m_pane->name = "pane";
        m_pane->handles = {"newFolder:", "copy:", "viewAsList:"};
        m_pane->log = &m_log;
        m_container->name = "container";
        m_container->handles = {"togglePreview:", "newFolder:"};
        m_container->log = &m_log;
        m_controller.name = "controller";
        m_controller.handles = {"performFind:"};
        m_controller.log = &m_log;
        m_delegate.name = "delegate";
        m_delegate.handles = {"toggleVisor:", "performClose:"};
        m_delegate.log = &m_log;
        CommandResponder::registerForWindow(m_window, &m_controller);
        m_router = std::make_unique<CommandRouter>(&m_delegate);
    }
    void cleanupTestCase() { delete m_window; }
    void init() { m_log.clear(); }

    void chainFromTheFocusedView()
    {
        QVERIFY(activate(m_window, m_view));
        QCOMPARE(m_router->chain(),
                 (QList<CommandResponder *>{m_pane, m_container, &m_controller, &m_delegate}));
    }

    void targets_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("reached"); // empty: nobody handled it
        QTest::newRow("pane first") << "newFolder:"
                                    << "pane newFolder:";
        QTest::newRow("container") << "togglePreview:"
                                   << "container togglePreview:";
        QTest::newRow("window controller") << "performFind:"
                                           << "controller performFind:";
        QTest::newRow("delegate last") << "toggleVisor:"
                                       << "delegate toggleVisor:";
        QTest::newRow("nobody") << "batchRename:"
                                << "";
    }
    void targets()
    {
        QFETCH(QString, action);
        QFETCH(QString, reached);
        QVERIFY(activate(m_window, m_view));
        QCOMPARE(m_router->perform(action), !reached.isEmpty());
        QCOMPARE(m_log, reached.isEmpty() ? QStringList{} : QStringList{reached});
    }

    // A text field being edited answers the editing actions itself; the rest go on.
    void textFieldTakesEditingActions()
    {
        QVERIFY(activate(m_window, m_search));
        m_search->setText("needle");
        QVERIFY(m_router->perform("selectAll:"));
        QCOMPARE(m_search->selectedText(), QString("needle"));
        QVERIFY(m_router->perform("copy:"));
        QVERIFY(m_log.isEmpty());
        QVERIFY(m_router->validate("copy:").enabled);
        m_search->deselect();
        QVERIFY(!m_router->validate("copy:").enabled);
        // The field sits outside the container: pane actions find nobody, the window's
        // controller still answers.
        QVERIFY(!m_router->perform("newFolder:"));
        QVERIFY(m_router->perform("performFind:"));
        QCOMPARE(m_log, QStringList{"controller performFind:"});
        m_search->clear();
    }

    void menuValidation()
    {
        QVERIFY(activate(m_window, m_view));
        QMenu menu;
        auto add = [&menu](const char *action) {
            QAction *a = menu.addAction(QLatin1String(action));
            a->setProperty(CommandRouter::actionProperty, QLatin1String(action));
            return a;
        };
        QAction *list = add("viewAsList:");
        QAction *rename = add("batchRename:");
        QAction *visor = add("toggleVisor:");
        QAction *plain = menu.addAction("no action name");
        plain->setEnabled(false);

        m_pane->checkMark = true;
        m_router->validateMenu(&menu);
        QVERIFY(list->isEnabled());
        QVERIFY(list->isCheckable() && list->isChecked());
        QVERIFY(!rename->isEnabled());
        QVERIFY(visor->isEnabled() && !visor->isChecked());
        QVERIFY(!plain->isEnabled());

        m_pane->checkMark = false;
        m_router->validateMenu(&menu);
        QVERIFY(list->isEnabled() && !list->isChecked());
        m_pane->checkMark.reset();
    }

    // In a window without panes, pane actions find nobody; the delegate still answers.
    void auxiliaryWindow()
    {
        EscapableWindow aux;
        auto *field = new QLineEdit(&aux);
        (new QVBoxLayout(&aux))->addWidget(field);
        QVERIFY(activate(&aux, field));
        QVERIFY(!m_router->validate("closeTab:").enabled);
        QVERIFY(!m_router->perform("closeTab:"));
        QVERIFY(m_router->validate("performClose:").enabled);

        QVERIFY(m_router->perform("cancelOperation:"));
        QVERIFY(!aux.isVisible());
    }

    void escapableWindowKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("closes");
        QTest::newRow("Esc") << int(Qt::Key_Escape) << int(Qt::NoModifier) << true;
        QTest::newRow("Shift+Esc") << int(Qt::Key_Escape) << int(Qt::ShiftModifier) << true;
        QTest::newRow("Ctrl+Esc") << int(Qt::Key_Escape) << int(Qt::ControlModifier) << true;
        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier) << false;
        QTest::newRow("letter") << int(Qt::Key_Q) << int(Qt::NoModifier) << false;
    }
    void escapableWindowKeys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, closes);
        EscapableWindow window;
        window.setFocusPolicy(Qt::StrongFocus);
        QVERIFY(activate(&window, &window));
        QTest::keyClick(&window, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(window.isVisible(), !closes);
    }
};

TX_TEST_MAIN(CommandRouterTest)
#include "tst_commandrouter.moc"
