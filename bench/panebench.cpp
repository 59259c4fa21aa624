// Benchmark driver for bench/pane.sh: times a file pane on a large folder, shown on the
// offscreen platform with its real views. Each figure is the time from the action until
// the event loop has handled everything the action caused (layout and painting
// included), the time a user waits before the window answers again.
//   tx_pane_bench DIR     prints one "name seconds" line per measurement
#include "model/directorymodel.h"
#include "pane/filepaneviewcontroller.h"
#include "pane/paneitemmodel.h"
#include "pane/panetableview.h"
#include "pane/selectbypattern.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QMimeData>

#include <memory>

#include <cstdio>

namespace {
// Runs the action, then lets the event loop finish what it caused.
double timed(const std::function<void()> &action)
{
    QElapsedTimer t;
    t.start();
    action();
    QApplication::processEvents();
    QApplication::sendPostedEvents();
    QApplication::processEvents();
    return t.nsecsElapsed() / 1e9;
}

void report(const char *name, double seconds)
{
    std::printf("%s %.4f\n", name, seconds);
    std::fflush(stdout);
}
} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QUrl folder = QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1]));

    // The folder model alone, in the same process: the yardstick.
    report("listing", timed([&] {
               DirectoryModel model;
               model.load(folder);
           }));

    FilePaneViewController pane;
    pane.resize(1000, 700);
    pane.show();
    QApplication::processEvents();
    const QUrl empty = QUrl::fromLocalFile(QDir::tempPath() + QStringLiteral("/tx-pane-bench-empty"));
    QDir().mkpath(empty.toLocalFile());
    pane.setDirectoryURL(empty);

    report("open", timed([&] { pane.setDirectoryURL(folder); }));
    report("sort-by-size", timed([&] {
               pane.tableView()->header()->setSortIndicator(PaneItemModel::sizeColumn,
                                                            Qt::DescendingOrder);
           }));
    report("sort-by-name", timed([&] {
               pane.tableView()->header()->setSortIndicator(PaneItemModel::nameColumn,
                                                            Qt::AscendingOrder);
           }));
    // One keystroke at a time, as the search field sends them.
    double worst = 0;
    for (const char *text : {"r", "rs", "rsm", "rs", "r", ""}) {
        const double seconds = timed([&] { pane.setFilterText(QString::fromLatin1(text)); });
        report(qPrintable(QStringLiteral("filter-keystroke-\"%1\"").arg(QLatin1String(text))), seconds);
        worst = std::max(worst, seconds);
    }
    report("filter-keystroke-worst", worst);
    // Selections over the whole listing. "*e*" matches about six names in ten, scattered
    // through the sorted list: tens of thousands of separate runs of rows.
    SelectByPattern::setPromptForTesting([](QWidget *) { return QStringLiteral("*e*"); });
    report("select-by-pattern", timed([&] { SelectByPattern::selectByPattern(&pane); }));
    std::fprintf(stderr, "pattern matched %lld of %lld\n", qlonglong(pane.selectedItems().size()),
                 qlonglong(pane.activeModel()->items().size()));
    report("invert-selection", timed([&] { SelectByPattern::invertSelection(&pane); }));
    report("select-all", timed([&] { pane.tableView()->selectAll(); }));
    report("drag-data-all", timed([&] {
               // What the view hands to the model when a drag starts.
               const QModelIndexList indexes = pane.tableView()->selectionModel()->selectedIndexes();
               std::unique_ptr<QMimeData> data(pane.tableView()->model()->mimeData(indexes));
               if (!data || data->urls().size() != pane.activeModel()->items().size())
                   std::fprintf(stderr, "drag data incomplete\n");
           }));
    report("reload-with-all-selected", timed([&] { pane.activeModel()->reload(); }));
    pane.tableView()->clearSelection();
    report("icons", timed([&] { pane.setViewMode(FilePaneViewController::PaneViewMode::icons); }));
    report("open-in-icons", timed([&] {
               pane.setDirectoryURL(empty);
               pane.setDirectoryURL(folder);
           }));
    report("columns", timed([&] {
               pane.setViewMode(FilePaneViewController::PaneViewMode::columns);
           }));
    return 0;
}
