#include "model/l10n.h"
#include "platform/userdefaults.h"
#include "sftp/knownhosts.h"
#include "sftp/sftpbrowserhost.h"
#include "sftp/sftpbrowserwindowcontroller.h"
#include "sftp/sshdfixture.h"
#include "support/testsupport.h"
#include "support/x11input.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

// The SFTP window's messages as a person reads them on a real X server with a window
// manager, in both languages: every line of a long message inside the window, above the
// footer, and the fields where they were before the message appeared.
class X11MessagesTest : public QObject
{
    Q_OBJECT

    // Answers nothing: the flows here never ask.
    class QuietHost : public SFTPBrowserHost
    {
    public:
        void confirmDelete(QWidget *, const QString &, const QString &,
                           Answer<bool> answer) override
        {
            answer(true);
        }
    };

    X11Input m_input;
    SshdFixture m_server;

    static void useLanguage(bool spanish)
    {
        UserDefaults::standard().setValue(QStringLiteral("languageOverride"), spanish ? 1 : 2);
        L10n::resetForTesting();
    }
    std::unique_ptr<SFTPBrowserWindowController> open()
    {
        auto c = std::make_unique<SFTPBrowserWindowController>(std::make_unique<QuietHost>());
        c->showWindow();
        return c;
    }
    // Types the login into the card through the keyboard and presses Return.
    bool typeLoginAndConnect(SFTPBrowserWindowController &c, const QString &password)
    {
        TX_CHECK(QTest::qWaitForWindowActive(c.window()));
        const struct {
            QLineEdit *field;
            QString text;
        } fields[] = {{c.hostField, QStringLiteral("127.0.0.1")},
                      {c.portField, QString::number(m_server.port())},
                      {c.userField, m_server.user()},
                      {c.passField, password}};
        for (const auto &f : fields) {
            f.field->clear();
            TX_CHECK(m_input.click(f.field));
            TX_CHECK_WAIT(f.field->hasFocus(), 5000);
            TX_CHECK(m_input.type(f.text));
            TX_CHECK_WAIT(f.field->text() == f.text, 5000);
        }
        TX_CHECK(m_input.tap(X11Input::enter));
        TX_CHECK_WAIT(!c.statusText().isEmpty(), 5000);
        return true;
    }
    static QMap<QString, QPoint> fieldPlaces(const SFTPBrowserWindowController &c)
    {
        QMap<QString, QPoint> places;
        places["host"] = c.hostField->mapTo(c.window(), QPoint());
        places["user"] = c.userField->mapTo(c.window(), QPoint());
        places["password"] = c.passField->mapTo(c.window(), QPoint());
        places["connect"] = c.connectButton->mapTo(c.window(), QPoint());
        return places;
    }
    // Every line of the label is shown: it is as tall as its text needs at its width, and
    // it lies inside the window.
    static bool wholeMessageShown(const QLabel *label, const QWidget *window)
    {
        TX_CHECK2(label->heightForWidth(label->width()) <= label->height(),
                  qPrintable(QString("%1 px needed, %2 shown: %3")
                                 .arg(label->heightForWidth(label->width()))
                                 .arg(label->height())
                                 .arg(label->text())));
        const QRect inWindow(label->mapTo(window, QPoint()), label->size());
        TX_CHECK2(window->rect().contains(inWindow),
                  qPrintable(QString("label at %1,%2 %3x%4 in a window of %5x%6")
                                 .arg(inWindow.x())
                                 .arg(inWindow.y())
                                 .arg(inWindow.width())
                                 .arg(inWindow.height())
                                 .arg(window->width())
                                 .arg(window->height())));
        return true;
    }
    static QLabel *footer(const SFTPBrowserWindowController &c)
    {
        QLabel *last = nullptr;
        for (QLabel *l : c.window()->findChildren<QLabel *>())
            if (l->text().contains(QLatin1String("secret")) || l->text().contains("secretos"))
                last = l;
        return last;
    }

private Q_SLOTS:
    void initTestCase()
    {
        TX_REQUIRE_WINDOW_MANAGER();
        QVERIFY(m_input.open());
        if (!m_server.start())
            QSKIP(qPrintable(m_server.error()));
    }

