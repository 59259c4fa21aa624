#include "app/mountquestiondialogs.h"
#include "model/l10n.h"
#include "platform/alertanswer.h"
#include "platform/userdefaults.h"
#include "sftp/sftpbrowserhost.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include <atomic>
#include <optional>
#include <thread>

// Questions put to the user on behalf of a worker or a window: they open without an event
// loop of their own (the main thread goes on serving every window), deliver the answer
// the user gives, and a question that goes away unanswered answers "no".
class WorkerPromptsTest : public QObject
{
    Q_OBJECT

    // The question on screen, once the main thread has shown it.
    template <typename T = QDialog>
    static T *openQuestion()
    {
        T *found = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] {
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (auto *d = qobject_cast<T *>(w); d && d->isVisible())
                        found = d;
                return found != nullptr;
            },
            5000);
        return shown ? found : nullptr;
    }
    static QAbstractButton *button(QWidget *dialog, const QString &text)
    {
        for (QAbstractButton *b : dialog->findChildren<QAbstractButton *>())
            if (b->text() == text)
                return b;
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        UserDefaults::standard().setValue(QStringLiteral("languageOverride"), 2);
        L10n::resetForTesting();
    }

    // A mount's choice (a certificate to accept): the worker waits, the main thread shows
    // the question and goes on; the button pressed is the answer, Esc the last choice,
    // and a question destroyed unanswered is no answer at all.
    void mountQuestion_data()
    {
        QTest::addColumn<QString>("press");
        QTest::addColumn<int>("choice");
        QTest::newRow("second choice") << "Accept" << 1;
        QTest::newRow("first choice") << "Reject" << 0;
        QTest::newRow("Esc") << "Esc" << 2;
        QTest::newRow("destroyed") << "" << -1;
    }
    void mountQuestion()
    {
        QFETCH(QString, press);
        QFETCH(int, choice);
        MountQuestionDialogs dialogs;
        std::atomic<int> answer{-9};
        std::thread worker([&] {
            answer = dialogs.askQuestion(
                QStringLiteral("Accept the certificate?\nIt is self-signed."),
                {QStringLiteral("Reject"), QStringLiteral("Accept"), QStringLiteral("Later")});
        });
        auto *box = openQuestion<QMessageBox>();
        QVERIFY(box);
        QCOMPARE(QThread::currentThread()->loopLevel(), 0);
        QCOMPARE(box->text(), QStringLiteral("Accept the certificate?"));
        QCOMPARE(box->informativeText(), QStringLiteral("It is self-signed."));
        QCOMPARE(answer.load(), -9); // still waiting
        if (press == QLatin1String("Esc"))
            QTest::keyClick(box, Qt::Key_Escape);
        else if (press.isEmpty())
            delete box;
        else
            button(box, press)->click();
        QTRY_COMPARE(answer.load(), choice);
        worker.join();
    }

    void mountPassword()
    {
        MountQuestionDialogs dialogs;
        for (const bool accept : {true, false}) {
            std::optional<MountInteraction::PasswordReply> reply;
            std::atomic<bool> done{false};
            std::thread worker([&] {
                MountInteraction::PasswordRequest request;
                request.message = QStringLiteral("Password for share");
                request.needPassword = true;
                reply = dialogs.askPassword(request);
                done = true;
            });
            QDialog *dialog = openQuestion();
            QVERIFY(dialog);
            QCOMPARE(QThread::currentThread()->loopLevel(), 0);
            QVERIFY(!done);
            QLineEdit *password = nullptr;
            for (QLineEdit *f : dialog->findChildren<QLineEdit *>())
                if (f->echoMode() == QLineEdit::Password)
                    password = f;
            QVERIFY(password);
            password->setText(QStringLiteral("s3cret"));
            button(dialog, accept ? QStringLiteral("Connect") : QStringLiteral("Cancel"))->click();
            QTRY_VERIFY(done.load());
            worker.join();
            QCOMPARE(reply.has_value(), accept);
            if (accept)
                QCOMPARE(reply->password, QStringLiteral("s3cret"));
        }
    }

    // A worker whose question never ran (the application went away first) is not left
    // waiting: it gets the fallback.
    void unansweredQuestionGivesTheFallback()
    {
        std::atomic<int> answer{-9};
        std::thread worker(
            [&] { answer = AlertAnswer<int>::wait([](AlertAnswer<int>::Reply) {}, 7); });
        QTRY_COMPARE(answer.load(), 7);
        worker.join();
    }

    // The SFTP window's questions return at once and answer when the user does; closing
    // one any other way answers "no".
    void sftpQuestions_data()
    {
        QTest::addColumn<int>("question");
        QTest::addColumn<QString>("press");
        QTest::addColumn<QString>("expected");
        QTest::newRow("trust, yes") << 0 << "Trust and connect"
                                    << "true";
        QTest::newRow("trust, closed") << 0 << ""
                                       << "false";
        QTest::newRow("delete, yes") << 1 << "Delete"
                                     << "true";
        QTest::newRow("delete, cancel") << 1 << "Cancel"
                                        << "false";
        QTest::newRow("name, typed") << 2 << "Create"
                                     << "typed";
        QTest::newRow("name, cancel") << 2 << "Cancel"
                                      << "none";
    }
    void sftpQuestions()
    {
        QFETCH(int, question);
        QFETCH(QString, press);
        QFETCH(QString, expected);
        QWidget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        SFTPBrowserHost host;
        std::optional<QString> given;
        auto yesNo = [&](bool b) { given = b ? QStringLiteral("true") : QStringLiteral("false"); };
        switch (question) {
        case 0: {
            HostKeyCheck check;
            check.state = HostKeyCheck::State::unknown;
            check.keyType = QStringLiteral("ssh-ed25519");
            check.fingerprint = QStringLiteral("SHA256:x");
            host.askTrust(&window, QStringLiteral("example.org"), 22, check, yesNo);
        } break;
        case 1:
            host.confirmDelete(&window, QStringLiteral("Delete 2 items from the server?"),
                               QStringLiteral("This action cannot be undone."), yesNo);
            break;
        default:
            host.askText(&window, QStringLiteral("New remote folder"),
                         QStringLiteral("untitled folder"), QStringLiteral("Create"),
                         [&](const std::optional<QString> &t) {
                             given = t ? *t : QStringLiteral("none");
                         });
            break;
        }
        // Returned at once: the question is open and nothing was answered yet.
        QDialog *dialog = openQuestion();
        QVERIFY(dialog);
        QVERIFY(!given);
        QCOMPARE(dialog->windowModality(), Qt::ApplicationModal);
        // A long question in the title bar would only be cut there.
        if (question == 1)
            QVERIFY(!dialog->windowTitle().contains(QStringLiteral("from the server")));
        if (auto *input = qobject_cast<QInputDialog *>(dialog)) {
            QVERIFY(input->findChild<QLineEdit *>()->width() >= 220);
            input->setTextValue(QStringLiteral("typed"));
        }
        if (press.isEmpty())
            dialog->close();
        else
            button(dialog, press)->click();
        QTRY_VERIFY(given);
        QCOMPARE(*given, expected);
    }
};

TX_TEST_MAIN(WorkerPromptsTest)
#include "tst_workerprompts.moc"
