#include "platform/dispatch.h"
#include "support/testsupport.h"

#include <QPointer>
#include <QTest>
#include <QThread>

#include <memory>
#include <thread>

// A call posted for a context runs on the main thread while the context lives, and is
// dropped when the context is gone, whether it died before the call was posted or after.
class DispatchTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void onMainFollowsTheContext_data();
    void onMainFollowsTheContext();
    void onMainWithoutContextRuns();
};

enum class Death { never, beforePosting, beforeRunning };
enum class Guard { qpointer, raw };

void DispatchTest::onMainFollowsTheContext_data()
{
    QTest::addColumn<Guard>("guard");
    QTest::addColumn<Death>("death");
    QTest::addColumn<bool>("fromWorker");
    QTest::addColumn<bool>("runs");
    QTest::newRow("weak, lives, from a worker") << Guard::qpointer << Death::never << true << true;
    QTest::newRow("weak, dead before posting, from a worker")
        << Guard::qpointer << Death::beforePosting << true << false;
    QTest::newRow("weak, dies before running, from a worker")
        << Guard::qpointer << Death::beforeRunning << true << false;
    QTest::newRow("weak, dead before posting, main thread")
        << Guard::qpointer << Death::beforePosting << false << false;
    QTest::newRow("weak, dies before running, main thread")
        << Guard::qpointer << Death::beforeRunning << false << false;
    QTest::newRow("raw, lives") << Guard::raw << Death::never << false << true;
    QTest::newRow("raw, null") << Guard::raw << Death::beforePosting << false << false;
    QTest::newRow("raw, dies before running")
        << Guard::raw << Death::beforeRunning << false << false;
}

void DispatchTest::onMainFollowsTheContext()
{
    QFETCH(Guard, guard);
    QFETCH(Death, death);
    QFETCH(bool, fromWorker);
    QFETCH(bool, runs);
    auto context = std::make_unique<QObject>();
    QPointer<QObject> weak(context.get());
    if (death == Death::beforePosting)
        context.reset();
    // What the call touches is owned by the test, so a call that runs for a dead context
    // shows as a count, and under the sanitizers as a use of freed memory below.
    auto ran = std::make_shared<int>(0);
    QThread *ranOn = nullptr;
    const auto post = [&] {
        auto fn = [ran, weak, &ranOn] {
            ++*ran;
            ranOn = QThread::currentThread();
            if (weak)
                weak->setObjectName(QStringLiteral("touched"));
        };
        if (guard == Guard::qpointer)
            Dispatch::onMain(weak, fn);
        else
            Dispatch::onMain(weak.data(), fn);
    };
    if (fromWorker)
        std::thread(post).join();
    else
        post();
    if (death == Death::beforeRunning)
        context.reset();
    // A marker posted after the call runs after it: once it has run, so has the call.
    bool marker = false;
    Dispatch::onMain([&marker] { marker = true; });
    QTRY_VERIFY(marker);
    QCOMPARE(*ran, runs ? 1 : 0);
    if (runs) {
        QCOMPARE(ranOn, QThread::currentThread());
        QCOMPARE(context->objectName(), QStringLiteral("touched"));
    }
}

void DispatchTest::onMainWithoutContextRuns()
{
    QThread *ranOn = nullptr;
    std::thread([&ranOn] {
        Dispatch::onMain([&ranOn] { ranOn = QThread::currentThread(); });
    }).join();
    QTRY_COMPARE(ranOn, QThread::currentThread());
}

TX_TEST_MAIN_CORE(DispatchTest)
#include "tst_dispatch.moc"
