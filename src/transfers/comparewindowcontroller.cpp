/*
 * Shows the differences between two folder trees in a table and queues the copies that level them.
 * The constructor builds the widgets and then starts the walk on a worker; its result comes back
 * to finishScan, which stores the rows, resets the table model and enables the copy buttons.
 * Either button picks rows by state, hands them to FolderComparison::copy with m_enqueue as the
 * way out, and closes the window. Closing passes through eventFilter, which cancels the walk. The
 * table model has no rows of its own: it reads the controller's m_rows.
 */
#include "transfers/comparewindowcontroller.h"

#include "model/l10n.h"
#include "platform/dispatch.h"
#include "platform/pathcodec.h"
#include "transfers/transferqueue.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QVBoxLayout>

using FolderComparison::DiffRow;
using FolderComparison::DiffState;

namespace {

QString copyRightTitle()
{
    return L10n::tr(QStringLiteral("Copiar faltantes →"), QStringLiteral("Copy missing →"));
}

QString copyLeftTitle()
{
    return L10n::tr(QStringLiteral("← Copiar faltantes"), QStringLiteral("← Copy missing"));
}

// The last state leaves the switch by break and takes the return below it, so every path yields a
// colour; without a default label, compilers that check enum switches can point out a state added
// later.
QColor colorOf(DiffState state)
{
    switch (state) {
    case DiffState::onlyLeft:
        return QColor(0, 122, 255); // blue
    case DiffState::onlyRight:
        return QColor(175, 82, 222); // purple
    case DiffState::different:
        break;
    }
    return QColor(255, 149, 0); // orange
}

} // namespace

// The rows of the result table: the path, and the state in its colour.
class CompareRowsModel : public QAbstractTableModel
{
public:
    // The model keeps a pointer to the controller's list and copies nothing, so after the list is
    // replaced the views are out of date until reset() runs.
    explicit CompareRowsModel(const QList<DiffRow> *rows, QObject *parent)
        : QAbstractTableModel(parent), m_rows(rows)
    {
    }
    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_rows->size());
    }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : 2;
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_rows->size())
            return {};
        const DiffRow &row = m_rows->at(index.row());
        if (role == Qt::DisplayRole)
            return index.column() == 0 ? PathCodec::displayName(row.path)
                                       : CompareWindowController::label(row.state);
        if (role == Qt::ForegroundRole && index.column() == 1)
            return colorOf(row.state);
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        return section == 0 ? L10n::tr(QStringLiteral("Ruta"), QStringLiteral("Path"))
                            : L10n::tr(QStringLiteral("Estado"), QStringLiteral("Status"));
    }
    void reset()
    {
        beginResetModel();
        endResetModel();
    }

private:
    const QList<DiffRow> *m_rows;
};

CompareWindowController::CompareWindowController(const QUrl &leftURL, const QUrl &rightURL)
    : m_leftURL(leftURL), m_rightURL(rightURL)
{
    m_enqueue = [](FileOperations::Kind kind, const QList<QUrl> &sources, const QUrl &destination,
                   std::optional<ConflictResolution> preset, ReplaceGuard guard) {
        TransferQueue::shared().enqueue(kind, sources, destination, preset, {}, std::move(guard));
    };
    m_window = std::make_unique<QWidget>(nullptr, Qt::Window);
    m_window->setWindowTitle(
        L10n::tr(QStringLiteral("Comparar paneles"), QStringLiteral("Compare Panes")));
    m_window->resize(640, 420);
    m_window->installEventFilter(this);
    buildContent();
    if (QScreen *screen = QApplication::primaryScreen())
        m_window->move(screen->availableGeometry().center() - m_window->rect().center());
    // Last, because finishScan uses the widgets and the model that buildContent makes.
    scan();
}

// Members go in reverse order of declaration, so the window with its table goes before m_rows,
// which the table's model reads. The model itself, a child of this object, goes last, in the
// QObject destructor.
CompareWindowController::~CompareWindowController() = default;

QString CompareWindowController::label(DiffState state)
{
    switch (state) {
    case DiffState::onlyLeft:
        return L10n::tr(QStringLiteral("Solo en el panel izquierdo"),
                        QStringLiteral("Only in left pane"));
    case DiffState::onlyRight:
        return L10n::tr(QStringLiteral("Solo en el panel derecho"),
                        QStringLiteral("Only in right pane"));
    case DiffState::different:
        break;
    }
    return L10n::tr(QStringLiteral("Diferente"), QStringLiteral("Different"));
}

