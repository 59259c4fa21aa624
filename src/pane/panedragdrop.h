#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <optional>

class FilePaneViewController;
class QAbstractItemView;
class QDropEvent;
class QMimeData;
class QWidget;

// Dragging files out of a pane's list, icon and column views as file URLs, and dropping
// file URLs on them: onto a folder row or cell into that folder, elsewhere into the
// folder shown. Every accepted drop is one transfer of the shared queue; when it ends
// both panes reload. Main thread.
class PaneDragDrop : public QObject
{
    Q_OBJECT
public:
    explicit PaneDragDrop(FilePaneViewController *pane);

    // The file URLs a drag carries, in its order; other URLs are left out.
    static QList<QUrl> draggedURLs(const QMimeData *data);
    // What a drag offers: file URLs, in the given order.
    static QMimeData *mimeDataForURLs(const QList<QUrl> &urls);
    // The same for local paths (PathCodec form), without making a URL of each first.
    static QMimeData *mimeDataForPaths(const QStringList &paths);

    // Ctrl copies; else Shift moves; else a move within one file system (or when either
    // cannot be read) and a copy across file systems.
    static Qt::DropAction operationFor(Qt::KeyboardModifiers modifiers,
                                       std::optional<bool> sameFileSystem);
    static Qt::DropAction dragOperation(const QList<QUrl> &urls, const QUrl &target,
                                        Qt::KeyboardModifiers modifiers);
    // Whether the drop must be refused: an item already in target, a folder onto itself
    // or into a folder inside it.
    static bool isRefused(const QList<QUrl> &urls, const QUrl &target);

    // The folder a drop at pos of view's viewport goes into; nothing when there is none.
    std::optional<QUrl> dropTarget(QAbstractItemView *view, const QPoint &pos) const;

Q_SIGNALS:
    // A right click in a column of the column view.
    void columnContextMenuWanted(const QPoint &globalPos);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void hookView(QAbstractItemView *view);
    QAbstractItemView *viewOf(QObject *viewport) const;
    // Evaluates a drag at its position; the operation, or IgnoreAction when refused.
    Qt::DropAction evaluate(QAbstractItemView *view, QDropEvent *event,
                            std::optional<QUrl> *target) const;
    void accept(QAbstractItemView *view, QDropEvent *event);
    void showHighlight(QAbstractItemView *view, const QPoint &pos);
    void hideHighlight();

    FilePaneViewController *m_pane;
    QList<QPointer<QAbstractItemView>> m_views;
    QPointer<QWidget> m_columnsViewport;
    QPointer<QWidget> m_highlight;
};
