#include "sftp/sftpbrowserwindowcontroller.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

#include <cstdlib>

// Where a new SFTP window appears under a real window manager (Xvfb and openbox).
class X11SFTPWindowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("TX_WINDOW_MANAGER"))
            QFAIL("no window manager on the display: scripts/run-tests.sh starts openbox");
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

int main(int argc, char **argv)
{
    TestSupport::useXvfbDisplay();
    TestSupport::isolateEnvironment();
    QApplication app(argc, argv);
    X11SFTPWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_x11_sftpwindow.moc"
