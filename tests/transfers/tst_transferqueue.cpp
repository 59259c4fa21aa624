/*
 * Tests the shared transfer queue with Qt Test, using real files in a temporary folder and
 * checking task phases, posted changes, row and window contents and what is left on disk. The
 * queue is one object for the whole process, so init gives it a new folder and prompter and
 * cleanup waits until nothing is active. Tests steer a task from the queue's change post, the
 * conflict prompt or a hooked copy engine, moments at which its phase is known. The binary has a
 * second role: started with --program it runs runProgram, which cancelPastAHeldSource drives under
 * strace over standard input and output.
 */
#include "platform/dispatch.h"
#include "platform/notificationcenter.h"
#include "platform/processend.h"
#include "platform/userdefaults.h"
#include "support/testsupport.h"
#include "support/tracedprogram.h"
#include "transfers/conflictarbiter.h"
#include "transfers/conflictprompt.h"
#include "transfers/fsfixture.h"
#include "transfers/transferqueue.h"
#include "transfers/transferqueuewindowcontroller.h"
#include "transfers/transferrowview.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSemaphore>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>

#include <unistd.h>

using namespace FsFixture;
using Phase = TransferTask::Phase;
using Answer = ConflictArbiter::Answer;

namespace {

void say(const QByteArray &line)
{
    std::printf("%s\n", line.constData());
    // Standard output is a pipe here and so fully buffered; without the flush the parent would not
    // see a line until the buffer filled or the process ended.
    std::fflush(stdout);
}

// The program's side of cancelPastAHeldSource, a process of its own under strace.
// Arguments: a file and a folder to copy it to, then another pair. It copies the first
// and says "running"; on a line on standard input it cancels that copy, says "cancelled N"
// with the milliseconds the task took to end, copies the second pair and says "next done"
// once that has ended done. A second line quits.
int runProgram(int argc, char **argv)
{
    // Declared outside the block so that it outlives it: the application, the notifier and the
    // observer are all destroyed before the process is finished with this status.
    int status = 0;
    {
        QApplication app(argc, argv);
        // Index 0 is the binary and 1 is "--program", so the first pair is at 2 and 3 and the
        // second at 4 and 5. A missing argument reads as an empty string through value().
        const QStringList a = QCoreApplication::arguments();
        TransferQueue &queue = TransferQueue::shared();
        queue.setShowsWindow(false);
        queue.enqueue(FileOperations::Kind::copy, {QUrl::fromLocalFile(a.value(2))},
                      QUrl::fromLocalFile(a.value(3)));
        const TransferTaskPtr held = queue.tasks().last();
        TransferTaskPtr next;
        // Changes are posted many times over a task's life; these two flags make each of the later
        // steps happen once.
        bool cancelSeen = false;
        bool nextSeen = false;
        // Serves as a flag as well as a clock: it is invalid until the cancel line arrives, so
        // isValid() means that the cancel has been asked for.
        QElapsedTimer sinceCancel;
        // Declared after the locals that the callback captures by reference, so it is destroyed
        // before them when the block ends.
        QObject observer;
        NotificationCenter::shared().observe(
            QString::fromLatin1(TransferQueue::changed), &observer, [&] {
                // May be printed again if another change is posted while the copy runs. That does
                // no harm, as the parent discards lines it is not waiting for.
                if (held->state.phase == Phase::running && !sinceCancel.isValid())
                    say("running");
                if (sinceCancel.isValid() && !held->state.isActive() && !cancelSeen) {
                    cancelSeen = true; // the enqueue below posts again, at once
                    say("cancelled " + QByteArray::number(sinceCancel.elapsed()));
                    queue.enqueue(FileOperations::Kind::copy, {QUrl::fromLocalFile(a.value(4))},
                                  QUrl::fromLocalFile(a.value(5)));
                    next = queue.tasks().last();
                }
                // next is still null while enqueue above posts its own change, because it is
                // assigned only after that call returns; hence the null check.
                if (next && next->state.phase == Phase::done && !nextSeen) {
                    nextSeen = true;
                    say("next done");
                }
            });
        // Reading from the notifier keeps the main thread in its event loop, which the queue needs
        // to deliver its changes while the program waits for a command.
        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, [&] {
            char line[64];
            // One line is read per activation. fgets may take more into its own buffer, which the
            // notifier cannot see, so the driver sends the second line only after the replies to
            // the first. End of input gives null and quits as the second line does.
            if (!std::fgets(line, sizeof line, stdin) || sinceCancel.isValid()) {
                // A descriptor at end of file stays readable, so an enabled notifier would fire
                // again and again until the loop ends.
                input.setEnabled(false);
                QCoreApplication::quit();
                return;
            }
            // Started before the cancel, so that a change posted from inside cancel already finds
            // the clock valid and measures from the request.
            sinceCancel.start();
            queue.cancel(held);
        });
        status = app.exec();
    }
    // As the application ends: the worker still held is left to the process's end.
    ProcessEnd::finish(status);
    return status;
}

} // namespace

// Qt Test runs the private slots in the order declared, with init and cleanup around each data row
// too; a slot whose name ends in _data supplies the rows for the one without the suffix. The
// members below are replaced for every run, while the queue, its window and the arbiter's quitting
// flag live on from test to test.
class TransferQueueTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void titles_data();
    void titles();
    void speedSampling();
    void emptyTaskRunsToDone();
    void tasksRunOneAtATime();
    void cancelWhileQueued();
    void pauseOnlyAffectsRunningTasks();
    void cancelWhilePausedOrPreparing_data();
    void cancelWhilePausedOrPreparing();
    void clearFinishedKeepsActiveTasks();
    void failureTextAndCompletion();
    void quittingMidTask();
    void quittingPastAStuckWorker();
    void cancelPastAStuckWorker_data();
    void cancelPastAStuckWorker();
    void cancelPastAHeldSource();
    void cancelWhileAskingWaitsForTheAnswer();
    void rows_data();
    void rows();
    void skippedRowsSayNothingWasCopied();
    void stoppedRowKeepsItsBar();
    void failedRowShowsEveryError();
    void byteCounts_data();
    void byteCounts();
    void placement_data();
    void placement();
    void windowFirstAppearsBesideItsWindow();
    void windowFollowsTheQueue();
    void promptAnswers_data();
    void promptAnswers();
    void workerWaitsWhileTheMainThreadRuns();

private:
    // An empty rel gives the temporary folder itself with a trailing slash, which
    // emptyTaskRunsToDone uses as its destination.
    QString path(const QString &rel) const { return m_dir->path() + QLatin1Char('/') + rel; }
    QUrl url(const QString &rel) const { return QUrl::fromLocalFile(path(rel)); }
    // Names the task just enqueued, since new tasks go to the end of the list. Take it right after
    // enqueue, before another task is added, and not on an empty list, where QList::last() is
    // invalid.
    TransferTaskPtr last() const { return TransferQueue::shared().tasks().last(); }
    // Calls fn on the main thread whenever the queue posts its change.
    void onChange(std::function<void()> fn);

    // Holds the files of one test; destroying it removes the folder and its contents.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Owner of the subscriptions made through onChange. Resetting it ends them together, which is
    // how cleanup detaches lambdas that refer to a finished test's locals.
    std::unique_ptr<QObject> m_observer;
    // The scripted reply to a name conflict, given the item's name. Tests also use the call as a
    // hook, because the worker is then stopped in the middle of a running task.
    std::function<Answer(const QString &)> m_prompt;
};

void TransferQueueTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>(TestSupport::root() + QStringLiteral("/queue-XXXXXX"));
    QVERIFY(m_dir->isValid());
    m_observer = std::make_unique<QObject>();
    // A default answer, so a test that does not expect a conflict still gets a reply and its
    // worker cannot hang on the question.
    m_prompt = [](const QString &) { return Answer{}; };
    // The prompter looks m_prompt up at each conflict instead of holding a copy, so a test can
    // assign its own script after init has run. It replies before returning, so no question stays
    // open. Tests that install another prompter are undone here, before the next one starts.
    TransferQueue::shared().setPrompter(
        [this](const QString &item, const QString &, std::function<void(Answer)> reply) {
            reply(m_prompt(item));
        });
}

