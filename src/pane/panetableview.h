#pragma once

#include "pane/selectionanchor.h"
#include "pane/typeselect.h"

#include <QTreeView>

class PaneKeyHandler;

// The list view of a pane: name, size and date columns over the pane's item model.
// Every key goes to the pane's key map first; taking focus makes the pane active.
class PaneTableView : public QTreeView
{
    Q_OBJECT
public:
    explicit PaneTableView(QWidget *parent = nullptr);

    void setKeyDelegate(PaneKeyHandler *handler) { m_keyDelegate = handler; }
    PaneKeyHandler *keyDelegate() const { return m_keyDelegate; }

    void keyboardSearch(const QString &search) override;
    void setSelectionModel(QItemSelectionModel *selectionModel) override;
    SelectionAnchor *selectionAnchor() const { return m_anchor; }

    // Widths the columns are fitted to whenever the view is resized.
    static constexpr int nameMinimumWidth = 200;
    static constexpr int sizeColumnWidth = 80;
    static constexpr int dateColumnWidth = 150;
    void fitColumns();

Q_SIGNALS:
    // After a right click has settled the selection; the pane shows its context menu.
    void contextMenuWanted(const QPoint &globalPos);

protected:
    bool event(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    PaneKeyHandler *m_keyDelegate = nullptr;
    TypeSelect m_typeSelect;
    SelectionAnchor *m_anchor;
};
