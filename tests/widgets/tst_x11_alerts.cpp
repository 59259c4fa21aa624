#include "model/directorymodel.h"
#include "model/l10n.h"
#include "platform/alert.h"
#include "platform/userdefaults.h"
#include "platform/windowhints.h"
#include "support/testsupport.h"
#include "support/x11app.h"
#include "support/x11input.h"
#include "transfers/conflictprompt.h"
#include "transfers/transferqueue.h"
#include "transfers/transferqueuewindowcontroller.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

// Another program on the display: this test run again as a window with a text field,
// which reports its window and the field's place, then every text the field shows.
class OtherProgram
{
public:
    static constexpr const char *variable = "TX_X11_OTHER_PROGRAM";
    quintptr window = 0;
    QPoint field;
    QString text;

    ~OtherProgram()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    bool start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QLatin1String(variable), QStringLiteral("1"));
        m_process.setProcessEnvironment(env);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            while (m_process.canReadLine()) {
                const QString line = QString::fromUtf8(m_process.readLine()).chopped(1);
                const QStringList words = line.split(QLatin1Char(' '));
                if (words.size() == 4 && words[0] == QLatin1String("ready")) {
                    field = QPoint(words[2].toInt(), words[3].toInt());
                    window = words[1].toULongLong();
                } else if (line.startsWith(QLatin1String("text "))) {
                    text = line.mid(5);
                }
            }
        });
        m_process.start(QCoreApplication::applicationFilePath(), {});
        TX_CHECK_WAIT(window, 20000);
        return true;
    }

    // The other program's main().
    static int run(int argc, char **argv)
    {
        QApplication app(argc, argv);
        QWidget w;
        auto *edit = new QLineEdit(&w);
        (new QVBoxLayout(&w))->addWidget(edit);
        w.setWindowTitle(QStringLiteral("Another program"));
        w.setGeometry(20, 80, 300, 100);
        w.show();
        QObject::connect(edit, &QLineEdit::textChanged, [](const QString &t) {
            std::printf("text %s\n", qPrintable(t));
            std::fflush(stdout);
        });
        if (!QTest::qWaitForWindowExposed(&w))
            return 1;
        QTest::qWait(300); // the frame the window manager adds moves the field
        const QPoint centre = edit->mapToGlobal(edit->rect().center());
        std::printf("ready %llu %d %d\n", static_cast<unsigned long long>(w.winId()), centre.x(),
                    centre.y());
        std::fflush(stdout);
        return app.exec();
    }

private:
    QProcess m_process;
};

// Alerts and prompts as a person meets them on a real X server with a window manager:
// in front of the floating copy queue, with the keyboard, and with the keyboard back
// where it was once they close.
class X11AlertsTest : public QObject
{
    Q_OBJECT

    X11Input m_input;
    X11App m_app;
    QTemporaryDir m_dir;