void TransferQueueTest::cleanup()
{
    // What the test gave the queue (its observer, its prompt, the tasks' completions) may
    // refer to the test function's locals, gone now, while work it did not wait for goes
    // on: a task queued after the one it watched, or everything a failed check left.
    m_observer.reset();
    // The queue's prompter still refers to this member, so it is given a harmless script instead
    // of being left with one that captures dead locals.
    m_prompt = [](const QString &) { return Answer{}; };
    // Completions are kept by the tasks themselves and do not go away with the observer, so they
    // are cleared one by one.
    for (const auto &task : TransferQueue::shared().tasks())
        task->onCompletion = nullptr;
    // A test that passed may still have a short task on its way, which is left to finish. After a
    // failure the work may be paused or very large, so it is cancelled to keep the wait below from
    // running out.
    if (QTest::currentTestFailed()) {
        for (const auto &task : TransferQueue::shared().tasks())
            TransferQueue::shared().cancel(task);
    }
    // The folder must not be removed under a running copy, and the next test must not inherit an
    // active task, so both wait for this.
    QTRY_VERIFY_WITH_TIMEOUT(!TransferQueue::shared().hasActiveTask(), 30000);
    TransferQueue::shared().clearFinished();
    // Checked after all work has stopped and before the folder goes: a copy that ended, was
    // cancelled or failed must not leave a temporary file behind in any of the tests.
    QVERIFY(leftoverTemporaries(m_dir->path()).isEmpty());
    m_dir.reset();
}

// Can be called several times in a test; each call adds a subscription that lasts as long as
// m_observer. Subscribe before enqueue to see the post for the queued phase, or after it to leave
// that post out of a count.
void TransferQueueTest::onChange(std::function<void()> fn)
{
    NotificationCenter::shared().observe(QString::fromLatin1(TransferQueue::changed),
                                         m_observer.get(), std::move(fn));
}

// The kind is stored as an int and cast back in titles: the expected texts show 0 as copying and 1
// as moving. A single source is named, while any other number, zero included, is counted.
void TransferQueueTest::titles_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QString>("title");
    QTest::newRow("one") << 0 << QStringList{"/a/report.pdf"}
                         << "Copying «report.pdf» to «Documents»";
    QTest::newRow("three") << 1 << QStringList{"/a/x", "/a/y", "/a/z"}
                           << "Moving 3 items to «Documents»";
    QTest::newRow("none") << 0 << QStringList{} << "Copying 0 items to «Documents»";
}

void TransferQueueTest::titles()
{
    QFETCH(int, kind);
    QFETCH(QStringList, sources);
    QFETCH(QString, title);
    QList<QUrl> urls;
    for (const QString &s : sources)
        urls << QUrl::fromLocalFile(s);
    // The trailing slash is deliberate input: the last part of such a URL is empty, yet the title
    // has to name the folder "Documents".
    TransferTask task(FileOperations::Kind(kind), urls,
                      QUrl::fromLocalFile(QStringLiteral("/home/u/Documents/")));
    QCOMPARE(task.title(), title);
}

// Times are passed in, so the result does not depend on the clock. At 300 ms too little time has
// passed for a speed and it stays 0. At 600 ms it is 200 bytes / 0.6 s, measured from the start
// and not from the previous call. At 900 ms only 300 ms have passed since that sample, so the
// speed is kept though the name and bytes move on. From 600 to 1200 ms another 200 bytes arrive,
// giving the same figure.
void TransferQueueTest::speedSampling()
{
    TransferTask task(FileOperations::Kind::copy, {}, QUrl::fromLocalFile(QStringLiteral("/tmp")));
    const QDateTime t0 = task.lastSampleTime;
    task.updateProgress(100, QStringLiteral("a"), t0.addMSecs(300));
    QCOMPARE(task.completedBytes, qint64(100));
    QCOMPARE(task.bytesPerSecond, 0.0);
    task.updateProgress(200, QStringLiteral("b"), t0.addMSecs(600));
    QCOMPARE(task.bytesPerSecond, 200 / 0.6);
    task.updateProgress(300, QStringLiteral("c"), t0.addMSecs(900));
    QCOMPARE(task.bytesPerSecond, 200 / 0.6);
    QCOMPARE(task.currentFileName, QStringLiteral("c"));
    task.updateProgress(400, QStringLiteral("d"), t0.addMSecs(1200));
    QCOMPARE(task.bytesPerSecond, 200 / 0.6);
}

void TransferQueueTest::emptyTaskRunsToDone()
{
    QList<Phase> seen;
    std::optional<bool> completed;
    // Adds one entry per post, so the comparison below checks the number of posts as well as the
    // phases: a repeated or missing post changes the list. It subscribes before enqueue because
    // the queued phase is posted from there.
    onChange([&] { seen << TransferQueue::shared().tasks().last()->state.phase; });
    TransferQueue::shared().enqueue(FileOperations::Kind::copy, {}, url(QString()), std::nullopt,
                                    [&](bool done) {
                                        QCOMPARE(last()->state.phase, Phase::done); // set before
                                        completed = done;
                                    });
    QTRY_VERIFY(completed.has_value());
    QVERIFY(*completed);
    // Waits instead of comparing at once, because the post for the done phase may follow the
    // completion that ended the wait above.
    QTRY_COMPARE(seen,
                 QList<Phase>({Phase::queued, Phase::preparing, Phase::running, Phase::done}));
    QCOMPARE(last()->totalBytes, qint64(0));
}

void TransferQueueTest::tasksRunOneAtATime()
{
    QVERIFY(write(path(QStringLiteral("src/a.txt")), "new"));
    QVERIFY(write(path(QStringLiteral("dest/a.txt")), "old"));
    auto &queue = TransferQueue::shared();
    // Starts as a phase the check below rejects, so the test also fails if the conflict prompt is
    // never reached.
    Phase secondWhilePrompted = Phase::done;
    // While this runs the first task is in the middle of its copy, waiting for the answer, which
    // is the moment to look at the second one. Both tasks are in the list by then, since the
    // prompt comes through the main thread's events and those run only in the wait below.
    m_prompt = [&](const QString &) {
        secondWhilePrompted = queue.tasks().last()->state.phase;
        return Answer{ConflictResolution::replace, false};
    };
    queue.enqueue(FileOperations::Kind::copy, {url(QStringLiteral("src/a.txt"))},
                  url(QStringLiteral("dest")));
    const TransferTaskPtr first = last();
    // Copies a file into the folder it is already in. That raises no question: the copy gets the
    // free name "a 2.txt", checked at the end.
    queue.enqueue(FileOperations::Kind::copy, {url(QStringLiteral("src/a.txt"))},
                  url(QStringLiteral("src")));
    const TransferTaskPtr second = last();
    QTRY_COMPARE(second->state.phase, Phase::done);
    QCOMPARE(first->state.phase, Phase::done);
    QCOMPARE(secondWhilePrompted, Phase::queued);
    QCOMPARE(read(path(QStringLiteral("dest/a.txt"))), QByteArray("new"));
    QCOMPARE(read(path(QStringLiteral("src/a 2.txt"))), QByteArray("new"));
}

