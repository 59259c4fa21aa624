#include "sftp/sftpbrowserwindowcontroller.h"
#include "sftp/sftpconnection.h"
#include "sshdfixture.h"
#include "support/testsupport.h"
#include "support/x11input.h"
#include "widgets/windowbehaviour.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdlib>
#include <memory>

// The SFTP window under a real window manager (Xvfb and openbox): where it appears, and
// its questions as a person meets them.
class X11SFTPWindowTest : public QObject
{
    Q_OBJECT

    X11Input m_input;
    std::unique_ptr<SshdFixture> m_server;

    bool startServer()
    {
        if (!m_server) {
            m_server = std::make_unique<SshdFixture>();
            if (!m_server->start()) {
                qWarning("%s", qPrintable(m_server->error()));
                return false;
            }
        }
        return true;
    }
    // Opens a pop-up with the pointer and picks the item with the given text.
    bool choose(QComboBox *popup, const QString &text)
    {
        const int index = popup->findText(text);
        TX_CHECK(index >= 0);
        TX_CHECK(m_input.click(popup));
        QAbstractItemView *list = popup->view();
        TX_CHECK_WAIT(list->isVisible(), 5000);
        const QRect item = list->visualRect(list->model()->index(index, 0));
        TX_CHECK(m_input.click(list->viewport()->mapToGlobal(item.center())));
        return true;
    }
    bool connectTo(SFTPBrowserWindowController &c)
    {
        TX_CHECK(m_input.click(c.connectButton));
        TX_CHECK_WAIT(c.isConnected(), 20000);
        TX_CHECK_WAIT(c.tableView->model()->rowCount() > 0, 10000);
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        TX_REQUIRE_WINDOW_MANAGER();
        QVERIFY(m_input.open());
        QApplication::setQuitOnLastWindowClosed(false);
        WindowBehaviour::install(); // as the windowed start does
    }

