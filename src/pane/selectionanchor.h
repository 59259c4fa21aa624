#pragma once

#include <QAbstractItemView>
#include <QObject>
#include <QPersistentModelIndex>
#include <QPointer>

#include <functional>

class QItemSelectionModel;
class QKeyEvent;
class QMouseEvent;

// The item a Shift-extended selection grows from, for one item view of a pane: the
// current item as it was last reached by anything but a Shift extension (a click, a plain
// arrow key, Home or End, type-select, the filter, a reload that kept the selection, a
// selection made in code). Qt's own anchor moves only with clicks and keys the view
// handles itself, so a row reached any other way left the next Shift+Down growing from
// a row the user no longer saw selected. Extensions select, in item order, every item
// from the anchor to the new current one. Main thread.
class SelectionAnchor : public QObject
{
    Q_OBJECT
public:
    // Which arrow keys extend: all four in a grid, Up and Down only in a list (Left and
    // Right scroll a list, or move between columns).
    enum class Arrows { vertical, all };
    // The view's own moveCursor (protected in Qt): where a key would take the current
    // item.
    struct Moves : QAbstractItemView {
        using QAbstractItemView::CursorAction;
        using QAbstractItemView::MoveDown;
        using QAbstractItemView::MoveEnd;
        using QAbstractItemView::MoveHome;
        using QAbstractItemView::MoveLeft;
        using QAbstractItemView::MovePageDown;
        using QAbstractItemView::MovePageUp;
        using QAbstractItemView::MoveRight;
        using QAbstractItemView::MoveUp;
    };
    using MoveCursor = std::function<QModelIndex(Moves::CursorAction, Qt::KeyboardModifiers)>;

    SelectionAnchor(QAbstractItemView *view, Arrows arrows, MoveCursor moveCursor);

    // The view's selection model, whenever the view is given one.
    void track(QItemSelectionModel *selectionModel);
    // A Shift+arrow, Home, End, Page Up or Page Down: moves the current item and selects
    // from the anchor to it. True when the key was taken.
    bool keyPress(QKeyEvent *event);
    // Around the view's own handling of a press: a Shift+click selects from the anchor.
    void beforeMousePress(QMouseEvent *event);
    void afterMousePress(QMouseEvent *event);
    // After the release of that press: a column of the column view makes the clicked item
    // the only selection on release; the extension is made again.
    void afterMouseRelease(QMouseEvent *event);

    QModelIndex anchor() const;

private:
    bool extends(Qt::KeyboardModifiers modifiers) const;
    void extendTo(const QModelIndex &to);

    QAbstractItemView *m_view;
    Arrows m_arrows;
    MoveCursor m_moveCursor;
    QPointer<QItemSelectionModel> m_tracked;
    QPersistentModelIndex m_anchor;
    bool m_extending = false;
    bool m_shiftPress = false;
    QPersistentModelIndex m_extendedByClick;
};