void TransferQueueTest::cancelWhileQueued()
{
    QVERIFY(write(path(QStringLiteral("src/a.txt")), "new"));
    QVERIFY(write(path(QStringLiteral("dest/a.txt")), "old"));
    auto &queue = TransferQueue::shared();
    // -1 stands for "the prompt never ran", which cannot be mistaken for a real count of posts.
    int posts = 0, postsByCancel = -1;
    bool secondCompleted = false;
    TransferTaskPtr second;
    Phase secondAfterCancel = Phase::queued;
    // Cancels the second task while the first is held by its own question, so the second is
    // certain to be still queued. Phase and post count are read right after the call, before any
    // event can run, to show that the cancel takes effect inside it.
    m_prompt = [&](const QString &) {
        const int before = posts;
        queue.cancel(second);
        secondAfterCancel = second->state.phase;
        postsByCancel = posts - before;
        return Answer{ConflictResolution::skip, false};
    };
    queue.enqueue(FileOperations::Kind::copy, {url(QStringLiteral("src/a.txt"))},
                  url(QStringLiteral("dest")));
    queue.enqueue(FileOperations::Kind::copy, {url(QStringLiteral("src/a.txt"))},
                  url(QStringLiteral("src")), std::nullopt, [&](bool) { secondCompleted = true; });
    second = last();
    int postsWhileCancelled = 0;
    // Subscribed after both enqueue calls, so their posts are not counted and second is set before
    // the callback reads it. The comparison adds 1 for each post made while the second task is
    // cancelled and 0 otherwise.
    onChange([&] {
        ++posts;
        postsWhileCancelled += second->state.phase == Phase::cancelled;
    });
    // Becomes true when the first task ends, as the second was cancelled earlier. The second's
    // turn in the queue may come after that, which is why the count below is waited for too.
    QTRY_VERIFY(!queue.hasActiveTask());
    QCOMPARE(secondAfterCancel, Phase::cancelled); // at once
    QCOMPARE(postsByCancel, 1);
    // The cancel, the first task's end, and the second's turn that finds it cancelled.
    QTRY_COMPARE(postsWhileCancelled, 3);
    QCOMPARE(read(path(QStringLiteral("dest/a.txt"))), QByteArray("old")); // the prompt said skip
    QCOMPARE(second->state.phase, Phase::cancelled);
    // A task cancelled before its turn gets no completion call. One cancelled after it has started
    // does get it, with false, as cancelWhilePausedOrPreparing checks.
    QVERIFY(!secondCompleted);
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("src/a 2.txt"))));
}

void TransferQueueTest::pauseOnlyAffectsRunningTasks()
{
    QVERIFY(write(path(QStringLiteral("src/a.txt")), "new"));
    QVERIFY(write(path(QStringLiteral("dest/a.txt")), "old"));
    auto &queue = TransferQueue::shared();
    int posts = 0, postsByToggle = -1;
    TransferTaskPtr second;
    Phase secondAfterToggle = Phase::done;
    // Runs with the first task held at its conflict, so the second is still queued when its pause
    // is toggled. The counts are taken around the call alone, so other posts do not matter.
    m_prompt = [&](const QString &) {
        const int before = posts;
        queue.togglePause(second); // queued: nothing happens, nothing is posted
        postsByToggle = posts - before;
        secondAfterToggle = second->state.phase;
        return Answer{ConflictResolution::skip, false};
    };
    onChange([&] { ++posts; });
    queue.enqueue(FileOperations::Kind::copy, {url(QStringLiteral("src/a.txt"))},
                  url(QStringLiteral("dest")));
    queue.enqueue(FileOperations::Kind::copy, {}, url(QStringLiteral("dest")));
    second = last();
    QTRY_COMPARE(second->state.phase, Phase::done);
    QCOMPARE(postsByToggle, 0);
    QCOMPARE(secondAfterToggle, Phase::queued);
    // The same check for a task that has ended: no change of phase, no post, and the pause flag
    // that its worker would obey stays clear.
    const int before = posts;
    queue.togglePause(second);
    QCOMPARE(second->state.phase, Phase::done);
    QCOMPARE(posts, before);
    QVERIFY(!second->control->isPaused());
}

void TransferQueueTest::cancelWhilePausedOrPreparing_data()
{
    QTest::addColumn<bool>("whilePreparing");
    QTest::newRow("paused") << false;
    QTest::newRow("preparing") << true;
}