    // While a question of the window is up, no other window of the application takes the
    // pointer or the keyboard; the question opens without a loop of its own, and once it
    // is answered the other window works again.
    void questionsHoldTheWholeApplication_data()
    {
        QTest::addColumn<QString>("question");
        QTest::newRow("name of a saved connection") << "save";
        QTest::newRow("private key file") << "key";
        QTest::newRow("unknown server") << "trust";
        QTest::newRow("new remote folder") << "folder";
        QTest::newRow("delete from the server") << "delete";
    }
    void questionsHoldTheWholeApplication()
    {
        QFETCH(QString, question);
        const bool server = question == "trust" || question == "folder" || question == "delete";
        if (server && !startServer())
            QSKIP("no SFTP server of our own here (it needs root)");

        QWidget other;
        auto *field = new QLineEdit(&other);
        (new QVBoxLayout(&other))->addWidget(field);
        other.setGeometry(20, 80, 300, 100);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));

        SFTPBrowserWindowController c; // real dialogs
        c.showWindow();
        QVERIFY(QTest::qWaitForWindowActive(c.window()));
        c.window()->move(other.frameGeometry().right() + 120, 80);
        c.hostField->setText("127.0.0.1");
        c.userField->setText("someone");
        if (server) {
            c.portField->setText(QString::number(m_server->port()));
            c.userField->setText(m_server->user());
            c.passField->setText(m_server->password());
            m_server->putFile("kept.txt", "k");
            if (question == "trust")
                SshdFixture::writeKnownHosts({});
            else
                m_server->trustServer();
        }
        if (question == "folder" || question == "delete")
            QVERIFY(connectTo(c));

        if (question == "save") {
            QVERIFY(choose(c.connectionsPopup, "Save current connection…"));
        } else if (question == "key") {
            QVERIFY(choose(c.authPopup, "SSH key…"));
        } else if (question == "trust") {
            QVERIFY(m_input.click(c.connectButton));
        } else if (question == "folder") {
            QVERIFY(m_input.click(c.actionButtons.at(3)));
        } else {
            const int row = c.tableView->model()
                                ->match(c.tableView->model()->index(0, 0), Qt::DisplayRole,
                                        "kept.txt", 1, Qt::MatchEndsWith)
                                .value(0)
                                .row();
            const QRect cell = c.tableView->visualRect(c.tableView->model()->index(row, 0));
            QVERIFY(m_input.click(c.tableView->viewport()->mapToGlobal(cell.center())));
            QTRY_COMPARE(c.tableView->selectionModel()->selectedRows().size(), 1);
            QVERIFY(m_input.click(c.actionButtons.at(4)));
        }
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<QDialog *>(QApplication::activeModalWidget()), 20000);
        QPointer<QDialog> dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        QTRY_VERIFY(dialog->isActiveWindow());
        QCOMPARE(QThread::currentThread()->loopLevel(), 0);

        // A person clicks into the other window and types.
        // Each waits as long as the window manager and Qt take to act on the click (the
        // same steps give the field the keyboard once the question is answered).
        QVERIFY(m_input.click(field));
        QTest::qWait(500);
        QVERIFY(m_input.type("zz"));
        QTest::qWait(500);
        QVERIFY2(field->text().isEmpty(), qPrintable(field->text()));
        QVERIFY(!field->hasFocus());
        QCOMPARE(QApplication::activeModalWidget(), dialog.data());

        // Cancelled, the question answers no, and the other window takes input again.
        QPushButton *cancel = nullptr;
        for (QPushButton *b : dialog->findChildren<QPushButton *>())
            if (b->text().remove('&') == "Cancel" && b->isVisible())
                cancel = b;
        QVERIFY(cancel);
        QVERIFY(m_input.click(cancel));
        QTRY_VERIFY(!dialog);
        QVERIFY(m_input.click(field));
        QTRY_VERIFY(field->hasFocus());
        QVERIFY(m_input.type("ok"));
        QTRY_COMPARE(field->text(), QString("ok"));

        if (question == "save")
            QVERIFY(SFTPConnectionStore::connections().isEmpty());
        else if (question == "key")
            QTRY_COMPARE(c.authPopup->currentIndex(), 0);
        else if (question == "trust")
            QTRY_VERIFY_WITH_TIMEOUT(!c.isConnecting() && !c.isConnected(), 10000);
        QTest::qWait(200); // an answer taken for yes would have reached the server by now
        if (server) {
            QVERIFY(QFile::exists(m_server->home() + "/kept.txt"));
            QVERIFY(!QFile::exists(m_server->home() + "/untitled folder"));
        }
    }

    // Everything typed from the window's opening on goes where it belongs: the server,
    // Tab, the port, Tab, the user, two Tabs past the drop-down, the password, Return.
    // Connected, the listing has the keyboard: the arrows move in it, and Tab leaves it
    // for each button in turn, round through Disconnect and the up button back to it.
    void keysAloneConnectAndReachEveryButton()
    {
        if (!startServer())
            QSKIP("no SFTP server of our own here (it needs root)");
        m_server->putFile("a.txt", "a");
        m_server->putFile("b.txt", "b");
        m_server->trustServer();
        SFTPBrowserWindowController c;
        c.showWindow();
        QVERIFY(m_input.waitActive(c.window()));
        QTRY_COMPARE(QApplication::focusWidget(), c.hostField);
        constexpr xcb_keysym_t tab = 0xff09;
        QVERIFY(m_input.type("127.0.0.1"));
        QVERIFY(m_input.tap(tab));
        QVERIFY(m_input.type(QString::number(m_server->port())));
        QVERIFY(m_input.tap(tab));
        QVERIFY(m_input.type(m_server->user()));
        QVERIFY(m_input.tap(tab));
        QTRY_COMPARE(QApplication::focusWidget(), c.authPopup);
        QVERIFY(m_input.tap(tab));
        QVERIFY(m_input.type(m_server->password()));
        QTRY_COMPARE(c.passField->text(), m_server->password());
        QCOMPARE(c.hostField->text(), QString("127.0.0.1"));
        QCOMPARE(c.portField->text(), QString::number(m_server->port()));
        QCOMPARE(c.userField->text(), m_server->user());
        QVERIFY(m_input.tap(X11Input::enter));
        QTRY_VERIFY_WITH_TIMEOUT(c.isConnected(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(c.tableView->model()->rowCount() >= 2, 10000);
        // Connected, the keyboard is in the listing, not in the hidden password field.
        QTRY_COMPARE(QApplication::focusWidget(), c.tableView);
        QVERIFY(m_input.tap(X11Input::down));
        QTRY_VERIFY(c.tableView->currentIndex().row() >= 0);
        const int row = c.tableView->currentIndex().row();
        QList<QWidget *> order;
        for (QPushButton *b : c.actionButtons.mid(1)) // Download, Upload, New folder, Delete
            order << b;
        order << c.terminalButton << c.disconnectButton << c.actionButtons.first() << c.tableView;
        for (QWidget *next : std::as_const(order)) {
            QVERIFY(m_input.tap(tab));
            QTRY_COMPARE(QApplication::focusWidget(), next);
        }
        QCOMPARE(c.tableView->currentIndex().row(), row); // Tab moved in no cell or row
        QVERIFY(m_input.tap(tab, {X11Input::shift}));
        QTRY_COMPARE(QApplication::focusWidget(), c.actionButtons.first());
    }

    // A window manager left to itself puts a window without a position in a corner.
    void opensCentredOverTheWindowThatOpenedIt_data()
    {
        QTest::addColumn<QRect>("owner");
        QTest::newRow("middle of the screen") << QRect(300, 150, 1000, 700);
        QTest::newRow("off to the right") << QRect(800, 300, 760, 600);
    }

    void opensCentredOverTheWindowThatOpenedIt()
    {
        QFETCH(QRect, owner);
        QWidget main;
        main.setGeometry(owner);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        SFTPBrowserWindowController sftp;
        sftp.showWindow(&main);
        QWidget *w = sftp.window();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // Both frames as the window manager placed them: their centres meet (the SFTP
        // window fits inside either owner, so nothing had to be pushed back on screen).
        QTRY_VERIFY2((w->frameGeometry().center() - main.frameGeometry().center()).manhattanLength()
                         <= 2,
                     qPrintable(QString("sftp %1,%2 %3x%4 over %5,%6 %7x%8")
                                    .arg(w->frameGeometry().x())
                                    .arg(w->frameGeometry().y())
                                    .arg(w->frameGeometry().width())
                                    .arg(w->frameGeometry().height())
                                    .arg(main.frameGeometry().x())
                                    .arg(main.frameGeometry().y())
                                    .arg(main.frameGeometry().width())
                                    .arg(main.frameGeometry().height())));
    }

    // With no owner to measure the frame by, the window itself is centred: the frame may
    // stand out by its title bar.
    void withoutAnOwnerItOpensInTheMiddleOfTheScreen()
    {
        SFTPBrowserWindowController sftp;
        sftp.showWindow();
        QWidget *w = sftp.window();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        const QPoint middle = w->screen()->availableGeometry().center();
        auto describe = [&] {
            return QString("sftp %1,%2 %3x%4 frame %5,%6 %7x%8, middle %9,%10")
                .arg(w->x())
                .arg(w->y())
                .arg(w->width())
                .arg(w->height())
                .arg(w->frameGeometry().x())
                .arg(w->frameGeometry().y())
                .arg(w->frameGeometry().width())
                .arg(w->frameGeometry().height())
                .arg(middle.x())
                .arg(middle.y());
        };
        QTRY_VERIFY2(std::abs(w->frameGeometry().center().x() - middle.x()) <= 2
                         && std::abs(w->frameGeometry().center().y() - middle.y())
                                <= w->frameGeometry().height() - w->height(),
                     qPrintable(describe()));
    }
};

TX_X11_TEST_MAIN(X11SFTPWindowTest)

#include "tst_x11_sftpwindow.moc"
