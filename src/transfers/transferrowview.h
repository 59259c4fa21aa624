#pragma once

#include "transfers/transfertask.h"

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QToolButton;

// One task's row in the copy-queue window: title, progress bar, status line, pause and
// cancel buttons. Holds its task; rows are never reused. Main thread.
class TransferRowView : public QWidget
{
    Q_OBJECT
public:
    explicit TransferRowView(TransferTaskPtr task, QWidget *parent = nullptr);

    // Shows the task's current values.
    void refresh();

    const TransferTaskPtr &task() const { return m_task; }
    QLabel *titleLabel() const { return m_titleLabel; }
    // The status line; a failed task's errors stand in errorLines() instead.
    QLabel *detailLabel() const { return m_detailLabel; }
    QPlainTextEdit *errorLines() const { return m_errorLines; }
    QProgressBar *progressBar() const { return m_progressBar; }
    QToolButton *pauseButton() const { return m_pauseButton; }
    QToolButton *cancelButton() const { return m_cancelButton; }

    // A byte count in decimal units: "512 bytes", "12 KB", "4.2 MB", "2.15 GB".
    static QString formatByteCount(qint64 bytes);

private:
    void pauseClicked();
    void cancelClicked();

    TransferTaskPtr m_task;
    QLabel *m_titleLabel;
    QProgressBar *m_progressBar;
    QLabel *m_detailLabel;
    QPlainTextEdit *m_errorLines;
    QToolButton *m_pauseButton;
    QToolButton *m_cancelButton;
};
