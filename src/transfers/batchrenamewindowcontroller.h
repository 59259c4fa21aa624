#pragma once

#include "model/fileitem.h"
#include "transfers/batchrename.h"
#include "transfers/renamepreview.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <atomic>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QWidget;
class RenamePreviewModel;

// The batch rename window: a rule, its two fields and a preview of every old and new
// name, recomputed on a worker after each keystroke; Rename carries the preview out while
// no new name collides. Made per use and kept by the application's tool-window list;
// main thread.
class BatchRenameWindowController : public QObject
{
    Q_OBJECT
public:
    explicit BatchRenameWindowController(QList<FileItem> items);
    ~BatchRenameWindowController() override;

    QWidget *window() const { return m_window.get(); }
    void showWindow();

    const QList<FileItem> &items() const { return m_items; }
    const QStringList &proposals() const { return m_preview.proposals; }
    const RenamePreview::Result &preview() const { return m_preview; }
    // True once the preview shows the fields as they are now.
    bool isPreviewCurrent() const { return m_previewCurrent; }

    QComboBox *modePopup() const { return m_modePopup; }
    QLineEdit *field1() const { return m_field1; }
    QLineEdit *field2() const { return m_field2; }
    QLabel *field1Label() const { return m_field1Label; }
    QLabel *field2Label() const { return m_field2Label; }
    QTableView *tableView() const { return m_tableView; }
    QPushButton *applyButton() const { return m_applyButton; }
    QLabel *statusLabel() const { return m_statusLabel; }

    // Renames; closes the window when every item took its new name, else reports the
    // failures in one alert and stays open on the names as they are now.
    void apply();

private:
    void buildContent();
    void modeChanged();
    void updatePreview();
    void showPreview(quint64 generation, RenamePreview::Result preview,
                     std::shared_ptr<const RenamePreview::FolderNames> folders);

    QList<FileItem> m_items;
    RenamePreview::Result m_preview;
    bool m_previewCurrent = false;
    // Bumped by every change of the fields; a worker whose number is old gives up.
    std::shared_ptr<std::atomic<quint64>> m_generation = std::make_shared<std::atomic<quint64>>(0);
    // The items' folders as read once for the window (again after a rename).
    std::shared_ptr<const RenamePreview::FolderNames> m_folders;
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
};
