/*
 * Runs small jobs on pool threads and checks where their results end up: delivered on the thread
 * that started them, handed to discard, or dropped. Semaphores hold a job at a known point while
 * the test starts another job, cancels or destroys the owner, so the outcome doesn't hang on
 * timing. Delivery goes through the event loop, so the tests spin it before they judge. A separate
 * check covers the alignment and size of the page buffer.
 */
#include "platform/backgroundwork.h"
#include "platform/pagebuffer.h"
#include "support/testsupport.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <cstdint>

class BackgroundWorkTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void deliversOnTheMainThread();
    void newerStartSupersedesOlder();
    void cancelAndOwnerEndDropTheResult();
    void postsInOrderWhileCurrent();
    void pageBufferStartsOnAPage();
};

void BackgroundWorkTest::deliversOnTheMainThread()
{
    QObject owner;
    BackgroundWork work(&owner);
    QThread *deliveredOn = nullptr;
    int value = 0;
    work.start([](const CancelToken &) { return 42; },
               [&](int v) {
                   deliveredOn = QThread::currentThread();
                   value = v;
               });
    // The event loop has not turned since the start, so the work still counts as running even if
    // the job has already returned 42.
    QVERIFY(work.isRunning());
    QTRY_COMPARE(value, 42);
    QCOMPARE(deliveredOn, QThread::currentThread());
    QVERIFY(!work.isRunning());
}

// The first job is held until the second has started, so both results reach the main
// thread and only the second may be delivered; the first goes to discard and its token
// reads cancelled.
void BackgroundWorkTest::newerStartSupersedesOlder()
{
    QObject owner;
    QThreadPool pool;
    // With a single thread the second job would queue behind the first, which blocks in acquire.
    pool.setMaxThreadCount(2);
    BackgroundWork work(&owner, &pool);
    QSemaphore release;
    CancelToken first;
    QList<int> delivered, discarded;
    work.start(
        [&](const CancelToken &token) {
            first = token;
            release.acquire();
            return 1;
        },
        [&](int v) { delivered << v; }, [&](int v) { discarded << v; });
    work.start([](const CancelToken &) { return 2; }, [&](int v) { delivered << v; },
               [&](int v) { discarded << v; });
    release.release();
    QTRY_COMPARE(delivered, QList<int>{2});
    // Once both jobs have returned, processEvents runs whatever they queued, so a late 1 would
    // show in the second comparison.
    pool.waitForDone();
    QCoreApplication::processEvents();
    QCOMPARE(delivered, QList<int>{2});
    QVERIFY(first.isCancelled());
}

void BackgroundWorkTest::cancelAndOwnerEndDropTheResult()
{
    QThreadPool pool;
    QSemaphore release;
    bool delivered = false;
    int discarded = 0;
    auto owner = std::make_unique<QObject>();
    {
        BackgroundWork cancelled(owner.get(), &pool);
        cancelled.start(
            [&](const CancelToken &) {
                release.acquire();
                return 1;
            },
            [&](int) { delivered = true; });
        cancelled.cancel();
        // The job may still be blocked here: cancelling ends the running state without waiting for
        // the thread.
        QVERIFY(!cancelled.isRunning());
        release.release();
        pool.waitForDone();
    }
    // The owner dies while its job runs; the job object outlives it (a member declared
    // before a QObject it refers to would).
    BackgroundWork orphan(owner.get(), &pool);
    CancelToken seen;
    orphan.start(
        [&](const CancelToken &token) {
            seen = token;
            release.acquire();
            return 2;
        },
        [&](int) { delivered = true; }, [&](int) { ++discarded; });
    owner.reset();
    release.release();
    pool.waitForDone();
    QTRY_COMPARE(discarded, 1);
    QVERIFY(!delivered);
    // The owner's end is not a cancel: the token stays clear, and the finished result goes to
    // discard instead of delivery.
    QVERIFY(!seen.isCancelled());
}

void BackgroundWorkTest::postsInOrderWhileCurrent()
{
    QObject owner;
    QThreadPool pool;
    BackgroundWork work(&owner, &pool);
    QList<int> got;
    // The job releases half once its three posts are queued, then waits on rest until the main
    // thread has cancelled.
    QSemaphore half, rest;
    work.startPosting([&](const CancelToken &, const auto &post) {
        // The closures copy i, since they run on the main thread after the loop variable has
        // changed or gone.
        for (int i = 0; i < 3; ++i)
            post([&got, i] { got << i; });
        half.release();
        rest.acquire();
        post([&got] { got << 99; }); // after the cancel below: never shown
    });
    half.acquire();
    QTRY_COMPARE(got, (QList<int>{0, 1, 2}));
    work.cancel();
    rest.release();
    pool.waitForDone();
    QCoreApplication::processEvents();
    QCOMPARE(got, (QList<int>{0, 1, 2}));
}

void BackgroundWorkTest::pageBufferStartsOnAPage()
{
    // The sizes are one byte, exactly one page, and 131079 bytes, which is 32 pages and 7 bytes.
    for (std::size_t size : {std::size_t(1), std::size_t(4096), std::size_t(128 * 1024 + 7)}) {
        PageBuffer buffer(size);
        QCOMPARE(reinterpret_cast<std::uintptr_t>(buffer.data()) % 4096, std::uintptr_t(0));
        QCOMPARE(buffer.size(), size);
        buffer.data()[size - 1] = 'x';
    }
}

TX_TEST_MAIN_CORE(BackgroundWorkTest)
#include "tst_backgroundwork.moc"