// Both rows end the same way: the completion is called with false, the task is cancelled, the
// destination is empty and the source unchanged. They differ in the thread that the cancel has to
// stop, one waiting in a pause and one about to measure the sources.
void TransferQueueTest::cancelWhilePausedOrPreparing()
{
    QFETCH(bool, whilePreparing);
    const QByteArray bytes = pattern(96 * 1024 * 1024);
    QVERIFY(write(path(QStringLiteral("src/big.bin")), bytes));
    QVERIFY(QDir().mkpath(path(QStringLiteral("dest"))));
    auto &queue = TransferQueue::shared();
    std::optional<bool> completed;
    queue.enqueue(FileOperations::Kind::copy, {url(QStringLiteral("src/big.bin"))},
                  url(QStringLiteral("dest")), std::nullopt, [&](bool done) { completed = done; });
    const TransferTaskPtr task = last();
    onChange([&] {
        // Runs while the worker waits for the state change, before it sizes or copies.
        if (task->state.phase == Phase::preparing && whilePreparing)
            queue.cancel(task);
        // Toggling makes the phase paused, so the post that follows from it does not match this
        // condition and cannot toggle back.
        if (task->state.phase == Phase::running && !whilePreparing)
            queue.togglePause(task);
    });
    if (!whilePreparing) {
        QTRY_COMPARE(task->state.phase, Phase::paused);
        queue.cancel(task);
        // Cancelling lifts the pause as well; a worker still waiting on the pause would not get as
        // far as noticing the cancel.
        QVERIFY(!task->control->isPaused());
    }
    QTRY_VERIFY(completed.has_value());
    QVERIFY(!*completed);
    QCOMPARE(task->state.phase, Phase::cancelled);
    // Hidden entries are listed too, so a partial file under a dotted temporary name would also
    // fail the test.
    QCOMPARE(QDir(path(QStringLiteral("dest")))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
    if (whilePreparing)
        QCOMPARE(task->totalBytes, qint64(0)); // sizing stopped at once
    QCOMPARE(read(path(QStringLiteral("src/big.bin"))), bytes);
}

void TransferQueueTest::clearFinishedKeepsActiveTasks()
{
    QVERIFY(write(path(QStringLiteral("src/a.txt")), "new"));
    QVERIFY(write(path(QStringLiteral("dest/a.txt")), "old"));
    auto &queue = TransferQueue::shared();
    queue.enqueue(FileOperations::Kind::copy, {}, url(QStringLiteral("dest")));
    // The source does not exist, so this task fails. With the empty one before it the list holds
    // one done and one failed task, the two kinds that clearFinished must drop here.
    queue.enqueue(FileOperations::Kind::copy, {url(QStringLiteral("missing"))},
                  url(QStringLiteral("dest")));
    QTRY_COMPARE(last()->state.phase, Phase::failed);
    QList<Phase> remaining;
    int posts = 0, postsByClear = -1;
    m_prompt = [&](const QString &) {
        // Here the tasks are done, failed, running (this one), queued.
        queue.enqueue(FileOperations::Kind::copy, {}, url(QStringLiteral("dest")));
        const int before = posts;
        // Called from within a running task, whose own entry has to survive. Two tasks go but a
        // single post is expected, and the count starts after the enqueue above so that its post
        // is left out.
        queue.clearFinished();
        postsByClear = posts - before;
        for (const auto &t : queue.tasks())
            remaining << t->state.phase;
        return Answer{ConflictResolution::skip, false};
    };
    onChange([&] { ++posts; });
    queue.enqueue(FileOperations::Kind::copy, {url(QStringLiteral("src/a.txt"))},
                  url(QStringLiteral("dest")));
    // remaining is filled inside the prompt, so it is compared with a wait. Order matters: the
    // running task comes before the one queued after it.
    QTRY_COMPARE(remaining, QList<Phase>({Phase::running, Phase::queued}));
    QCOMPARE(postsByClear, 1);
}

void TransferQueueTest::failureTextAndCompletion()
{
    QVERIFY(write(path(QStringLiteral("src/a.txt")), "a"));
    QVERIFY(write(path(QStringLiteral("src/b.txt")), "b"));
    std::optional<bool> completed;
    // Both items fail for the same reason, a destination folder that is not there. The task goes
    // on after the first failure and reports one line per item in the order given, joined by a
    // newline.
    TransferQueue::shared().enqueue(FileOperations::Kind::copy,
                                    {url(QStringLiteral("src/a.txt")),
                                     url(QStringLiteral("src/b.txt"))},
                                    url(QStringLiteral("no-such-folder")), std::nullopt,
                                    [&](bool done) { completed = done; });
    QTRY_VERIFY(completed.has_value());
    QVERIFY(!*completed);
    // Taken from the system instead of written out, so the expected text follows the platform's
    // wording and language. arg() below fills both places marked %1 with it.
    const QString missing = QString::fromLocal8Bit(std::strerror(ENOENT));
    QCOMPARE(last()->state,
             TransferTask::State::failed(QStringLiteral("«a.txt»: %1\n«b.txt»: %1").arg(missing)));
}

void TransferQueueTest::quittingMidTask()
{
    const QByteArray bytes = pattern(96 * 1024 * 1024);
    QVERIFY(write(path(QStringLiteral("src/big.bin")), bytes));
    QVERIFY(write(path(QStringLiteral("dest/a.txt")), "old"));
    QVERIFY(write(path(QStringLiteral("src/a.txt")), "new"));
    auto &queue = TransferQueue::shared();
    int prompts = 0;
    // Would answer "replace" if asked, so the old contents of dest/a.txt at the end, together with
    // the zero count, show that no question came up.
    m_prompt = [&](const QString &) {
        ++prompts;
        return Answer{ConflictResolution::replace, false};
    };
    // The user pauses once the first chunk of the file is written.
    TransferTaskPtr copying;
    HookedEngine engine;
    // Atomic because the engine's hook runs on the worker thread while the test reads the count on
    // the main thread.
    std::atomic<int> chunks{0};
    // Pausing is done on the main thread, where the queue is used, and the worker waits for it, so
    // the pause is in force before the copy goes on. That is why the count can be expected to stay
    // at 1. copying is set by then, as the main thread handles the call only in the wait below.
    engine.onStatus = [&](qint64) {
        if (chunks++ == 0)
            Dispatch::onMainAndWait([&] { queue.togglePause(copying); });
    };
    CopyEngine::setShared(&engine);
    queue.enqueue(FileOperations::Kind::copy, {url(QStringLiteral("src/big.bin"))},
                  url(QStringLiteral("dest")));
    copying = last();
    // Stays queued behind the paused copy. It would meet a conflict if it ever started, so it
    // shows that quitting does not let the next task in.
    queue.enqueue(FileOperations::Kind::copy, {url(QStringLiteral("src/a.txt"))},
                  url(QStringLiteral("dest")));
    const TransferTaskPtr waiting = last();
    QTRY_COMPARE(copying->state.phase, Phase::paused);
    QCOMPARE(chunks.load(), 1);
    // Held inside the copy; nothing of the file is visible under any name.
    QCOMPARE(QDir(path(QStringLiteral("dest")))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("a.txt")});

    queue.shutdown(); // what quitting does; must return with the worker idle
    // The engine is a local of this test and must not stay installed after it. Clearing it is
    // right only now, when shutdown has returned and no copy is using it.
    CopyEngine::setShared(nullptr);
    QCOMPARE(chunks.load(), 1);
    QCOMPARE(copying->state.phase, Phase::cancelled);
    QCOMPARE(waiting->state.phase, Phase::cancelled);
    QCOMPARE(prompts, 0);
    QCOMPARE(QDir(path(QStringLiteral("dest")))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("a.txt")});
    QCOMPARE(read(path(QStringLiteral("dest/a.txt"))), QByteArray("old"));

    // A conflict met while quitting is skipped without asking.
    ConflictArbiter::setQuitting(true);
    // Built without a preset resolution, so outside quitting it would call the prompter and get
    // "replace"; the skip below can come only from the quitting flag.
    ConflictArbiter arbiter(std::nullopt, {},
                            [this](const QString &item, const QString &,
                                   std::function<void(Answer)> reply) { reply(m_prompt(item)); });
    QCOMPARE(arbiter.resolve(QStringLiteral("x"), QStringLiteral("y")), ConflictResolution::skip);
    // The flag is static and would otherwise make conflicts in later tests skip without asking.
    ConflictArbiter::setQuitting(false);
    QCOMPARE(prompts, 0);
}

// A copy held where cancel cannot reach it (a call on a medium that stopped answering)
// holds quitting no longer than its limit; the task ends cancelled without it.
void TransferQueueTest::quittingPastAStuckWorker()
{
    QVERIFY(write(path(QStringLiteral("src/a.txt")), "new"));
    auto &queue = TransferQueue::shared();
    HookedEngine engine;
    QSemaphore release;
    std::atomic<bool> held{false};
    std::atomic<bool> back{false};
    // Blocks the first copy only, as exchange returns false once. It stands for a system call that
    // does not return: the worker sits in acquire and cannot look at the cancel. back records that
    // it got out again.
    engine.beforeCopy = [&](const QString &) {
        if (!held.exchange(true)) {
            release.acquire();
            back = true;
        }
    };
    CopyEngine::setShared(&engine);
    // The worker left behind holds this test's engine until its call returns.
    auto releaseAtTheEnd = qScopeGuard([&] {
        // Runs on early returns from a failed check too. The guard is declared after the engine,
        // the semaphore and the flags, so it runs before they are destroyed, and it waits for the
        // worker because the hook still refers to them.
        release.release();
        QTRY_VERIFY_WITH_TIMEOUT(back.load() && queue.workersLeft() == 0, 10000);
        CopyEngine::setShared(nullptr);
    });
    queue.enqueue(FileOperations::Kind::copy, {url(QStringLiteral("src/a.txt"))},
                  url(QStringLiteral("dest")));
    const TransferTaskPtr task = last();
    QTRY_VERIFY(held.load());
    QElapsedTimer quitting;
    quitting.start();
    const auto limit = std::chrono::milliseconds(500);
    // False means that the limit passed with a worker still not back. The task has to end
    // cancelled all the same, which the wait further down checks.
    QVERIFY(!queue.shutdown(limit));
    // The call is held until the test lets it go.
    QVERIFY2(quitting.elapsed() < (limit + TestSupport::loadSlack).count(),
             qPrintable(QString::number(quitting.elapsed())));
    QTRY_VERIFY_WITH_TIMEOUT(!task->state.isActive(), 10000);
    // The held worker has been given up by now, so a second shutdown has nothing to wait for and
    // reports true although the call has still not returned.
    QVERIFY(queue.shutdown());
    QCOMPARE(task->state.phase, Phase::cancelled);
    // Shows that the task ended while the copy was still held, and not because the worker had come
    // back in time.
    QVERIFY(!back.load());
}

// A cancel reaches no worker held in a call (a share that stopped answering): the task ends
// cancelled at once all the same and its worker is left to come back. The tasks after it
// run, except one that may touch what that worker may still touch: that one waits for it,
// while a later one that touches nothing of the sort goes ahead.
void TransferQueueTest::cancelPastAStuckWorker_data()
{
    QTest::addColumn<bool>("move");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<bool>("waits");
    // The held copy takes src/tree to dest, so its paths are src/tree and dest/tree. Neither this
    // task nor the next one touches them: sharing the folder dest with a different item name is no
    // reason to wait.
    QTest::newRow("another folder") << false << "src/b.txt"
                                    << "other" << false;
    QTest::newRow("same folder, another name") << false << "src/b.txt"
                                               << "dest" << false;
    // Would put another item at dest/tree, the very place the held worker may still write to.
    QTest::newRow("same name") << false << "src2/tree"
                               << "dest" << true;
    // "tree 2" is the name that a copy of "tree" gets when the plain one is taken, as with "a
    // 2.txt" in tasksRunOneAtATime, so the held worker might still end up there.
    QTest::newRow("a free name of it") << false << "src2/tree 2"
                                       << "dest" << true;
    // Moving src/tree away would pull the source from under a worker that may still read it.
    QTest::newRow("its source moved away") << true << "src/tree"
                                           << "other" << true;
    // Overlap counts in the other direction too: writing into src/tree changes what the held copy
    // may still read.
    QTest::newRow("into its source") << false << "src/b.txt"
                                     << "src/tree" << true;
    // Here the later task moves the parent of dest/tree, so a path containing one of the held
    // copy's paths has to wait as well.
    QTest::newRow("its destination moved away") << true << "dest"
                                                << "other" << true;
}

