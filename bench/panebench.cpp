// Benchmark driver for bench/pane.sh: times a file pane on a large folder, shown on the
// offscreen platform with its real views. Each figure is the time from the action until
// the event loop has handled everything the action caused (layout and painting
// included), the time a user waits before the window answers again.
//   tx_pane_bench DIR            prints one "name seconds" line per measurement
//   tx_pane_bench --memory DIR   prints "name bytes-per-item" lines: what the pane holds
//                                once the folder is open, and the peak while opening it
//   tx_pane_bench --memory-listing DIR   the same for the folder model alone
//   tx_pane_bench --filter DIR   only the filter's keystrokes, typed and erased three times:
//                                one "\"text\" seconds..." line per stroke
//   tx_pane_bench --peak STEPS DIR   opens the folder, then (STEPS "select-all") selects
//                                every row or ("select-all-reload") also reads the folder
//                                again, lets a second pass after each step for work the
//                                step left for later, and prints "peak-STEPS bytes": the
//                                whole process's peak resident size as it exits (VmHWM,
//                                never reset)
#include "model/directorylisting.h"
#include "model/directorymodel.h"
#include "pane/filepaneviewcontroller.h"
#include "pane/paneitemmodel.h"
#include "pane/panetableview.h"
#include "pane/selectbypattern.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QMimeData>
#include <QThreadPool>

#include <malloc.h>
#include <time.h>

#include <memory>

#include <cstdio>

namespace {
double clockSeconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Wall time, the main thread's CPU time and the whole process's CPU time of one action.
// On a loaded machine the CPU times say what the work costs; the wall time what the user
// waits.
struct Timing {
    double wall = 0;
    double mainCPU = 0;
    double processCPU = 0;
};

// Runs the action, then lets the event loop finish what it caused.
Timing timed(const std::function<void()> &action)
{
    QElapsedTimer t;
    const double main0 = clockSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double process0 = clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
    t.start();
    action();
    QApplication::processEvents();
    QApplication::sendPostedEvents();
    QApplication::processEvents();
    return {t.nsecsElapsed() / 1e9, clockSeconds(CLOCK_THREAD_CPUTIME_ID) - main0,
            clockSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0};
}

// A keystroke in the filter, until the pane shows its matches: a large listing is matched
// on worker threads, and its rows land through the event loop.
Timing filterStroke(FilePaneViewController &pane, const char *text)
{
    return timed([&] {
        pane.setFilterText(QString::fromLatin1(text));
        while (pane.activeModel()->isFiltering())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    });
}

// "name wall main-thread-cpu process-cpu", seconds.
void report(const char *name, const Timing &timing)
{
    std::printf("%s %.4f %.4f %.4f\n", name, timing.wall, timing.mainCPU, timing.processCPU);
    std::fflush(stdout);
}

// Resident and peak resident bytes of this process ("VmRSS", "VmHWM").
qint64 statusBytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLongLong() * 1024;
    return 0;
}

void resetPeak()
{
    // "5" resets the peak resident size to the current one.
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// The folder model alone, for comparison: what the listing itself holds per item.
int measureListingMemory(const QUrl &folder)
{
    malloc_trim(0);
    resetPeak();
    const qint64 before = statusBytes("VmRSS");
    DirectoryModel model;
    model.load(folder);
    const qint64 peak = statusBytes("VmHWM");
    malloc_trim(0);
    const qint64 after = statusBytes("VmRSS");
    const qsizetype items = model.items().size();
    if (items == 0)
        return 1;
    std::printf("memory-per-item-listing %.0f\n", double(after - before) / double(items));
    std::printf("memory-per-item-listing-peak %.0f\n", double(peak - before) / double(items));
    return 0;
}

int measureMemory(FilePaneViewController &pane, const QUrl &folder)
{
    malloc_trim(0);
    resetPeak();
    const qint64 before = statusBytes("VmRSS");
    pane.navigate(folder);
    timed([] {});
    QThreadPool::globalInstance()->waitForDone(); // the labels, read after the rows
    const qint64 peak = statusBytes("VmHWM");
    malloc_trim(0);
    const qint64 after = statusBytes("VmRSS");
    const qsizetype items = pane.activeModel()->items().size();
    if (items == 0)
        return 1;
    std::printf("memory-per-item-open %.0f\n", double(after - before) / double(items));
    std::printf("memory-per-item-peak %.0f\n", double(peak - before) / double(items));
    // Everything selected, then the folder read again with the selection kept.
    pane.tableView()->selectAll();
    resetPeak();
    pane.activeModel()->reload();
    timed([] {});
    std::printf("memory-per-item-reload-selected-peak %.0f\n",
                double(statusBytes("VmHWM") - before) / double(items));
    return 0;
}
// Runs the event loop for a while: work an action deferred (timers, queued calls,
// threads handing results back) lands inside the process's peak as it would for a user.
void settle()
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 1000) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QApplication::sendPostedEvents();
    }
    QThreadPool::globalInstance()->waitForDone();
    QApplication::processEvents();
}

