#include "app/alertpresenter.h"
#include "platform/dispatch.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <thread>

// Alerts posted by callbacks that hand over a worker's result are shown as message boxes
// without a loop of their own: the callbacks after them still run, and two that arrive
// together show one after the other, each once the one before is answered.
class AlertPresenterTest : public QObject
{
    Q_OBJECT

    static QList<QMessageBox *> shownBoxes()
    {
        QList<QMessageBox *> boxes;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
                boxes << box;
        }
        return boxes;
    }

    static void click(QMessageBox *box, const QString &title)
    {
        for (QAbstractButton *b : box->buttons()) {
            if (b->text() == title)
                QTest::mouseClick(b, Qt::LeftButton);
        }
    }

private Q_SLOTS:
    void postedAlertsQueue()
    {
        MessageBoxAlerts presenter;
        QWidget window;
        window.show();
        QList<QString> order;
        int loopLevelInCallback = -1;
        bool laterCallbackRan = false;
        // Two results arrive together from a worker, then another callback of any kind.
        std::thread([&] {
            for (const char *name : {"first", "second"}) {
                Dispatch::onMain([&, name] {
                    AlertRequest r;
                    r.message = QString::fromLatin1(name);
                    r.buttons = {QStringLiteral("Keep"), QStringLiteral("Drop")};
                    Alerts::post(r, [&, name](int button) {
                        order << QString::fromLatin1(name) + QString::number(button);
                        loopLevelInCallback = QThread::currentThread()->loopLevel();
                    });
                });
            }
            Dispatch::onMain([&] { laterCallbackRan = true; });
        }).join();

        QTRY_VERIFY(laterCallbackRan);
        QCOMPARE(shownBoxes().size(), 1);
        QCOMPARE(shownBoxes().constFirst()->text(), QStringLiteral("first"));
        QVERIFY(order.isEmpty());

        click(shownBoxes().constFirst(), QStringLiteral("Drop"));
        QCOMPARE(order, QList<QString>{QStringLiteral("first1")});
        QTRY_COMPARE(shownBoxes().size(), 1);
        QCOMPARE(shownBoxes().constFirst()->text(), QStringLiteral("second"));

        click(shownBoxes().constFirst(), QStringLiteral("Keep"));
        QCOMPARE(order, (QList<QString>{QStringLiteral("first1"), QStringLiteral("second0")}));
        // Answered from the test's own loop: no loop was nested for the boxes.
        QCOMPARE(loopLevelInCallback, 0);
        QTRY_VERIFY(shownBoxes().isEmpty());
    }

    // A box that goes with the window it stood over counts as its last button, and the
    // next alert still comes.
    void alertGoneWithItsWindow()
    {
        MessageBoxAlerts presenter;
        auto window = std::make_unique<QWidget>();
        window->show();
        QApplication::setActiveWindow(window.get());
        QList<int> answers;
        AlertRequest r;
        r.message = QStringLiteral("over the window");
        r.buttons = {QStringLiteral("Keep"), QStringLiteral("Drop")};
        Alerts::post(r, [&](int button) { answers << button; });
        r.message = QStringLiteral("next");
        Alerts::post(r, [&](int button) { answers << button; });
        QCOMPARE(shownBoxes().size(), 1);
        window.reset();
        QCOMPARE(answers, QList<int>{1});
        QTRY_COMPARE(shownBoxes().size(), 1);
        QCOMPARE(shownBoxes().constFirst()->text(), QStringLiteral("next"));
        click(shownBoxes().constFirst(), QStringLiteral("Keep"));
        QCOMPARE(answers, (QList<int>{1, 0}));
    }

    // However many lines an alert has, it stays within the screen with its buttons in
    // view, its lines scrolling in its place; a short alert shows its lines whole, each on
    // a line of its own. Both ways of showing an alert.
    void alertsFitTheScreen_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("posted");
        QTest::newRow("330 failures, posted") << 330 << true;
        QTest::newRow("330 failures, shown") << 330 << false;
        QTest::newRow("30 failures, posted") << 30 << true;
        QTest::newRow("3 failures, shown") << 3 << false;
    }
    void alertsFitTheScreen()
    {
        QFETCH(int, lines);
        QFETCH(bool, posted);
        MessageBoxAlerts presenter;
        QWidget window;
        window.show();
        QApplication::setActiveWindow(&window);
        QStringList failures;
        for (int i = 1; i <= lines; ++i)
            failures << QStringLiteral("«file_%1.txt»: Read-only file system")
                            .arg(i, 3, 10, QLatin1Char('0'));
        AlertRequest request;
        request.message = QStringLiteral("Some items could not be deleted");
        request.informativeText = failures.join(QLatin1Char('\n'));
        int answer = -1;
        QString checked;
        const auto check = [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !QTest::qWaitForWindowExposed(box))
                return;
            const QRect screen = box->screen()->availableGeometry();
            QAbstractButton *ok = box->buttons().constFirst();
            auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
            auto *scroll = box->findChild<QScrollArea *>();
            const int longest = label ? label->fontMetrics().horizontalAdvance(failures.last()) : 0;
            if (!screen.contains(box->frameGeometry()))
                checked = QStringLiteral("the box leaves the screen");
            else if (!screen.contains(QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size())))
                checked = QStringLiteral("its OK button is off the screen");
            else if (box->informativeText() != request.informativeText || !label || !scroll)
                checked = QStringLiteral("the lines are not in the box");
            else if (label->width() < longest)
                checked =
                    QStringLiteral("a line is broken: %1 < %2").arg(label->width()).arg(longest);
            else if (scroll->verticalScrollBar()->isVisible()
                     != (label->height() > scroll->viewport()->height()))
                checked = QStringLiteral("the lines that do not fit cannot be scrolled to");
            else if (lines <= 3 && scroll->verticalScrollBar()->isVisible())
                checked = QStringLiteral("a short alert scrolls");
            else
                checked = QStringLiteral("fits");
            QTest::mouseClick(ok, Qt::LeftButton);
        };
        if (posted) {
            Alerts::post(request, [&](int button) { answer = button; });
            check();
        } else {
            QTimer::singleShot(0, this, check);
            answer = Alerts::show(request);
        }
        QCOMPARE(checked, QStringLiteral("fits"));
        QCOMPARE(answer, 0);
    }
};

TX_TEST_MAIN(AlertPresenterTest)
#include "tst_alertpresenter.moc"