void TransferQueueTest::cancelPastAStuckWorker()
{
    QFETCH(bool, move);
    QFETCH(QString, source);
    QFETCH(QString, destination);
    QFETCH(bool, waits);
    // Each file holds its own relative path as its contents, so reading a copy later tells which
    // source it came from.
    for (const char *file : {"src/tree/f.txt", "src/b.txt", "src/c.txt", "src2/tree/g.txt",
                             "src2/tree 2/h.txt", "dest/kept.txt"})
        QVERIFY(write(path(QString::fromUtf8(file)), file));
    QVERIFY(QDir().mkpath(path(QStringLiteral("other"))));
    auto &queue = TransferQueue::shared();
    HookedEngine engine;
    QSemaphore release;
    std::atomic<bool> held{false};
    engine.beforeCopy = [&](const QString &) {
        if (!held.exchange(true))
            release.acquire();
    };
    CopyEngine::setShared(&engine);
    auto releaseAtTheEnd = qScopeGuard([&] {
        release.release();
        QTRY_COMPARE_WITH_TIMEOUT(queue.workersLeft(), 0, 10000);
        CopyEngine::setShared(nullptr);
    });

    queue.enqueue(FileOperations::Kind::copy, {url(QStringLiteral("src/tree"))},
                  url(QStringLiteral("dest")));
    const TransferTaskPtr stuck = last();
    QTRY_VERIFY(held.load());
    queue.cancel(stuck);
    // The call is held until the test lets it go.
    QTRY_COMPARE_WITH_TIMEOUT(stuck->state.phase, Phase::cancelled,
                              int((TransferQueue::cancelLimit + TestSupport::loadSlack).count()));
    // The worker given up on is still counted until its call returns; the guard and the checks
    // below rely on that to know when it is gone.
    QCOMPARE(queue.workersLeft(), 1);

    queue.enqueue(move ? FileOperations::Kind::move : FileOperations::Kind::copy, {url(source)},
                  url(destination));
    const TransferTaskPtr later = last();
    queue.enqueue(FileOperations::Kind::copy, {url(QStringLiteral("src/c.txt"))},
                  url(QStringLiteral("other")));
    const TransferTaskPtr unrelated = last();
    // The unrelated task was enqueued last, so when it is done the later one has already had its
    // chance to run. It is then either done or was passed over and is still queued, and no timed
    // wait is needed to tell.
    QTRY_COMPARE(unrelated->state.phase, Phase::done);
    QCOMPARE(later->state.phase, waits ? Phase::queued : Phase::done);

    // Lets the worker return, after which a task that was waiting for it can run. The guard
    // releases once more at the end; that spare permit has no effect, since the hook acquires only
    // on its first call.
    release.release();
    QTRY_COMPARE_WITH_TIMEOUT(queue.workersLeft(), 0, 10000);
    QTRY_COMPARE(later->state.phase, Phase::done);
    // The held copy left nothing of its own; the later task's item stands whole.
    const QString placed = path(destination + QLatin1Char('/') + QFileInfo(source).fileName());
    QVERIFY2(QFileInfo::exists(placed), qPrintable(placed));
    // A move must take the source away and a copy must leave it, which also shows that the later
    // task really ran as the kind asked for.
    QCOMPARE(QFileInfo::exists(path(source)), !move);
    // In this row dest/tree is expected, so its contents decide: g.txt exists only in src2/tree,
    // so the folder came from the later task. In the other rows a dest/tree could only be a
    // remnant of the held copy.
    if (source == QLatin1String("src2/tree"))
        QCOMPARE(read(placed + QStringLiteral("/g.txt")), QByteArray("src2/tree/g.txt"));
    else
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("dest/tree"))));
}

// The same with a real copy whose source stopped answering (strace holds its reads) in a
// program of its own: the cancel ends the task within a second, a copy after it runs, and
// the program quits past the held worker.
void TransferQueueTest::cancelPastAHeldSource()
{
    if (!QFile::exists(QStringLiteral("/usr/bin/strace")))
        QSKIP("strace is not installed");
    const QString source = path(QStringLiteral("share/big.bin"));
    QVERIFY(write(source, pattern(8 * 1024 * 1024)));
    QVERIFY(write(path(QStringLiteral("src/next.txt")), "next"));
    QVERIFY(QDir().mkpath(path(QStringLiteral("dest"))));
    QProcess program;
    auto end = qScopeGuard([&] { TracedProgram::kill(program); });
    // The system calls by which file contents may be read or copied; whichever of them the copy
    // uses is then delayed.
    const QString calls = QStringLiteral("copy_file_range,read,pread64,sendfile,splice");
    // -P limits the tracing to calls on the source file, so the program's other reads, standard
    // input and next.txt among them, run at full speed. delay_enter is in microseconds: 20000000
    // holds each such call for 20 s before it starts.
    QVERIFY(
        TracedProgram::start(program,
                             {"-P", source, "-e", "trace=" + calls, "-e",
                              "inject=" + calls + ":delay_enter=20000000"},
                             QCoreApplication::applicationFilePath(),
                             {"--program", source, path(QStringLiteral("dest")),
                              path(QStringLiteral("src/next.txt")), path(QStringLiteral("dest"))}));
    // Returns the first line with the given start and drops those before it, so the steps must be
    // awaited in the order they are printed. The 30 s cover the whole wait, polled every 50 ms,
    // and running out gives an empty array.
    const auto line = [&program](const QByteArray &start) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 30000) {
            while (program.canReadLine()) {
                const QByteArray read = program.readLine().trimmed();
                if (read.startsWith(start))
                    return read;
            }
            program.waitForReadyRead(50);
        }
        return QByteArray();
    };
    QVERIFY(!line("running").isEmpty());
    qint64 pid = 0;
    // The process started here is strace; the program under test is its child, whose id is needed
    // to see whether it is held and whether it ends.
    QTRY_VERIFY((pid = TracedProgram::tracedChild(program.processId())) > 0);
    // "running" is printed before the first read is sure to have begun. Waiting until the tracer
    // holds a thread makes certain that the cancel meets a blocked call.
    QTRY_VERIFY_WITH_TIMEOUT(TracedProgram::heldByTracer(pid) > 0, 10000);
    program.write("cancel\n");
    const QByteArray cancelled = line("cancelled ");
    QVERIFY2(!cancelled.isEmpty(), "the cancelled copy did not end");
    // "cancelled " is 10 characters long, so mid(10) leaves the number: "cancelled 412" gives 412.
    qInfo("the copy ended %s ms after its cancel", cancelled.mid(10).constData());
    // Its read is held for 20 s.
    QVERIFY2(cancelled.mid(10).toInt()
                 < (TransferQueue::cancelLimit + TestSupport::loadSlack).count(),
             cancelled.constData());
    // The second copy goes to the same folder under another name, so it must run while the first
    // worker is still held, like the row "same folder, another name" above.
    QVERIFY(!line("next done").isEmpty());
    QCOMPARE(read(path(QStringLiteral("dest/next.txt"))), QByteArray("next"));
    program.write("quit\n");
    QVERIFY(TracedProgram::ends(program, pid,
                                int((ProcessEnd::limit + TestSupport::loadSlack).count())));
}