int measurePeak(FilePaneViewController &pane, const QUrl &folder, const QByteArray &steps)
{
    pane.navigate(folder);
    timed([] {});
    settle();
    // With the preview panel open, as a user looking through a folder has it: it follows
    // every change of the selection.
    pane.togglePreviewPanel();
    settle();
    if (pane.activeModel()->items().isEmpty())
        return 1;
    if (steps.startsWith("select-all")) {
        pane.performAction(QStringLiteral("selectAll:"));
        timed([] {});
        settle();
    }
    if (steps == "select-all-reload" || steps == "reload") {
        pane.activeModel()->reload();
        timed([] {});
        settle();
        if (pane.selectedCount() != pane.activeModel()->items().size())
            std::fprintf(stderr, "selection lost on reload\n");
    }
    std::printf("peak-%s %lld\n", steps.constData(), qlonglong(statusBytes("VmHWM")));
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool memory = argc > 2 && qstrcmp(argv[1], "--memory") == 0;
    const bool listingMemory = argc > 2 && qstrcmp(argv[1], "--memory-listing") == 0;
    const bool filterOnly = argc > 2 && qstrcmp(argv[1], "--filter") == 0;
    const bool peak = argc > 3 && qstrcmp(argv[1], "--peak") == 0;
    const int option = peak ? 2 : int(memory || listingMemory || filterOnly);
    if (argc < 2 + option)
        return 2;
    const QUrl folder = QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1 + option]));
    if (listingMemory)
        return measureListingMemory(folder);

    FilePaneViewController pane;
    pane.resize(1000, 700);
    pane.show();
    QApplication::processEvents();
    const QUrl empty = QUrl::fromLocalFile(QDir::tempPath()
                                           + QStringLiteral("/tx-pane-bench-empty"));
    QDir().mkpath(empty.toLocalFile());
    pane.setDirectoryURL(empty);
    timed([] {});
    if (memory)
        return measureMemory(pane, folder);
    if (peak)
        return measurePeak(pane, folder, argv[2]);
    if (filterOnly) {
        // Typing starts as soon as the rows are shown: the first round runs while the
        // open's follow-up work (labels, the sizes of the folders on screen) goes on.
        pane.navigate(folder);
        timed([] {});
        for (int round = 0; round < 3; ++round)
            for (const char *text : {"r", "rs", "rsm", "rs", "r", ""})
                report(qPrintable(QStringLiteral("\"%1\"").arg(QLatin1String(text))),
                       filterStroke(pane, text));
        return 0;
    }

    // The folder model alone, in the same process: the yardstick. Beside it the same
    // listing with every item's label read as it is read, as listings were read before
    // labels came after the rows.
    const QString path = folder.toLocalFile();
    report("listing", timed([&] {
               DirectoryModel model;
               model.load(folder);
           }));
    report("listing-labels-inline", timed([&] {
               QList<FileItem> items = DirectoryListing::listFolder(path, false, true);
               DirectoryListing::sortItems(items, DirectoryModel::SortKey::name, true);
           }));
    QThreadPool::globalInstance()->waitForDone();

    report("open-list", timed([&] { pane.navigate(folder); }));
    // The labels are read after the rows, on a worker thread: what that adds.
    report("labels-after-open", timed([] { QThreadPool::globalInstance()->waitForDone(); }));
    report("reload", timed([&] { pane.activeModel()->reload(); }));
    report("sort-by-size", timed([&] {
               pane.tableView()->header()->setSortIndicator(PaneItemModel::sizeColumn,
                                                            Qt::DescendingOrder);
           }));
    report("sort-by-name", timed([&] {
               pane.tableView()->header()->setSortIndicator(PaneItemModel::nameColumn,
                                                            Qt::AscendingOrder);
           }));
    // One keystroke at a time, as the search field sends them, typed and then erased;
    // each stroke is reported on its own, numbered.
    Timing worst;
    int stroke = 0;
    for (const char *text : {"r", "rs", "rsm", "rs", "r", ""}) {
        const Timing one = filterStroke(pane, text);
        std::fprintf(stderr, "stroke %d \"%s\": %lld rows\n", stroke + 1, text,
                     qlonglong(pane.activeModel()->items().size()));
        report(qPrintable(
                   QStringLiteral("filter-%1-\"%2\"").arg(++stroke).arg(QLatin1String(text))),
               one);
        worst.wall = std::max(worst.wall, one.wall);
        worst.mainCPU = std::max(worst.mainCPU, one.mainCPU);
        worst.processCPU = std::max(worst.processCPU, one.processCPU);
    }
    report("filter-keystroke-worst", worst);
    // Selections over the whole listing. "*e*" matches about six names in ten, scattered
    // through the sorted list: tens of thousands of separate runs of rows.
    report("select-by-pattern", timed([&] {
               SelectByPattern::selectByPattern(&pane,
                                                [](QWidget *) { return QStringLiteral("*e*"); });
           }));
    std::fprintf(stderr, "pattern matched %lld of %lld\n", qlonglong(pane.selectedItems().size()),
                 qlonglong(pane.activeModel()->items().size()));
    report("invert-selection", timed([&] { SelectByPattern::invertSelection(&pane); }));
    report("select-all", timed([&] { pane.tableView()->selectAll(); }));
    std::unique_ptr<QMimeData> dragData;
    report("drag-data-all", timed([&] {
               // What the view hands to the model when a drag starts.
               const QModelIndexList indexes =
                   pane.tableView()->selectionModel()->selectedIndexes();
               dragData.reset(pane.tableView()->model()->mimeData(indexes));
           }));
    if (!dragData || dragData->urls().size() != pane.activeModel()->items().size())
        std::fprintf(stderr, "drag data incomplete\n");
    dragData.reset();
    report("reload-with-all-selected", timed([&] { pane.activeModel()->reload(); }));
    if (pane.selectedCount() != pane.activeModel()->items().size())
        std::fprintf(stderr, "selection lost on reload\n");
    pane.tableView()->clearSelection();
    report("icons", timed([&] { pane.setViewMode(FilePaneViewController::PaneViewMode::icons); }));
    pane.setDirectoryURL(empty);
    timed([] {});
    report("open-icons", timed([&] { pane.navigate(folder); }));
    report("columns",
           timed([&] { pane.setViewMode(FilePaneViewController::PaneViewMode::columns); }));
    pane.setDirectoryURL(empty);
    timed([] {});
    report("open-columns", timed([&] { pane.navigate(folder); }));
    // The yardsticks again, after the pane's work: neither side always runs on fresh
    // memory.
    report("listing-labels-inline", timed([&] {
               QList<FileItem> items = DirectoryListing::listFolder(path, false, true);
               DirectoryListing::sortItems(items, DirectoryModel::SortKey::name, true);
           }));
    report("listing", timed([&] {
               DirectoryModel model;
               model.load(folder);
           }));
    QThreadPool::globalInstance()->waitForDone();
    return 0;
}
