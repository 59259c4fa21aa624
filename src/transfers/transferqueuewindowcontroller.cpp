/*
 * Keeps one floating window in step with the shared transfer queue. A queue-changed notice throws
 * away the rows and builds new ones from the queue's task list; between notices, a timer makes the
 * existing rows reread their tasks, and it exists only while the queue reports an active task. No
 * separate list of rows is kept: rows() reads them back from the layout, so the layout is the
 * single record of what is shown. Rebuilds, ticks and showWindow() all end up scrolling to the
 * running row.
 */
#include "transfers/transferqueuewindowcontroller.h"

#include "model/l10n.h"
#include "platform/notificationcenter.h"
#include "transfers/transferqueue.h"
#include "transfers/transferrowview.h"
#include "widgets/windowframe.h"

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

TransferQueueWindowController &TransferQueueWindowController::shared()
{
    // Held by a pointer that is never deleted, so no widget is destroyed during static
    // destruction, when the QApplication may already be gone.
    static TransferQueueWindowController *controller = new TransferQueueWindowController;
    return *controller;
}

TransferQueueWindowController::TransferQueueWindowController()
    : m_window(new QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint)), m_stack(new QVBoxLayout),
      m_clearButton(new QPushButton)
{
    m_window->setWindowTitle(
        L10n::tr(QStringLiteral("Cola de copias"), QStringLiteral("Copy Queue")));
    m_window->setObjectName(QString::fromLatin1(frameKey));
    m_window->setMinimumSize(460, 260);
    m_window->resize(460, 280);

    m_stack->setSpacing(8);
    m_stack->setContentsMargins(4, 4, 4, 4);
    // Once m_stack sits in this widget's layout, every row added to it becomes a child of this
    // widget, which is why rebuildRows() creates rows without a parent.
    auto *document = new QWidget;
    auto *documentLayout = new QVBoxLayout(document);
    documentLayout->setContentsMargins(0, 0, 0, 0);
    documentLayout->addLayout(m_stack);
    documentLayout->addStretch(1); // rows start at the top

    auto *scroll = new QScrollArea;
    m_scroll = scroll;
    scroll->setWidget(document);
    // The rows follow the viewport's width; with no horizontal scroll bar, long texts have to be
    // elided or wrapped by the row itself.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    m_clearButton->setText(
        L10n::tr(QStringLiteral("Limpiar completadas"), QStringLiteral("Clear Finished")));
    QFont small = m_clearButton->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    m_clearButton->setFont(small);
    connect(m_clearButton, &QPushButton::clicked, this,
            &TransferQueueWindowController::clearFinished);

    auto *content = new QVBoxLayout(m_window);
    content->setContentsMargins(10, 10, 10, 10);
    content->setSpacing(8);
    content->addWidget(scroll, 1);
    content->addWidget(m_clearButton, 0, Qt::AlignLeft);

    m_frame = new WindowFrame(m_window, QString::fromLatin1(frameKey), this);
    // A restored frame counts as placed, so showWindow() will not move the window away from it.
    m_placed = m_frame->restore();

    NotificationCenter::shared().observe(QString::fromLatin1(TransferQueue::changed), this,
                                         [this] { rebuildRows(); });
}

void TransferQueueWindowController::showWindow(const QWidget *beside)
{
    if (!beside)
        beside = QApplication::activeWindow();
    // The window cannot be placed beside itself. m_placed stays false here, so a later call from
    // another window can still place it.
    if (beside == m_window)
        beside = nullptr;
    if (!m_placed && beside && beside->isVisible()) {
        // The first time, next to the window it was opened from rather than wherever the
        // window system puts a new window (over that window's menu).
        m_placed = true;
        m_window->ensurePolished();
        m_window->move(
            placement(beside->frameGeometry(), m_window->frameGeometry().size(),
                      beside->screen() ? beside->screen()->availableGeometry() : QRect()));
    }
    m_window->show();
    m_window->raise();
    scrollToRunningTask();
}