void CompareWindowController::buildContent()
{
    // A view does not take ownership of its model, so the model is a child of the controller. It
    // is set before the column widths, which apply only to columns that exist; columnCount gives 2
    // even without rows.
    m_model = new CompareRowsModel(&m_rows, this);
    m_tableView = new QTableView;
    m_tableView->setModel(m_model);
    m_tableView->setAlternatingRowColors(true);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableView->setTextElideMode(Qt::ElideMiddle);
    m_tableView->setShowGrid(false);
    m_tableView->verticalHeader()->hide();
    m_tableView->verticalHeader()->setDefaultSectionSize(20);
    m_tableView->setColumnWidth(0, 380);
    m_tableView->setColumnWidth(1, 190);

    m_statusLabel = new QLabel(
        L10n::tr(QStringLiteral("Comparando…"), QStringLiteral("Comparing…")));
    QFont small = m_statusLabel->font();
    // Scales the label's own size: a 13 pt font becomes 11 pt, and others shrink in proportion.
    small.setPointSizeF(small.pointSizeF() * 11.0 / 13.0);
    m_statusLabel->setFont(small);
    m_statusLabel->setForegroundRole(QPalette::PlaceholderText);
    m_spinner = new QProgressBar;
    // A range from 0 to 0 makes the bar a busy indicator, as the length of the walk is not known
    // beforehand.
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedSize(48, 12);
    m_copyRightButton = new QPushButton(copyRightTitle());
    m_copyLeftButton = new QPushButton(copyLeftTitle());
    m_copyRightButton->setEnabled(false);
    m_copyLeftButton->setEnabled(false);
    connect(m_copyRightButton, &QPushButton::clicked, this, &CompareWindowController::copyToRight);
    connect(m_copyLeftButton, &QPushButton::clicked, this, &CompareWindowController::copyToLeft);

    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(0);
    bottom->addWidget(m_copyLeftButton);
    bottom->addSpacing(12);
    bottom->addWidget(m_spinner);
    bottom->addSpacing(6);
    bottom->addWidget(m_statusLabel, 1);
    bottom->addSpacing(8);
    bottom->addWidget(m_copyRightButton);
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);
    layout->addWidget(m_tableView, 1);
    layout->addLayout(bottom);
}

void CompareWindowController::showWindow()
{
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void CompareWindowController::scan()
{
    m_scanning = true;
    // Both paths are made here and captured by value, so the walk on the worker touches no member
    // of the controller; it polls token.flag() to end early.
    m_scan.start(
        [left = PathCodec::fromUrl(m_leftURL),
         right = PathCodec::fromUrl(m_rightURL)](const CancelToken &token) {
            return FolderComparison::compare(left, right, token.flag());
        },
        [this](FolderComparison::Result result) { finishScan(std::move(result)); });
}

void CompareWindowController::finishScan(FolderComparison::Result result)
{
    m_scanning = false;
    m_rows = std::move(result.rows);
    m_spinner->hide();
    m_model->reset();
    // The rows were moved out of result above, so the summary gets a fresh Result built around
    // m_rows.
    m_statusLabel->setText(FolderComparison::summary({m_rows, result.unreadable, false}));
    if (!m_rows.isEmpty()) {
        qsizetype rightCount = 0, leftCount = 0;
        for (const DiffRow &row : std::as_const(m_rows)) {
            // A different row counts for both directions. With 3 rows only on the left, 2 only on
            // the right and 1 different, the right button shows 4 and the left one 3. These are
            // rows: a folder and the items in it count one by one, although the copy leaves out
            // what lies under a chosen folder.
            rightCount += row.state != DiffState::onlyRight;
            leftCount += row.state != DiffState::onlyLeft;
        }
        m_copyRightButton->setText(copyRightTitle() + QStringLiteral(" (%1)").arg(rightCount));
        m_copyLeftButton->setText(copyLeftTitle() + QStringLiteral(" (%1)").arg(leftCount));
        m_copyRightButton->setEnabled(rightCount > 0);
        m_copyLeftButton->setEnabled(leftCount > 0);
    }
    Q_EMIT scanFinished();
}

void CompareWindowController::copyToRight()
{
    // onlyLeft comes twice: in the list it selects rows, and as the last argument it names the
    // state that means missing at the target, from which the copy also tells its direction.
    copy({DiffState::onlyLeft, DiffState::different}, m_leftURL, m_rightURL, DiffState::onlyLeft);
}

void CompareWindowController::copyToLeft()
{
    copy({DiffState::onlyRight, DiffState::different}, m_rightURL, m_leftURL, DiffState::onlyRight);
}

void CompareWindowController::copy(const QList<DiffState> &states, const QUrl &from, const QUrl &to,
                                   DiffState missingState)
{
    FolderComparison::copy(m_rows, FolderComparison::paths(m_rows, states),
                           PathCodec::fromUrl(from), PathCodec::fromUrl(to), missingState,
                           m_enqueue);
    // Closes even when nothing was queued, as when a copy is asked for before the walk has filled
    // m_rows.
    m_window->close();
}

bool CompareWindowController::eventFilter(QObject *watched, QEvent *event)
{
    // Nobody will see the result of a walk once its window is closed.
    if (watched == m_window.get() && event->type() == QEvent::Close)
        m_scan.cancel();
    return QObject::eventFilter(watched, event);
}
