// Benchmark driver for bench/viewer.sh: how long the built-in viewer's window stops
// answering while it opens one file, switches to the other mode, jumps to the end and
// back, on the offscreen platform with its real widgets.
//   tx_viewer_bench FILE   prints "phase worst-stall-ms wall-ms worst-stall-cpu-ms"
//                          lines, then "worst worst-stall-ms - worst-stall-cpu-ms" and
//                          "memory peak-growth-KiB - kept-bytes": the process's peak
//                          resident memory over what it held before the file was opened
// A stall is the longest gap between two ticks of a 1 ms timer on the main thread: the
// time the event loop could not answer the user. A watchdog thread ends the run with a
// lower bound when one stall passes TX_BENCH_STALL_LIMIT seconds (default 120).
#include "platform/pathcodec.h"
#include "tools/windows/internalviewerwindowcontroller.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include <time.h>
#include <unistd.h>

namespace {

QElapsedTimer clock_;
std::atomic<qint64> lastTick{0};
std::atomic<const char *> phaseName{"start"};
qint64 worstInPhase = 0;
qint64 lastCPU = 0;
qint64 worstCPUInPhase = 0;

qint64 threadCPU()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The wall time between two ticks is what the user waits; the main thread's CPU time
// between them is the work done in that wait, whatever else the machine runs.
void tick()
{
    const qint64 now = clock_.nsecsElapsed();
    const qint64 cpu = threadCPU();
    worstInPhase = std::max(worstInPhase, now - lastTick.exchange(now));
    worstCPUInPhase = std::max(worstCPUInPhase, cpu - lastCPU);
    lastCPU = cpu;
}

// Runs the event loop until done() holds, then paints the view at once and lets the loop
// run a little longer, so that layout and painting count in the phase.
void phase(const char *name, const std::function<void()> &action, const std::function<bool()> &done)
{
    phaseName = name;
    const qint64 start = clock_.nsecsElapsed();
    lastTick = start;
    lastCPU = threadCPU();
    worstInPhase = 0;
    worstCPUInPhase = 0;
    action();
    tick();
    while (!done())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    InternalViewerWindowController::viewers().front()->textView()->viewport()->repaint();
    tick();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 200)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    tick();
    const qint64 wall = clock_.nsecsElapsed() - start - 200'000'000;
    std::printf("%s %.1f %.1f %.1f\n", name, worstInPhase / 1e6, wall / 1e6, worstCPUInPhase / 1e6);
    std::fflush(stdout);
}

qint64 statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

QString firstBlock(InternalViewerWindowController *viewer)
{
    return viewer->textView()->document()->firstBlock().text();
}

bool showsHex(InternalViewerWindowController *viewer)
{
    return firstBlock(viewer).startsWith(QLatin1String("00000000  "));
}

bool showsText(InternalViewerWindowController *viewer)
{
    return !showsHex(viewer) && viewer->textView()->document()->characterCount() > 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const qint64 limitSeconds = qEnvironmentVariableIntValue("TX_BENCH_STALL_LIMIT") > 0
                                    ? qEnvironmentVariableIntValue("TX_BENCH_STALL_LIMIT")
                                    : 120;
    clock_.start();
    lastTick = clock_.nsecsElapsed();
    std::thread([limitSeconds] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (clock_.nsecsElapsed() - lastTick.load() > limitSeconds * 1'000'000'000) {
                std::printf("%s >%lld000 - -\nworst >%lld000 - -\n", phaseName.load(),
                            qlonglong(limitSeconds), qlonglong(limitSeconds));
                std::fflush(stdout);
                ::_exit(3);
            }
        }
    }).detach();
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, &tick);
    probe.start();

    const QString path = QString::fromLocal8Bit(argv[1]);
    qint64 worst = 0;
    qint64 worstCPU = 0;
    auto keep = [&] {
        worst = std::max(worst, worstInPhase);
        worstCPU = std::max(worstCPU, worstCPUInPhase);
    };

    // The window's own widgets, fonts and styles are in memory before the file is.
    {
        QWidget warm;
        QPlainTextEdit edit(&warm);
        edit.setPlainText(QStringLiteral("warm"));
        warm.show();
        QApplication::processEvents();
    }
    const qint64 residentBefore = statusKiB("VmRSS:");
    InternalViewerWindowController *viewer = nullptr;
    phase(
        "open", [&] { InternalViewerWindowController::show(PathCodec::toUrl(path)); },
        [&] {
            if (InternalViewerWindowController::viewers().empty())
                return false;
            viewer = InternalViewerWindowController::viewers().front().get();
            return viewer->isLoaded() && (showsHex(viewer) || showsText(viewer));
        });
    keep();
    if (!viewer)
        return 1;
    const bool openedInHex = showsHex(viewer);
    QAbstractButton *other = openedInHex ? viewer->textButton() : viewer->hexButton();
    QAbstractButton *first = openedInHex ? viewer->hexButton() : viewer->textButton();
    auto showsOther = [&] { return openedInHex ? showsText(viewer) : showsHex(viewer); };
    auto showsFirst = [&] { return openedInHex ? showsHex(viewer) : showsText(viewer); };
    // A read-only view scrolls rather than moving its cursor.
    auto atEnd = [viewer] {
        const QScrollBar *bar = viewer->textView()->verticalScrollBar();
        return bar->maximum() > 0 && bar->value() == bar->maximum();
    };

    // Each mode is measured the same way: jump to its end, then switch to the other mode.
    auto endThenSwitch = [&](const char *endName, const char *switchName, QAbstractButton *button,
                             const std::function<bool()> &shows) {
        phase(
            endName,
            [&] {
                viewer->textView()->verticalScrollBar()->triggerAction(
                    QAbstractSlider::SliderToMaximum);
            },
            atEnd);
        keep();
        phase(
            switchName, [&] { button->click(); }, shows);
        keep();
    };
    endThenSwitch(openedInHex ? "end-hex" : "end-text", openedInHex ? "to-text" : "to-hex", other,
                  showsOther);
    endThenSwitch(openedInHex ? "end-text" : "end-hex",
                  openedInHex ? "back-to-hex" : "back-to-text", first, showsFirst);
    std::printf("worst %.1f - %.1f\n", worst / 1e6, worstCPU / 1e6);
    std::printf("memory %lld - %lld\n", qlonglong(statusKiB("VmHWM:") - residentBefore),
                qlonglong(viewer->data().size()));
    std::fflush(stdout);
    ::_exit(0); // the measurement is over; tearing the window down is not part of it
}