    QMainWindow *window() const { return m_app.mainWindow(); }
    FilePaneViewController *pane() const { return m_app.activePane(); }
    static QWidget *queueWindow() { return TransferQueueWindowController::shared().window(); }
    static QMessageBox *conflictPrompt()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String(ConflictPrompt::promptName) && w->isVisible())
                return qobject_cast<QMessageBox *>(w);
        return nullptr;
    }
    static void useLanguage(bool spanish)
    {
        UserDefaults::standard().setValue(QStringLiteral("languageOverride"), spanish ? 1 : 2);
        L10n::resetForTesting();
    }
    // The queue open and centred over the main window, where modal alerts appear.
    bool showQueueOverTheWindow()
    {
        TransferQueueWindowController::shared().showWindow(window());
        TX_CHECK(QTest::qWaitForWindowExposed(queueWindow()));
        QRect frame = queueWindow()->geometry();
        frame.moveCenter(window()->geometry().center());
        queueWindow()->move(frame.topLeft());
        TX_CHECK_WAIT(queueWindow()->geometry().center().y() - window()->geometry().center().y()
                          < 30,
                      5000);
        return true;
    }
    bool above(QWidget *upper, QWidget *lower) { return m_input.above(upper, lower); }
    bool clickRow(int row)
    {
        PaneTableView *list = pane()->tableView();
        const QModelIndex index = list->model()->index(row, 0);
        TX_CHECK(m_input.click(list->viewport()->mapToGlobal(list->visualRect(index).center())));
        TX_CHECK_WAIT(list->hasFocus() && list->currentIndex().row() == row, 5000);
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        TX_REQUIRE_WINDOW_MANAGER();
        QVERIFY(m_input.open());
        QVERIFY(TestSupport::makeTree(m_dir.path(), {"src/a.txt", "dest/a.txt", "names/apple.txt",
                                                     "names/banana.txt", "names/cherry.txt",
                                                     "src/b.txt", "dest/b.txt"}));
        QVERIFY(m_app.start());
    }
    void cleanupTestCase()
    {
        if (QMessageBox *box = conflictPrompt())
            box->reject();
        QTRY_VERIFY(!TransferQueue::shared().hasActiveTask());
        m_app.stop();
    }

    // A copy onto an existing name while the queue covers the middle of the main window:
    // the prompt stands above the queue, has the keyboard, and Return answers it with its
    // default ("Keep Both").
    void conflictPromptIsAboveTheQueueAndTakesTheKeyboard_data()
    {
        QTest::addColumn<bool>("spanish");
        QTest::addColumn<QString>("keptName");
        QTest::newRow("English") << false << "a 2.txt";
        QTest::newRow("Spanish") << true << "a 3.txt";
    }
    void conflictPromptIsAboveTheQueueAndTakesTheKeyboard()
    {
        QFETCH(bool, spanish);
        QFETCH(QString, keptName);
        useLanguage(spanish);
        QVERIFY(showQueueOverTheWindow());
        TransferQueue::shared().enqueue(FileOperations::Kind::copy,
                                        {QUrl::fromLocalFile(m_dir.filePath("src/a.txt"))},
                                        QUrl::fromLocalFile(m_dir.filePath("dest")));
        QTRY_VERIFY(conflictPrompt());
        QMessageBox *prompt = conflictPrompt();
        QCOMPARE(prompt->defaultButton()->text(),
                 spanish ? QStringLiteral("Conservar ambos") : QStringLiteral("Keep Both"));
        QTRY_VERIFY(above(prompt, queueWindow()));
        QTRY_COMPARE(m_input.activeWindow(), prompt->winId());
        QTRY_VERIFY(prompt->isActiveWindow());
        if (!spanish) {
            // The window manager raises the queue (a click on its frame): the prompt comes
            // back on top with the keyboard.
            WindowHints::activateWindow(queueWindow()->winId());
            QTest::qWait(200);
            QTRY_VERIFY(above(prompt, queueWindow()));
            QTRY_COMPARE(m_input.activeWindow(), prompt->winId());
            // The queue shown again (a new copy starts) while the prompt waits.
            queueWindow()->hide();
            QTest::qWait(200);
            TransferQueueWindowController::shared().showWindow(window());
            QVERIFY(QTest::qWaitForWindowExposed(queueWindow()));
            QTest::qWait(200);
            QTRY_VERIFY(above(prompt, queueWindow()));
            QTRY_COMPARE(m_input.activeWindow(), prompt->winId());
        }
        QVERIFY(m_input.tap(X11Input::enter));
        QTRY_VERIFY(!conflictPrompt());
        QTRY_VERIFY(QFile::exists(m_dir.filePath("dest/" + keptName)));
        QTRY_VERIFY(!TransferQueue::shared().hasActiveTask());
    }

    // Another program has the keyboard when a prompt opens: the prompt takes nothing from
    // it and asks for attention, and what the user types goes on reaching that program.
    // Once the user comes back to this program the prompt is in front with the keyboard.
    // The name-conflict prompt alone comes forward with the keyboard at once.
    void promptWhileAnotherProgramIsInUse_data()
    {
        QTest::addColumn<bool>("conflict");
        QTest::newRow("question") << false;
        QTest::newRow("name conflict") << true;
    }
    void promptWhileAnotherProgramIsInUse()
    {
        QFETCH(bool, conflict);
        useLanguage(false);
        queueWindow()->hide();
        OtherProgram other;
        QVERIFY(other.start());
        QVERIFY(m_input.click(other.field));
        QTRY_COMPARE(m_input.activeWindow(), other.window);
        const auto states = [&](QWidget *w) {
            return m_input.property(w->winId(), "_NET_WM_STATE", XCB_ATOM_ATOM);
        };
        if (conflict) {
            TransferQueue::shared().enqueue(FileOperations::Kind::copy,
                                            {QUrl::fromLocalFile(m_dir.filePath("src/b.txt"))},
                                            QUrl::fromLocalFile(m_dir.filePath("dest")));
            QTRY_VERIFY(conflictPrompt());
            QMessageBox *prompt = conflictPrompt();
            QTRY_VERIFY(m_input.isActive(prompt));
            QVERIFY(m_input.tap(X11Input::enter));
            QTRY_VERIFY(!conflictPrompt());
            QTRY_VERIFY(QFile::exists(m_dir.filePath("dest/b 2.txt")));
            QTRY_VERIFY(!TransferQueue::shared().hasActiveTask());
            QCOMPARE(other.text, QString());
            return;
        }
        QMessageBox prompt(QMessageBox::Question, QStringLiteral("Talvorandix"),
                           QStringLiteral("Replace the saved connection?"),
                           QMessageBox::Yes | QMessageBox::No, window());
        prompt.setWindowModality(Qt::ApplicationModal);
        prompt.open();
        QTRY_VERIFY(prompt.isVisible());
        QTest::qWait(300); // the window manager has mapped the prompt and done what it does
        QCOMPARE(m_input.activeWindow(), other.window);
        QVERIFY(m_input.type(QStringLiteral("ab")));
        QVERIFY(m_input.tap(X11Input::enter));
        QTRY_COMPARE(other.text, QStringLiteral("ab"));
        QVERIFY2(prompt.isVisible(), "a key typed in the other program answered the prompt");
        QVERIFY(!m_input.isActive(&prompt));
        QTRY_VERIFY(states(&prompt).contains(m_input.atom("_NET_WM_STATE_DEMANDS_ATTENTION")));
        QVERIFY(!states(&prompt).contains(m_input.atom("_NET_WM_STATE_ABOVE")));
        // The user clicks the main window: the prompt is in front of it, with the keyboard.
        QVERIFY(m_input.click(window()->mapToGlobal(QPoint(10, window()->height() - 10))));
        QTRY_VERIFY(m_input.isActive(&prompt));
        QTRY_VERIFY(states(&prompt).contains(m_input.atom("_NET_WM_STATE_ABOVE")));
        QTRY_VERIFY(m_input.above(&prompt, window()));
        QVERIFY(m_input.tap(X11Input::escape));
        QTRY_VERIFY(!prompt.isVisible());
        QCOMPARE(prompt.result(), int(QMessageBox::No));
    }

    // An alert of the main window (an error, "Delete immediately?") also stands above the
    // queue and answers a key; afterwards the keyboard is back in the pane's list.
    void alertIsAboveTheQueueAndGivesTheKeyboardBack()
    {
        useLanguage(false);
        pane()->navigate(QUrl::fromLocalFile(m_dir.filePath("names")));
        QTRY_COMPARE(pane()->activeModel()->items().size(), 3);
        QVERIFY(clickRow(0));
        QVERIFY(showQueueOverTheWindow());
        window()->activateWindow();
        QTRY_VERIFY(pane()->tableView()->hasFocus());
        int answer = -2;
        bool wasAbove = false;
        bool hadKeyboard = false;
        QTimer::singleShot(0, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            wasAbove = QTest::qWaitFor([&] { return above(box, queueWindow()); }, 5000);
            hadKeyboard = QTest::qWaitFor([&] { return m_input.isActive(box); }, 5000);
            (void)m_input.tap(X11Input::escape);
        });
        AlertRequest request;
        request.message = QStringLiteral("Delete immediately?");
        request.buttons = {QStringLiteral("Delete"), QStringLiteral("Cancel")};
        answer = Alerts::show(request);
        QVERIFY(wasAbove);
        QVERIFY(hadKeyboard);
        QCOMPARE(answer, 1); // Esc is Cancel, never the default Delete
        QTRY_VERIFY(pane()->tableView()->hasFocus());
    }

    // Alerts that hand over background results are modal to the whole program: while one
    // is up, a click in another of its windows does nothing, and the alerts still come one
    // after another with their answers in the order posted.
    void postedAlertsBlockEveryWindowOfTheProgram()
    {
        useLanguage(false);
        queueWindow()->hide();
        // Another window of the program, in a corner the alerts over the main window leave
        // free.
        QWidget other;
        other.setWindowTitle(QStringLiteral("Another window"));
        auto *button = new QPushButton(QStringLiteral("Press"), &other);
        (new QVBoxLayout(&other))->addWidget(button);
        const QRect screen = window()->screen()->availableGeometry();
        other.setGeometry(screen.right() - 260, screen.bottom() - 140, 220, 90);
        int presses = 0;
        connect(button, &QPushButton::clicked, this, [&] { ++presses; });
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        QVERIFY(m_input.click(button));
        QTRY_COMPARE(presses, 1); // reachable while no alert is up
        window()->activateWindow();
        QTRY_VERIFY(m_input.isActive(window()));

        QStringList answers;
        // A failure leaves no alert up for the tests after it.
        const auto dismiss = qScopeGuard([&answers] {
            (void)QTest::qWaitFor(
                [&answers] {
                    if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                        box->reject();
                    return answers.size() == 2;
                },
                5000);
        });
        for (const char *name : {"first", "second"}) {
            AlertRequest request;
            request.message = QString::fromLatin1(name);
            request.buttons = {QStringLiteral("Keep"), QStringLiteral("Drop")};
            Alerts::post(request, [&answers, name](int button) {
                answers << QString::fromLatin1(name) + QString::number(button);
            });
        }
        const auto shownAlert = [](const QString &text) -> QMessageBox * {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            return box && box->isVisible() && box->text() == text ? box : nullptr;
        };
        const QStringList order{QStringLiteral("first"), QStringLiteral("second")};
        for (int i = 0; i < order.size(); ++i) {
            QTRY_VERIFY(shownAlert(order[i]));
            QMessageBox *box = shownAlert(order[i]);
            QVERIFY(!box->geometry().intersects(other.frameGeometry()));
            QTRY_VERIFY(m_input.isActive(box));
            QVERIFY(m_input.click(button));
            // The click reaches the program before the one on the alert's button: once
            // the alert has its answer, the earlier click has been dealt with.
            QAbstractButton *answer = box->buttons().at(i == 0 ? 1 : 0);
            QVERIFY(m_input.click(answer));
            QTRY_COMPARE(answers.size(), i + 1);
            QCOMPARE(presses, 1);
        }
        QCOMPARE(answers, (QStringList{QStringLiteral("first1"), QStringLiteral("second0")}));
        QTRY_VERIFY(!QApplication::activeModalWidget());
        // Reachable again once the alerts are answered.
        QVERIFY(m_input.click(button));
        QTRY_COMPARE(presses, 2);
    }

    // An alert of 330 failures stands within the screen, frame included, and its OK button
    // is there for the pointer to press.
    void longAlertFitsTheScreen()
    {
        useLanguage(false);
        queueWindow()->hide();
        QStringList failures;
        for (int i = 1; i <= 330; ++i)
            failures << QStringLiteral("«file_%1.txt»: Read-only file system").arg(i);
        int answer = -1;
        Alerts::postWarning(QStringLiteral("Some items could not be deleted"),
                            failures.join(QLatin1Char('\n')), [&](int button) { answer = button; });
        QMessageBox *box = nullptr;
        QTRY_VERIFY((box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())));
        QVERIFY(QTest::qWaitForWindowExposed(box));
        const QRect screen = box->screen()->availableGeometry();
        QTRY_VERIFY2(screen.contains(box->frameGeometry()),
                     qPrintable(QStringLiteral("%1 px tall").arg(box->frameGeometry().height())));
        QVERIFY(m_input.click(box->buttons().constFirst()));
        QTRY_COMPARE(answer, 0);
    }

    // F2, a name that exists, Return, and Return on the error: the keyboard is back in the
    // list, where typing selects by name and Down moves the selection, not the sidebar.
    void keyboardComesBackToTheListAfterARenameError_data()
    {
        QTest::addColumn<bool>("spanish");
        QTest::newRow("English") << false;
        QTest::newRow("Spanish") << true;
    }
    void keyboardComesBackToTheListAfterARenameError()
    {
        QFETCH(bool, spanish);
        useLanguage(spanish);
        queueWindow()->hide();
        pane()->navigate(QUrl::fromLocalFile(m_dir.filePath("names")));
        QTRY_COMPARE(pane()->activeModel()->items().size(), 3);
        const QUrl folder = pane()->directoryURL();
        QVERIFY(clickRow(0));
        QVERIFY(m_input.tap(X11Input::f2));
        QTRY_VERIFY(qobject_cast<QLineEdit *>(QApplication::focusWidget()));
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        editor->selectAll();
        QVERIFY(m_input.type(QStringLiteral("banana.txt")));
        QTRY_COMPARE(editor->text(), QStringLiteral("banana.txt"));
        // The error alert runs while the Return that committed is handled: it is answered
        // from inside, once the window manager gave it the keyboard.
        bool alertHadKeyboard = false;
        bool answered = false;
        QTimer poll;
        poll.setInterval(50);
        connect(&poll, &QTimer::timeout, this, [&] {
            QWidget *alert = QApplication::activeModalWidget();
            if (answered || !alert)
                return;
            answered = true;
            alertHadKeyboard = QTest::qWaitFor([&] { return m_input.isActive(alert); }, 5000);
            (void)m_input.tap(X11Input::enter); // OK
        });
        poll.start();
        QVERIFY(m_input.tap(X11Input::enter));
        QTRY_VERIFY(alertHadKeyboard);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        PaneTableView *list = pane()->tableView();
        QTRY_VERIFY2(list->hasFocus(), QApplication::focusWidget()
                                           ? QApplication::focusWidget()->metaObject()->className()
                                           : "nothing has the keyboard");
        QVERIFY(QFile::exists(m_dir.filePath("names/apple.txt")));
        QTRY_COMPARE(m_input.activeWindow(), window()->winId());
        QTRY_VERIFY(window()->isActiveWindow());
        QTRY_COMPARE(pane()->activeModel()->items().size(), 3);
        // The folder reloads after the failed rename; typing goes to the list after it.
        QTest::qWait(300);
        QVERIFY(list->hasFocus());
        QVERIFY(m_input.type(QStringLiteral("ch")));
        QTRY_COMPARE(pane()->selectedItems().size(), 1);
        QTRY_COMPARE(pane()->selectedItems().first().name, QStringLiteral("cherry.txt"));
        QVERIFY(m_input.tap(X11Input::down)); // the last row: nothing below it
        QTest::qWait(200);
        QCOMPARE(pane()->directoryURL(), folder);
        QVERIFY(list->hasFocus());
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(OtherProgram::variable))
        return OtherProgram::run(argc, argv);
    TestSupport::useXvfbDisplay();
    TestSupport::isolateEnvironment();
    QApplication app(argc, argv);
    X11AlertsTest test;
    return TestSupport::finish(QTest::qExec(&test, argc, argv));
}

#include "tst_x11_alerts.moc"
