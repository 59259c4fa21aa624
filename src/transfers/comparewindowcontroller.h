#pragma once

#include "platform/backgroundwork.h"
#include "transfers/foldercomparison.h"

#include <QObject>
#include <QUrl>

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;
class QWidget;
class CompareRowsModel;

// The window that compares the folders of the two panes at every depth and copies what
// is missing or different from one side to the other through the transfer queue. The
// walk runs on a worker and stops when the window closes. Made per comparison and kept
// by the application's tool-window list; main thread.
class CompareWindowController : public QObject
{
    Q_OBJECT
public:
    CompareWindowController(const QUrl &leftURL, const QUrl &rightURL);
    ~CompareWindowController() override;

    QWidget *window() const { return m_window.get(); }
    void showWindow();

    void copyToRight();
    void copyToLeft();

    // Where the copies go; the shared transfer queue unless a test replaces it.
    void setEnqueue(FolderComparison::Enqueue enqueue) { m_enqueue = std::move(enqueue); }

    const QList<FolderComparison::DiffRow> &rows() const { return m_rows; }
    bool isScanning() const { return m_scanning; }
    QTableView *tableView() const { return m_tableView; }
    QLabel *statusLabel() const { return m_statusLabel; }
    QPushButton *copyRightButton() const { return m_copyRightButton; }
    QPushButton *copyLeftButton() const { return m_copyLeftButton; }

    static QString label(FolderComparison::DiffState state);

Q_SIGNALS:
    void scanFinished();

private:
    void buildContent();
    void scan();
    void finishScan(FolderComparison::Result result);
    void copy(const QList<FolderComparison::DiffState> &states, const QUrl &from, const QUrl &to,
              FolderComparison::DiffState missingState);
    bool eventFilter(QObject *watched, QEvent *event) override;

    QUrl m_leftURL;
    QUrl m_rightURL;
    QList<FolderComparison::DiffRow> m_rows;
    bool m_scanning = false;
    BackgroundWork m_scan{this};
    FolderComparison::Enqueue m_enqueue;

    std::unique_ptr<QWidget> m_window;
    CompareRowsModel *m_model = nullptr;
    QTableView *m_tableView = nullptr;
    QLabel *m_statusLabel = nullptr;
    QProgressBar *m_spinner = nullptr;
    QPushButton *m_copyRightButton = nullptr;
    QPushButton *m_copyLeftButton = nullptr;
};
