#pragma once

#include "pane/selectionanchor.h"
#include "pane/typeselect.h"

#include <QListView>

class PaneKeyHandler;

// The icon view of a pane: a grid of 48-pixel icons with two lines of name each.
// Keys and focus behave as in the list view; a double click opens the selection.
class PaneCollectionView : public QListView
{
    Q_OBJECT
public:
    explicit PaneCollectionView(QWidget *parent = nullptr);

    void setKeyDelegate(PaneKeyHandler *handler) { m_keyDelegate = handler; }
    PaneKeyHandler *keyDelegate() const { return m_keyDelegate; }

    void keyboardSearch(const QString &search) override;
    void setSelectionModel(QItemSelectionModel *selectionModel) override;
    SelectionAnchor *selectionAnchor() const { return m_anchor; }

Q_SIGNALS:
    void contextMenuWanted(const QPoint &globalPos);

protected:
    bool event(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    PaneKeyHandler *m_keyDelegate = nullptr;
    TypeSelect m_typeSelect;
    SelectionAnchor *m_anchor;
};
