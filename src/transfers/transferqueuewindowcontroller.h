#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QPoint;
class QPushButton;
class QRect;
class QScrollArea;
class QSize;
class QTimer;
class QVBoxLayout;
class QWidget;
class TransferRowView;
class WindowFrame;

// The floating copy-queue window: one row per task of the shared transfer queue,
// rebuilt on every queue change and refreshed every 0.3 s while a task is active. One
// for the process, made on first use; closing only hides it. Main thread.
class TransferQueueWindowController : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *frameKey = "TransferQueueWindow";

    static TransferQueueWindowController &shared();

    QWidget *window() const { return m_window; }
    // Shows the window and brings it to the front. The first time (no frame saved by an
    // earlier run) it is placed beside the given window (by default the active one), or
    // centred on it where there is no room on its screen.
    void showWindow(const QWidget *beside = nullptr);
    static QPoint placement(const QRect &beside, const QSize &size, const QRect &screen);
    // Scrolls the row of the task that is copying now into view.
    void scrollToRunningTask();
    QScrollArea *scrollArea() const { return m_scroll; }
    // Starts the refresh timer while some task is active, stops it otherwise.
    void startTimerIfNeeded();
    // Replaces every row by a new one for the current tasks.
    void rebuildRows();
    void clearFinished();

    bool isTimerRunning() const;
    QList<TransferRowView *> rows() const;
    QPushButton *clearButton() const { return m_clearButton; }

private:
    TransferQueueWindowController();
    void tick();

    QWidget *m_window;
    QVBoxLayout *m_stack;
    QPushButton *m_clearButton;
    QPointer<QTimer> m_refreshTimer;
    WindowFrame *m_frame;
    QScrollArea *m_scroll = nullptr;
    bool m_placed = false;
};
