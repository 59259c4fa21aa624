#pragma once

#include "model/fileitem.h"
#include "transfers/batchrename.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QWidget;
class RenamePreviewModel;

// The batch rename window: a rule, its two fields and a preview of every old and new
// name, recomputed on each keystroke; Rename carries the preview out. Made per use and
// kept by the application's tool-window list; main thread.
class BatchRenameWindowController : public QObject
{
    Q_OBJECT
public:
    explicit BatchRenameWindowController(QList<FileItem> items);
    ~BatchRenameWindowController() override;

    QWidget *window() const { return m_window.get(); }
    void showWindow();

    const QList<FileItem> &items() const { return m_items; }
    const QStringList &proposals() const { return m_proposals; }

    QComboBox *modePopup() const { return m_modePopup; }
    QLineEdit *field1() const { return m_field1; }
    QLineEdit *field2() const { return m_field2; }
    QLabel *field1Label() const { return m_field1Label; }
    QLabel *field2Label() const { return m_field2Label; }
    QTableView *tableView() const { return m_tableView; }
    QPushButton *applyButton() const { return m_applyButton; }

    // Renames, reports failures in one alert, and closes the window.
    void apply();

private:
    void buildContent();
    void modeChanged();
    void updatePreview();

    QList<FileItem> m_items;
    QStringList m_proposals;
    std::unique_ptr<QWidget> m_window;
    QComboBox *m_modePopup = nullptr;
    QLineEdit *m_field1 = nullptr;
    QLineEdit *m_field2 = nullptr;
    QLabel *m_field1Label = nullptr;
    QLabel *m_field2Label = nullptr;
    QTableView *m_tableView = nullptr;
    RenamePreviewModel *m_model = nullptr;
    QPushButton *m_applyButton = nullptr;
};