// Tries right, then left, then centred. With beside at (100, 50) sized 800x600 and a size of
// 460x280, a 1920x1080 screen at the origin gives (908, 50); on a 1280x1080 one the right side
// would end at x 1367 and the left start at -368, so the result is centred at (270, 210).
QPoint TransferQueueWindowController::placement(const QRect &beside, const QSize &size,
                                                const QRect &screen)
{
    constexpr int gap = 8;
    // Both candidates share this top, so a window too low on the screen for one is too low for the
    // other and falls through to centring.
    const int top = std::max(beside.top(), screen.isValid() ? screen.top() : beside.top());
    const QRect right(QPoint(beside.right() + 1 + gap, top), size);
    const QRect left(QPoint(beside.left() - gap - size.width(), top), size);
    // An invalid screen means there is nothing to check against, and the right side is taken as it
    // is.
    if (!screen.isValid() || screen.contains(right))
        return right.topLeft();
    if (screen.contains(left))
        return left.topLeft();
    QRect centred(QPoint(), size);
    centred.moveCenter(beside.center());
    return centred.topLeft();
}

void TransferQueueWindowController::scrollToRunningTask()
{
    for (TransferRowView *row : rows()) {
        const TransferTask::Phase phase = row->task()->state.phase;
        // A paused task does not match, so the user's scroll position is left alone while it
        // waits.
        if (phase == TransferTask::Phase::running || phase == TransferTask::Phase::preparing) {
            m_scroll->ensureWidgetVisible(row, 0, 0);
            return;
        }
    }
}

void TransferQueueWindowController::rebuildRows()
{
    while (QLayoutItem *item = m_stack->takeAt(0)) {
        if (QWidget *row = item->widget()) {
            // A row's own button may be what changed the queue: let it return first.
            row->hide();
            row->deleteLater();
        }
        // takeAt() hands over the item, and deleting it leaves its widget alive; the row therefore
        // needs its own deleteLater().
        delete item;
    }
    for (const TransferTaskPtr &task : TransferQueue::shared().tasks())
        m_stack->addWidget(new TransferRowView(task));
    startTimerIfNeeded();
    // The new rows are laid out on the next pass; the running one is shown after it.
    QTimer::singleShot(0, this, &TransferQueueWindowController::scrollToRunningTask);
}

QList<TransferRowView *> TransferQueueWindowController::rows() const
{
    QList<TransferRowView *> list;
    for (int i = 0; i < m_stack->count(); ++i) {
        // Rows waiting for deletion have already left the layout, so they are not returned.
        if (auto *row = qobject_cast<TransferRowView *>(m_stack->itemAt(i)->widget()))
            list << row;
    }
    return list;
}

void TransferQueueWindowController::startTimerIfNeeded()
{
    if (TransferQueue::shared().hasActiveTask()) {
        // A timer already running is kept, so frequent rebuilds do not keep restarting its
        // interval.
        if (m_refreshTimer)
            return;
        m_refreshTimer = new QTimer(this);
        m_refreshTimer->setInterval(300);
        connect(m_refreshTimer, &QTimer::timeout, this, &TransferQueueWindowController::tick);
        m_refreshTimer->start();
    } else if (m_refreshTimer) {
        m_refreshTimer->stop();
        // This can run inside the timer's own timeout, through tick(), so the timer must outlive
        // the call. Clearing the pointer lets the next start make a new one instead of finding the
        // dying one.
        m_refreshTimer->deleteLater();
        m_refreshTimer = nullptr;
    }
}

bool TransferQueueWindowController::isTimerRunning() const
{
    return m_refreshTimer && m_refreshTimer->isActive();
}

void TransferQueueWindowController::tick()
{
    for (TransferRowView *row : rows())
        row->refresh();
    scrollToRunningTask();
    // Checked after the rows were refreshed, so they show the final values before the timer stops.
    if (!TransferQueue::shared().hasActiveTask())
        startTimerIfNeeded();
}

void TransferQueueWindowController::clearFinished()
{
    TransferQueue::shared().clearFinished();
}
