#include "app/alertpresenter.h"
#include "platform/dispatch.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QThread>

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
};

TX_TEST_MAIN(AlertPresenterTest)
#include "tst_alertpresenter.moc"
