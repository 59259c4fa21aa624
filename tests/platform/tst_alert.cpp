#include "platform/alert.h"
#include "support/scriptedalerts.h"
#include "support/testsupport.h"

#include <QGuiApplication>

#include <memory>

// The presenter that shows alerts is the latest one alive; one that goes hands back to
// the one before, in whatever order they go.
class AlertTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void latestPresenterAliveShows()
    {
        QCOMPARE(Alerts::warning(QStringLiteral("nobody")), 0); // told on stderr
        ScriptedAlerts outer;
        outer.answers = {1, 1};
        auto middle = std::make_unique<ScriptedAlerts>();
        middle->answers = {2};
        {
            ScriptedAlerts inner;
            inner.answers = {3};
            QCOMPARE(Alerts::warning(QStringLiteral("a")), 3);
            QCOMPARE(inner.requests.size(), 1);
        }
        QCOMPARE(Alerts::warning(QStringLiteral("b")), 2);
        // One that goes while a later one lives leaves the later one showing.
        auto later = std::make_unique<ScriptedAlerts>();
        middle.reset();
        QCOMPARE(Alerts::warning(QStringLiteral("c")), 0);
        QCOMPARE(later->requests.size(), 1);
        later.reset();
        QCOMPARE(Alerts::warning(QStringLiteral("d")), 1);
        QCOMPARE(outer.requests.size(), 1);
        QCOMPARE(outer.requests[0].message, QStringLiteral("d"));
    }
};

TX_TEST_MAIN_GUI(AlertTest)
#include "tst_alert.moc"