// A worker waiting for the user is not held by a medium: its task is not given up on, and
// the cancel takes effect once the question is answered.
void TransferQueueTest::cancelWhileAskingWaitsForTheAnswer()
{
    QVERIFY(write(path(QStringLiteral("src/a.txt")), "new"));
    QVERIFY(write(path(QStringLiteral("dest/a.txt")), "old"));
    auto &queue = TransferQueue::shared();
    std::function<void(Answer)> reply;
    // Stores the reply and returns without answering, so the question stays open while the main
    // thread goes on. Neither the usual prompter, which replies at once, nor a blocking one would
    // allow the cancel below to come in between.
    queue.setPrompter([&reply](const QString &, const QString &, std::function<void(Answer)> r) {
        reply = std::move(r);
    });
    queue.enqueue(FileOperations::Kind::copy, {url(QStringLiteral("src/a.txt"))},
                  url(QStringLiteral("dest")));
    const TransferTaskPtr task = last();
    QTRY_VERIFY(reply);
    queue.cancel(task);
    // Waits for twice the limit after which a stuck worker is given up, so that a queue which
    // wrongly treated this one as stuck would have done so by now.
    QTest::qWait(int(2 * TransferQueue::cancelLimit.count()));
    QCOMPARE(task->state.phase, Phase::running);
    QCOMPARE(queue.workersLeft(), 0);
    // reply is emptied before the call is made, so the stored function is not run twice. The
    // answer is "replace" on purpose: the old contents below show that the earlier cancel wins
    // over it.
    std::exchange(reply, nullptr)(Answer{ConflictResolution::replace, false});
    QTRY_COMPARE(task->state.phase, Phase::cancelled);
    QCOMPARE(read(path(QStringLiteral("dest/a.txt"))), QByteArray("old"));
}

void TransferQueueTest::rows_data()
{
    QTest::addColumn<int>("phase");
    QTest::addColumn<qint64>("completed");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<double>("speed");
    QTest::addColumn<QString>("detail");
    // The bar counts in thousandths: 1500000 of 3000000 gives 500 and 2000 of 8000 gives 250. A
    // total of 0 gives 0 and must not divide.
    QTest::addColumn<int>("progress");
    QTest::addColumn<bool>("buttons");
    QTest::addColumn<QString>("pauseTip");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("bar");
    QTest::newRow("queued") << int(Phase::queued) << 0LL << 0LL << 0.0 << "Queued…" << 0 << false
                            << "Pause"
                            << "Copying 0 items to «x»" << true;
    QTest::newRow("preparing") << int(Phase::preparing) << 0LL << 0LL << 0.0 << "Preparing…" << 0
                               << true << "Pause"
                               << "Copying 0 items to «x»" << true;
    QTest::newRow("running, nothing to copy")
        << int(Phase::running) << 0LL << 0LL << 0.0 << "0 bytes of 0 bytes · f.txt" << 0 << true
        << "Pause"
        << "Copying 0 items to «x»" << true;
    // The speed appears only while running and when it is above 0: the row before has none with
    // 0.0, and the paused row leaves out its 100.0. 2500000.7 bytes per second is shown rounded,
    // as 2.5 MB/s.
    QTest::newRow("running") << int(Phase::running) << 1500000LL << 3000000LL << 2500000.7
                             << "1.5 MB of 3 MB · 2.5 MB/s · f.txt" << 500 << true << "Pause"
                             << "Copying 0 items to «x»" << true;
    QTest::newRow("paused") << int(Phase::paused) << 2000LL << 8000LL << 100.0
                            << "2 KB of 8 KB · Paused" << 250 << true << "Resume"
                            << "Copying 0 items to «x»" << true;
    // A finished task shows its total and a full bar whatever the completed count says, here 5 of
    // 2150000000 bytes.
    QTest::newRow("done") << int(Phase::done) << 5LL << 2150000000LL << 0.0 << "Done · 2.15 GB"
                          << 1000 << false << "Pause"
                          << "Copying 0 items to «x»" << true;
    // A new row's bar starts empty, and a cancelled or failed task leaves it alone.
    QTest::newRow("cancelled") << int(Phase::cancelled) << 5LL << 10LL << 0.0 << "Cancelled" << 0
                               << false << "Pause"
                               << "Copying 0 items to «x»" << true;
    // The expected detail spans two lines, since the failure text holds one line per item; the
    // prefix "Error: " stands before the first alone.
    QTest::newRow("failed") << int(Phase::failed) << 5LL << 10LL << 0.0 << "Error: «a»: x\n«b»: y"
                            << 0 << false << "Pause"
                            << "Copying 0 items to «x»" << true;
}

void TransferQueueTest::rows()
{
    QFETCH(int, phase);
    QFETCH(qint64, completed);
    QFETCH(qint64, total);
    QFETCH(double, speed);
    QFETCH(QString, detail);
    QFETCH(int, progress);
    QFETCH(bool, buttons);
    QFETCH(QString, pauseTip);
    QFETCH(QString, title);
    QFETCH(bool, bar);
    auto task = std::make_shared<TransferTask>(FileOperations::Kind::copy, QList<QUrl>{},
                                               QUrl::fromLocalFile(QStringLiteral("/tmp/x")));
    // The task is filled in by hand and does not pass through the queue, so every phase can be
    // shown without running a transfer. The row takes its contents from the task when it is built,
    // so all the fields are set first.
    task->state = {Phase(phase),
                   Phase(phase) == Phase::failed ? QStringLiteral("«a»: x\n«b»: y") : QString()};
    task->completedBytes = completed;
    task->totalBytes = total;
    task->bytesPerSecond = speed;
    task->currentFileName = QStringLiteral("f.txt");
    TransferRowView row(task);
    // A failed task's lines stand in a text of their own instead of the status line.
    const bool failed = Phase(phase) == Phase::failed;
    // Checked with isHidden() because the row is never shown: isVisible() would be false for all
    // its parts, while isHidden() tells what the row itself switched off.
    QCOMPARE(row.detailLabel()->isHidden(), failed);
    QCOMPARE(row.errorLines()->isHidden(), !failed);
    QCOMPARE(failed ? row.errorLines()->toPlainText() : row.detailLabel()->text(), detail);
    QCOMPARE(row.progressBar()->value(), progress);
    QCOMPARE(!row.pauseButton()->isHidden(), buttons);
    QCOMPARE(!row.cancelButton()->isHidden(), buttons);
    QCOMPARE(row.pauseButton()->toolTip(), pauseTip);
    QCOMPARE(row.titleLabel()->text(), title);
    QCOMPARE(!row.progressBar()->isHidden(), bar);
}

// A task whose every item was skipped at a name clash did not copy: its row says so and
// shows no full bar; one that skipped some of its items copied the others and is done.
void TransferQueueTest::skippedRowsSayNothingWasCopied()
{
    QVERIFY(write(path(QStringLiteral("src/a.txt")), "new"));
    QVERIFY(write(path(QStringLiteral("src/b.txt")), "bee"));
    QVERIFY(write(path(QStringLiteral("dest/a.txt")), "old"));
    auto &queue = TransferQueue::shared();
    // The resolution given here settles conflicts in advance, so no prompt is involved. The only
    // item clashes with dest/a.txt, so the task ends done without having copied anything.
    queue.enqueue(FileOperations::Kind::copy, {url(QStringLiteral("src/a.txt"))},
                  url(QStringLiteral("dest")), ConflictResolution::skip);
    const TransferTaskPtr all = last();
    queue.enqueue(FileOperations::Kind::copy,
                  {url(QStringLiteral("src/a.txt")), url(QStringLiteral("src/b.txt"))},
                  url(QStringLiteral("dest")), ConflictResolution::skip);
    const TransferTaskPtr some = last();
    // Tasks run in order, so the first has ended when the second has.
    QTRY_COMPARE(some->state.phase, Phase::done);
    QCOMPARE(all->state.phase, Phase::done);
    QCOMPARE(read(path(QStringLiteral("dest/a.txt"))), QByteArray("old"));
    QCOMPARE(read(path(QStringLiteral("dest/b.txt"))), QByteArray("bee"));

    TransferRowView allRow(all);
    QCOMPARE(allRow.titleLabel()->text(), QStringLiteral("Copying «a.txt» to «dest»"));
    QCOMPARE(allRow.detailLabel()->text(), QStringLiteral("Nothing copied"));
    QVERIFY(allRow.progressBar()->isHidden());

    TransferRowView someRow(some);
    QCOMPARE(someRow.titleLabel()->text(), QStringLiteral("Copying 2 items to «dest»"));
    // The figure is the task's total, with the skipped item in it: "new" and "bee" are 3 bytes
    // each, which makes 6 although only "bee" was copied.
    QCOMPARE(someRow.detailLabel()->text(), QStringLiteral("Done · 6 bytes"));
    QVERIFY(!someRow.progressBar()->isHidden());
    QCOMPARE(someRow.progressBar()->value(), someRow.progressBar()->maximum());
}