    void cardMessages_data()
    {
        QTest::addColumn<bool>("spanish");
        QTest::addColumn<bool>("changedKey");
        QTest::newRow("wrong password, English") << false << false;
        QTest::newRow("wrong password, Spanish") << true << false;
        QTest::newRow("changed host key, English") << false << true;
        QTest::newRow("changed host key, Spanish") << true << true;
    }
    void cardMessages()
    {
        QFETCH(bool, spanish);
        QFETCH(bool, changedKey);
        useLanguage(spanish);
        if (changedKey) {
            SshdFixture::makeKey(m_server.dir() + "/changed", "ed25519");
            const QList<QByteArray> f =
                TestSupport::readFile(m_server.dir() + "/changed.pub").split(' ');
            SshdFixture::writeKnownHosts(m_server.hostPattern().toUtf8() + ' ' + f[0] + ' ' + f[1]
                                         + '\n');
        } else {
            m_server.trustServer();
        }
        auto c = open();
        const QSize windowSize = c->window()->size();
        QVERIFY(QTest::qWaitForWindowActive(c->window()));
        const QMap<QString, QPoint> before = fieldPlaces(*c);
        QVERIFY(typeLoginAndConnect(*c, changedKey ? m_server.password()
                                                   : m_server.password() + QStringLiteral("x")));
        QTRY_VERIFY_WITH_TIMEOUT(!c->isConnecting(), 20000);
        QVERIFY(!c->isConnected());
        QVERIFY2(c->statusText().startsWith(QStringLiteral("Error: ")),
                 qPrintable(c->statusText()));
        if (changedKey) {
            const QByteArray hostKey = QByteArray::fromBase64(
                m_server.hostKey().split(' ').value(1));
            QVERIFY(c->statusText().contains(KnownHosts::fingerprint(hostKey)));
        }
        QTest::qWait(100); // the layout settles
        // A message of up to three lines leaves every field where it was; a longer one
        // (the host key's) hangs below and lifts the card only as far as the window needs.
        if (!changedKey)
            QCOMPARE(fieldPlaces(*c), before);
        QCOMPARE(c->window()->size(), windowSize);
        QVERIFY(wholeMessageShown(c->cardStatusLabel, c->window()));
        // Wrapped across the label's width, not into a narrow column.
        QVERIFY2(c->cardStatusLabel->width() >= 300,
                 qPrintable(QString::number(c->cardStatusLabel->width())));
        QLabel *f = footer(*c);
        QVERIFY(f);
        QVERIFY(c->cardStatusLabel->mapTo(c->window(), QPoint(0, c->cardStatusLabel->height())).y()
                <= f->mapTo(c->window(), QPoint()).y());
        m_server.trustServer();
    }

    // A long error in the browser view (a folder that is not empty) wraps inside the
    // window, which keeps its size and place.
    void browserMessage_data()
    {
        QTest::addColumn<bool>("spanish");
        QTest::newRow("English") << false;
        QTest::newRow("Spanish") << true;
    }
    void browserMessage()
    {
        QFETCH(bool, spanish);
        useLanguage(spanish);
        m_server.trustServer();
        const QString folder = QStringLiteral("a folder with a rather long name that is not empty");
        m_server.putFile(folder + "/inside.txt", "x");
        auto c = open();
        QVERIFY(typeLoginAndConnect(*c, m_server.password()));
        QTRY_VERIFY_WITH_TIMEOUT(c->isConnected(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(c->tableView->model()->rowCount() > 0, 10000);
        QTest::qWait(100);
        const QRect frame = c->window()->frameGeometry();
        int row = -1;
        for (int r = 0; r < c->tableView->model()->rowCount(); ++r)
            if (c->tableView->model()->index(r, 0).data().toString().endsWith(folder))
                row = r;
        QVERIFY(row >= 0);
        c->tableView->selectRow(row);
        c->deleteSelection();
        QTRY_VERIFY_WITH_TIMEOUT(c->statusText().contains(QStringLiteral("Error")), 10000);
        QVERIFY(c->statusText().contains(folder));
        QTest::qWait(300);
        QCOMPARE(c->window()->frameGeometry(), frame);
        QVERIFY(wholeMessageShown(c->statusLabel, c->window()));
    }
};

TX_X11_TEST_MAIN(X11MessagesTest)

#include "tst_x11_messages.moc"
