#pragma once

#include "model/fileitem.h"
#include "platform/backgroundwork.h"
#include "transfers/batchrename.h"
#include "transfers/renamepreview.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <chrono>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QWidget;
class RenamePreviewModel;

// The batch rename window: a rule, its two fields and a preview of every old and new
// name. The preview is computed on a worker after each change and fills the table as it
// comes; Rename carries it out and closes the window. Made per use and kept by the
// application's tool-window list; main thread.
class BatchRenameWindowController : public QObject
{
    Q_OBJECT
public:
    explicit BatchRenameWindowController(QList<FileItem> items);
    ~BatchRenameWindowController() override;

    QWidget *window() const { return m_window.get(); }
    void showWindow();

    const QList<FileItem> &items() const { return m_items; }
    // The proposals shown so far, by item; a row without one keeps its name.
    const QStringList &proposals() const { return m_proposals; }
    const QList<RenamePreview::Status> &previewStatus() const { return m_status; }
    // True once the preview of the fields as they are now is whole.
    bool isPreviewComplete() const { return m_complete; }
    // True while a preview is being computed and still wanted (closing the window ends
    // that).
    bool isPreviewRunning() const { return m_work.isRunning() && !m_complete; }
    // How long the names on which the pattern runs out of time may take in one preview
    // (tests change it).
    void setRunawayBudget(std::chrono::milliseconds budget) { m_runawayBudget = budget; }

    QComboBox *modePopup() const { return m_modePopup; }
    QLineEdit *field1() const { return m_field1; }
    QLineEdit *field2() const { return m_field2; }
    QLabel *field1Label() const { return m_field1Label; }
    QLabel *field2Label() const { return m_field2Label; }
    QTableView *tableView() const { return m_tableView; }
    QPushButton *applyButton() const { return m_applyButton; }
    QLabel *statusLabel() const { return m_statusLabel; }

    // Renames the items to the proposals shown, reports the failures in one alert and
    // closes the window. Asked while the preview is still coming, it runs once the
    // preview is whole.
    void apply();

private:
    void buildContent();
    void modeChanged();
    void updatePreview();
    void addBatch(RenamePreview::Batch batch);
    void previewDone();
    void updateApplyButton();
    void updateStatus();
    bool eventFilter(QObject *watched, QEvent *event) override;

    QList<FileItem> m_items;
    QStringList m_proposals;
    QList<RenamePreview::Status> m_status;
    qsizetype m_changed = 0; // proposals shown that differ from their names
    qsizetype m_timedOut = 0; // names shown on which the pattern ran out of time
    qsizetype m_overBudget = 0; // names shown without a proposal
    bool m_complete = false;
    // The rows still show the preview before the last change until its first batch comes.
    bool m_replaceOnNextBatch = false;
    bool m_applyWhenComplete = false;
    bool m_applied = false;
    std::chrono::milliseconds m_runawayBudget = RenamePreview::defaultRunawayBudget;
    std::unique_ptr<QWidget> m_window;
    QComboBox *m_modePopup = nullptr;
    QLineEdit *m_field1 = nullptr;
    QLineEdit *m_field2 = nullptr;
    QLabel *m_field1Label = nullptr;
    QLabel *m_field2Label = nullptr;
    QTableView *m_tableView = nullptr;
    RenamePreviewModel *m_model = nullptr;
    QPushButton *m_applyButton = nullptr;
    QLabel *m_statusLabel = nullptr;
    BackgroundWork m_work{this};
};