// A row that is refreshed when its task stops keeps the bar where the task stopped.
void TransferQueueTest::stoppedRowKeepsItsBar()
{
    // The same row goes from running to stopped here, unlike in rows, where a row built for a task
    // already stopped starts at 0. 3 of 4 bytes give 750 thousandths, and the refresh must leave
    // that value alone.
    for (const Phase end : {Phase::cancelled, Phase::failed}) {
        auto task = std::make_shared<TransferTask>(FileOperations::Kind::copy, QList<QUrl>{},
                                                   QUrl::fromLocalFile(QStringLiteral("/tmp/x")));
        task->state = {Phase::running, {}};
        task->completedBytes = 3;
        task->totalBytes = 4;
        TransferRowView row(task);
        QCOMPARE(row.progressBar()->value(), 750);
        task->state = {end, end == Phase::failed ? QStringLiteral("x") : QString()};
        row.refresh();
        QVERIFY(!row.progressBar()->isHidden());
        QCOMPARE(row.progressBar()->value(), 750);
    }
}

// Units are decimal, so 2 GiB is 2147483648 / 1000000000, shown as 2.15 GB. Kilobytes are rounded
// to whole numbers (12345 is 12 KB), larger units keep decimals, and trailing zeros are dropped,
// so 2000000000 is "2 GB". The singular is used for 1.
void TransferQueueTest::byteCounts_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("one") << 1LL << "1 byte";
    QTest::newRow("under a kilobyte") << 999LL << "999 bytes";
    QTest::newRow("kilobytes") << 12345LL << "12 KB";
    QTest::newRow("megabytes") << 4200000LL << "4.2 MB";
    QTest::newRow("round gigabytes") << 2000000000LL << "2 GB";
    QTest::newRow("2 GiB") << 2147483648LL << "2.15 GB";
}

void TransferQueueTest::byteCounts()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(TransferRowView::formatByteCount(bytes), text);
}

void TransferQueueTest::placement_data()
{
    // The right side is tried first: 100 + 800 + 8 = 908, and 908 + 460 = 1368 still fits in 1600.
    // The top edge follows that of the window beside it.
    QTest::addColumn<QRect>("beside");
    QTest::addColumn<QPoint>("expected");
    // Screen 1600 × 1000; the queue window is 460 × 300 and keeps an 8-pixel gap.
    QTest::newRow("room on the right") << QRect(100, 100, 800, 600) << QPoint(908, 100);
    // On the right it would end at 700 + 800 + 8 + 460 = 1968, past 1600; on the left it starts at
    // 700 - 8 - 460 = 232.
    QTest::newRow("only on the left") << QRect(700, 50, 800, 600) << QPoint(232, 50);
    // Neither side has room: the right would end at 1868 and the left start at -268. Centred, x is
    // 200 + (1200 - 460) / 2 = 570 and y is 100 + (700 - 300) / 2 = 300.
    QTest::newRow("no room: centred on it") << QRect(200, 100, 1200, 700) << QPoint(570, 300);
}

void TransferQueueTest::placement()
{
    QFETCH(QRect, beside);
    QFETCH(QPoint, expected);
    QCOMPARE(TransferQueueWindowController::placement(beside, QSize(460, 300),
                                                      QRect(0, 0, 1600, 1000)),
             expected);
}

void TransferQueueTest::windowFirstAppearsBesideItsWindow()
{
    auto &window = TransferQueueWindowController::shared();
    QWidget main;
    main.setGeometry(60, 80, 500, 400);
    main.show();
    // Frame geometry is dependable only once the window is really on the screen, and the placement
    // is computed from it.
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    window.showWindow(&main);
    QVERIFY(window.window()->isVisible());
    const QRect queueFrame = window.window()->frameGeometry();
    // Beside it, or centred on it where the screen has no room beside it.
    QVERIFY(!queueFrame.intersects(main.frameGeometry())
            || queueFrame.center() == main.frameGeometry().center());
    QVERIFY(queueFrame.top() >= main.frameGeometry().top());
    // Later the window stays where the user left it.
    window.window()->move(queueFrame.topLeft() + QPoint(5, 5));
    window.window()->hide();
    window.showWindow(&main);
    // Hiding and showing again must not place the window anew, even with the same window given to
    // stand beside; the 5-pixel shift would be lost if it did.
    QCOMPARE(window.window()->frameGeometry().topLeft(), queueFrame.topLeft() + QPoint(5, 5));
    window.window()->hide();
}

void TransferQueueTest::windowFollowsTheQueue()
{
    auto &window = TransferQueueWindowController::shared();
    auto &queue = TransferQueue::shared();
    // Hidden first, so that its being visible after enqueue can be due only to the queue's change.
    window.window()->hide();
    queue.enqueue(FileOperations::Kind::copy, {}, url(QStringLiteral("dest")));
    QVERIFY(window.window()->isVisible());
    QCOMPARE(window.rows().size(), queue.tasks().size());
    // The timer refreshes the rows while a task is active and has to stop when none is, or it
    // would go on waking an idle program.
    QVERIFY(window.isTimerRunning());
    QTRY_COMPARE(last()->state.phase, Phase::done);
    QTRY_VERIFY(!window.isTimerRunning());
    // The row may be brought up to date a little after the phase changes, so its text is waited
    // for.
    QTRY_COMPARE(window.rows().last()->detailLabel()->text(), QStringLiteral("Done · 0 bytes"));

    window.clearButton()->click();
    QCOMPARE(window.rows().size(), 0);
    // The window is moved and hidden so that there is a frame to save; the setting is then looked
    // up under frameKey.
    window.window()->move(40, 50);
    window.window()->hide();
    QVERIFY(UserDefaults::standard().dataValue(
        QString::fromLatin1(TransferQueueWindowController::frameKey)));
}

