/*
 * Checks where a panel sits along the bottom of a screen and how it moves through showing and
 * hiding. The table-driven tests call static functions with made-up screens, so their results
 * don't depend on the machine's display. The last test drives one real controller through several
 * cycles in sequence, each starting from the state the previous one left.
 */
#include "app/dualpaneviewcontroller.h"
#include "app/visorwindowcontroller.h"
#include "fakevolumesource.h"
#include "pane/filepaneviewcontroller.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QSignalSpy>

// The visor's frames as a pure function, and its show/hide cycle (offscreen).
class VisorTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the tests, so the fakes are in place when showAndHide builds its
    // controller.
    void initTestCase() { installFakeVolumes(); }

    void height_data()
    {
        QTest::addColumn<int>("usable");
        QTest::addColumn<int>("expected");
        // The rows fit 45% of the usable height: 1001 gives 450.45, so 450, while 1010 gives
        // 454.5, so 455.
        QTest::newRow("1000") << 1000 << 450;
        QTest::newRow("1001 rounds down") << 1001 << 450;
        QTest::newRow("1010 half away from zero") << 1010 << 455;
        QTest::newRow("1030") << 1030 << 464; // 463.5
        QTest::newRow("zero") << 0 << 0;
    }

    void height()
    {
        QFETCH(int, usable);
        QFETCH(int, expected);
        QCOMPARE(VisorWindowController::visorHeight(usable), expected);
    }

    void frames_data()
    {
        QTest::addColumn<QPoint>("mouse");
        QTest::addColumn<int>("primary");
        QTest::addColumn<QRect>("visible");
        // The panel is flush with the bottom of the usable area: that area ends at 30 + 1000 =
        // 1030, and 1030 - 450 = 580.
        QTest::newRow("mouse on the first screen")
            << QPoint(10, 500) << 0 << QRect(0, 580, 1600, 450);
        QTest::newRow("mouse on the second screen")
            << QPoint(2000, 5) << 0 << QRect(1600, 555, 1280, 455);
        QTest::newRow("mouse nowhere: primary")
            << QPoint(-50, -50) << 1 << QRect(1600, 555, 1280, 455);
        // Index 7 is out of range for two screens, so the first one is used.
        QTest::newRow("bad primary: first") << QPoint(-50, -50) << 7 << QRect(0, 580, 1600, 450);
    }

    void frames()
    {
        QFETCH(QPoint, mouse);
        QFETCH(int, primary);
        QFETCH(QRect, visible);
        const QList<QRect> screens{QRect(0, 30, 1600, 1000), QRect(1600, 0, 1280, 1010)};
        const auto f = VisorWindowController::frames(mouse, screens, primary);
        // An empty optional must end the test here, before the lines below dereference it.
        QVERIFY(f);
        QCOMPARE(f->visible, visible);
        // The hidden strip lies just below the usable area.
        QCOMPARE(f->hidden, visible.translated(0, visible.height()));
    }

    void noScreenNoFrames()
    {
        QCOMPARE(VisorWindowController::frames(QPoint(), {}, 0).has_value(), false);
    }

    void showAndHide()
    {
        VisorWindowController visor;
        QVERIFY(!visor.isShown());
        QVERIFY(!visor.dualPane()->isSidebarVisible());
        QVERIFY(!visor.dualPane()->showsCommandBar());
        QCOMPARE(visor.dualPane()->outerArrangedCount(), 1);
        QVERIFY(visor.window()->windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(visor.window()->windowFlags() & Qt::WindowStaysOnTopHint);

        QSignalSpy slid(&visor, &VisorWindowController::slideFinished);
        visor.show();
        QVERIFY(visor.isShown());
        // isShown() changes at once, but the geometry is final only when the slide ends, so wait
        // before measuring.
        QVERIFY(slid.wait());
        const QRect usable = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(visor.window()->geometry().height(),
                 VisorWindowController::visorHeight(usable.height()));
        QCOMPARE(visor.window()->geometry().bottom(), usable.bottom());
        QVERIFY(visor.window()->isVisible());

        // Esc hides it, as does a close request; neither closes it for good.
        QTest::keyClick(visor.window(), Qt::Key_Escape);
        // The state flips as soon as hiding starts; the window itself disappears only after the
        // slide, hence the wait before isVisible().
        QVERIFY(!visor.isShown());
        QVERIFY(slid.wait());
        QVERIFY(!visor.window()->isVisible());

        // Esc typed in the focused pane's view reaches the panel too.
        visor.show();
        QVERIFY(slid.wait());
        QTest::keyClick(visor.dualPane()->activePane()->currentView(), Qt::Key_Escape);
        QVERIFY(!visor.isShown());
        QVERIFY(slid.wait());

        visor.show();
        QVERIFY(slid.wait());
        visor.window()->close();
        QVERIFY(!visor.isShown());
        QVERIFY(slid.wait());
        QVERIFY(!visor.window()->isVisible());

        visor.show();
        // No wait after show(): the close arrives without waiting for the slide to finish and must
        // still flip the state at once.
        QVERIFY(visor.performAction(QStringLiteral("performClose:")));
        QVERIFY(!visor.isShown());
        visor.hide(); // a second hide does nothing
        QVERIFY(!visor.isShown());
    }
};

TX_TEST_MAIN(VisorTest)
#include "tst_visor.moc"