// A copy of 31 items that all fail, one of them with a name longer than the row: the row
// stays within the window, and every error can be read in it, each on a line of its own,
// scrolled to with the keyboard, wrapped rather than cut, and copied; the refresh while
// other tasks run keeps where the user is.
void TransferQueueTest::failedRowShowsEveryError()
{
    QStringList sources;
    QStringList lines;
    const QString missing = QString::fromLocal8Bit(std::strerror(ENOENT));
    QList<QUrl> urls;
    for (int i = 1; i <= 31; ++i) {
        // Names are u_01.txt to u_30.txt, padded to two digits, and the last has 200 letters and
        // an extension. That is wider than the row yet within the 255 bytes that common file
        // systems allow for a name.
        const QString name = i == 31 ? QString(200, QLatin1Char('n')) + QStringLiteral(".txt")
                                     : QStringLiteral("u_%1.txt").arg(i, 2, 10, QLatin1Char('0'));
        QVERIFY(write(path(QStringLiteral("src/") + name), "u"));
        urls << url(QStringLiteral("src/") + name);
        lines << QStringLiteral("«%1»: %2").arg(name, missing);
    }
    auto &window = TransferQueueWindowController::shared();
    TransferQueue::shared().enqueue(FileOperations::Kind::copy, urls,
                                    url(QStringLiteral("no-such-folder")));
    QTRY_COMPARE(last()->state.phase, Phase::failed);
    QVERIFY(QTest::qWaitForWindowExposed(window.window()));
    TransferRowView *row = nullptr;
    // The last row is fetched anew on every try, as it may be replaced while the window follows
    // the queue; the pointer is used only once its task is seen to have failed.
    QTRY_VERIFY((row = window.rows().last())->task()->state.phase == Phase::failed);
    QPlainTextEdit *errors = row->errorLines();
    QTRY_VERIFY(errors->isVisible());
    QVERIFY(!row->detailLabel()->isVisible());
    QCOMPARE(errors->toPlainText(), QStringLiteral("Error: ") + lines.join(QLatin1Char('\n')));
    // A block is a line of the text as written, so 31 blocks mean one per error; wrapping adds
    // lines within a block, not blocks.
    QCOMPARE(errors->document()->blockCount(), 31);

    const QScrollArea *list = window.window()->findChild<QScrollArea *>();
    QVERIFY(list);
    // The text is far taller than the window, so the row has to limit its height and let the
    // errors scroll inside it; otherwise the list would have to be scrolled to read one row.
    QTRY_VERIFY2(row->height() < list->viewport()->height(),
                 qPrintable(QStringLiteral("row %1 px, list %2 px")
                                .arg(row->height())
                                .arg(list->viewport()->height())));
    QVERIFY(errors->verticalScrollBar()->isVisible());

    // The last line, reached from the keyboard, wraps within the row.
    QTest::mouseClick(errors->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    QTRY_VERIFY(errors->hasFocus());
    QTest::keyClick(errors, Qt::Key_End, Qt::ControlModifier);
    // Blocks are numbered from 0, so 30 is the 31st and last error, the one with the long name.
    QCOMPARE(errors->textCursor().blockNumber(), 30);
    QVERIFY(errors->viewport()->rect().contains(errors->cursorRect()));
    const QTextBlock lastLine = errors->document()->lastBlock();
    // More than one line in the layout shows wrapping, and the width check with the empty
    // horizontal range shows that nothing runs out at the side.
    QVERIFY(lastLine.layout()->lineCount() > 1);
    QVERIFY(lastLine.layout()->boundingRect().width() <= errors->viewport()->width());
    QCOMPARE(errors->horizontalScrollBar()->maximum(), 0);

    // Must be above 0, or the comparison after the refresh would hold even if the refresh had
    // jumped back to the top.
    const int scrolled = errors->verticalScrollBar()->value();
    QVERIFY(scrolled > 0);
    // Refreshes go on while other tasks run. Setting the same text again would reset the cursor
    // and the scroll position, so the row has to leave an unchanged text alone.
    row->refresh();
    QCOMPARE(errors->verticalScrollBar()->value(), scrolled);
    QCOMPARE(errors->textCursor().blockNumber(), 30);

    // Selecting all and copying gives the text as written, with no line breaks added where the
    // view wrapped it.
    QTest::keyClick(errors, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(errors, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), errors->toPlainText());
    window.window()->hide();
}

void TransferQueueTest::promptAnswers_data()
{
    QTest::addColumn<QString>("press"); // a button's text, or empty to close the prompt
    QTest::addColumn<bool>("tick");
    QTest::addColumn<int>("resolution");
    QTest::newRow("keep both is the default")
        << "Keep Both" << false << int(ConflictResolution::keepBoth);
    QTest::newRow("replace, for all") << "Replace" << true << int(ConflictResolution::replace);
    QTest::newRow("skip") << "Skip" << false << int(ConflictResolution::skip);
    // Closing counts as a skip, and the ticked box still goes with it, so the one close applies to
    // all conflicts.
    QTest::newRow("closing skips") << "" << true << int(ConflictResolution::skip);
}

void TransferQueueTest::promptAnswers()
{
    QFETCH(QString, press);
    QFETCH(bool, tick);
    QFETCH(int, resolution);
    std::optional<ConflictArbiter::Answer> given;
    // open returns at once and the answer comes through the callback later, which is why given is
    // still empty below. The guarded pointer becomes null if the box is deleted.
    QPointer<QMessageBox> box = ConflictPrompt::open(QStringLiteral("a.txt"),
                                                     QStringLiteral("Docs"),
                                                     [&](ConflictArbiter::Answer a) { given = a; });
    // The prompt is open and waits without a loop of its own.
    QVERIFY(box && box->isVisible());
    QCOMPARE(QApplication::activeModalWidget(), box.data());
    QVERIFY(!given);
    // Read while the prompt is open, since the box may be gone once it has been answered; the
    // comparison comes after the press.
    const QString shownText = box->text() + QLatin1Char('|') + box->informativeText();
    QCOMPARE(box->checkBox()->text(), QStringLiteral("Apply to all conflicts"));
    QCOMPARE(box->defaultButton()->text(), QStringLiteral("Keep Both"));
    box->checkBox()->setChecked(tick);
    if (press.isEmpty()) {
        box->close();
    } else {
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == press)
                button->click();
        }
    }
    // The answer is delivered within click() or close(), so it is checked without waiting.
    QVERIFY(given);
    const ConflictArbiter::Answer answer = *given;
    QCOMPARE(shownText,
             QStringLiteral(
                 "“a.txt” already exists in “Docs”|What do you want to do with this item?"));
    QCOMPARE(int(answer.resolution), resolution);
    QCOMPARE(answer.applyToAll, tick);
}

// The transfer thread waits for the real prompt while the main thread keeps serving its
// windows with no event loop of its own; quitting closes the prompt and skips the item.
void TransferQueueTest::workerWaitsWhileTheMainThreadRuns()
{
    QVERIFY(write(path(QStringLiteral("src/a.txt")), "new"));
    QVERIFY(write(path(QStringLiteral("dest/a.txt")), "old"));
    // With no prompter set the queue opens the real conflict prompt, which this test needs; init
    // puts the scripted one back before the next test.
    TransferQueue::shared().setPrompter({});
    // The test is not handed the box, so it looks among the top-level windows for a visible one
    // with the prompt's object name, and returns null when there is none.
    auto openPrompt = [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String(ConflictPrompt::promptName) && w->isVisible())
                return qobject_cast<QMessageBox *>(w);
        return static_cast<QMessageBox *>(nullptr);
    };
    // The first pass answers "Replace" and expects the new contents; the second quits with the
    // prompt open and expects the old ones. The queue is shut down in the last pass.
    for (const bool quit : {false, true}) {
        auto &queue = TransferQueue::shared();
        queue.enqueue(FileOperations::Kind::copy, {url(QStringLiteral("src/a.txt"))},
                      url(QStringLiteral("dest")));
        const TransferTaskPtr task = last();
        QTRY_VERIFY(openPrompt());
        // Only this test's own wait runs the events: no dialog loop is nested in it.
        QCOMPARE(QThread::currentThread()->loopLevel(), 0);
        QCOMPARE(task->state.phase, Phase::running);
        if (quit) {
            queue.shutdown();
        } else {
            for (QAbstractButton *button : openPrompt()->buttons())
                if (button->text() == QLatin1String("Replace"))
                    button->click();
        }
        QTRY_VERIFY(!task->state.isActive());
        QTRY_VERIFY(!openPrompt());
        QCOMPARE(read(path(QStringLiteral("dest/a.txt"))), QByteArray(quit ? "old" : "new"));
        // Puts the old contents back, so that the second pass meets the conflict with a file whose
        // replacement could be seen.
        QVERIFY(write(path(QStringLiteral("dest/a.txt")), "old"));
    }
}

int main(int argc, char **argv)
{
    // Checked before anything else is set up: runProgram creates its own QApplication, of which a
    // process can have one at a time, and Qt Test would not know the argument.
    if (argc > 1 && std::strcmp(argv[1], "--program") == 0)
        return runProgram(argc, argv);
    // Done before the application object exists, so that whatever Qt reads from the environment at
    // startup already comes from the isolated one.
    TestSupport::isolateEnvironment();
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TransferQueueTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_transferqueue.moc"
