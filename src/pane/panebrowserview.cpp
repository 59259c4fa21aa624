#include "pane/panebrowserview.h"

#include "pane/browsermodel.h"
#include "pane/paneitemmodel.h"
#include "pane/panekeyhandler.h"
#include "pane/selectionanchor.h"
#include "pane/typeselect.h"
#include "platform/pathcodec.h"
#include "platform/workspace.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QListView>
#include <QProxyStyle>
#include <QScrollBar>

#include <algorithm>

namespace {
constexpr int minimumColumnWidth = 140;

// The column view slides to a new offset over a fraction of a second; a tree rebuilt
// meanwhile (a new root, a view switch) is then slid out of sight by the old slide, and
// an offset set meanwhile is overridden by the slide's end. Offsets are set at once
// instead. At the end of a slide the column view also settles its columns (shows the
// one just made, gives focus to the column worked in): without a slide that is asked for
// by name, so the slide stays where that cannot be found.
const char *const settleColumns = "_q_changeCurrentColumn()";

class NoSlideStyle : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_Widget_Animation_Duration)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// One column: hands keys to the pane's key map first and reports focus to the pane.
class PaneBrowserColumn : public QListView
{
public:
    PaneBrowserColumn(PaneKeyHandler *handler, QWidget *parent)
        : QListView(parent), m_handler(handler),
          m_anchor(
              new SelectionAnchor(this, SelectionAnchor::Arrows::vertical,
                                  [this](CursorAction action, Qt::KeyboardModifiers modifiers) {
                                      return moveCursor(action, modifiers);
                                  }))
    {
    }

    void keyboardSearch(const QString &search) override { m_typeSelect.search(this, search); }
    void setSelectionModel(QItemSelectionModel *selectionModel) override
    {
        QListView::setSelectionModel(selectionModel);
        m_anchor->track(selectionModel);
    }

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress
            && handlePaneKeyEvent(static_cast<QKeyEvent *>(event), m_handler)) {
            event->accept();
            return true;
        }
        return QListView::event(event);
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        if (!m_anchor->keyPress(event))
            QListView::keyPressEvent(event);
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        m_anchor->beforeMousePress(event);
        QListView::mousePressEvent(event);
        m_anchor->afterMousePress(event);
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        QListView::mouseReleaseEvent(event);
        m_anchor->afterMouseRelease(event);
    }

    void focusInEvent(QFocusEvent *event) override
    {
        QListView::focusInEvent(event);
        if (m_handler)
            m_handler->paneViewDidTakeFocus();
    }

private:
    PaneKeyHandler *m_handler;
    TypeSelect m_typeSelect;
    SelectionAnchor *m_anchor;
};
} // namespace

PaneBrowserView::PaneBrowserView(QWidget *parent)
    : QColumnView(parent), m_model(new BrowserModel(this))
{
    setModel(m_model);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setResizeGripsVisible(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setIconSize(QSize(16, 16));
    setTextElideMode(Qt::ElideMiddle);
    setFocusPolicy(Qt::StrongFocus);
    if (QColumnView::staticMetaObject.indexOfSlot(settleColumns) >= 0) {
        auto *style = new NoSlideStyle;
        style->setParent(this);
        setStyle(style);
    }
    // The column view recomputes its range as columns come and go, and cuts the offset to
    // it: a cut offset is moved back to a column's edge once the columns have settled.
    connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        if (m_alignPending)
            return;
        m_alignPending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_alignPending = false;
                alignLeftward();
            },
            Qt::QueuedConnection);
    });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &PaneBrowserView::onSelectionChanged);
    connect(this, &QAbstractItemView::doubleClicked, this, &PaneBrowserView::onDoubleClicked);
}

QAbstractItemView *PaneBrowserView::createColumn(const QModelIndex &rootIndex)
{
    auto *column = new PaneBrowserColumn(m_keyDelegate, viewport());
    initializeColumn(column);
    column->setRootIndex(rootIndex);
    column->setMinimumWidth(minimumColumnWidth);
    column->setUniformItemSizes(true);
    column->setTextElideMode(Qt::ElideMiddle);
    column->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_columns.removeAll(nullptr);
    m_columns.append(column);
    return column;
}

QList<QAbstractItemView *> PaneBrowserView::columnViews() const
{
    QList<QAbstractItemView *> columns;
    for (const QPointer<QAbstractItemView> &column : m_columns)
        if (column && column->isVisible())
            columns.append(column);
    std::sort(columns.begin(), columns.end(),
              [](QAbstractItemView *a, QAbstractItemView *b) { return a->x() < b->x(); });
    return columns;
}

void PaneBrowserView::focusInEvent(QFocusEvent *event)
{
    QColumnView::focusInEvent(event);
    if (QAbstractItemView *target = workingColumn())
        target->setFocus(event->reason());
}

QAbstractItemView *PaneBrowserView::workingColumn() const
{
    // Focus belongs to a column: the one holding the current item, else the first.
    const QModelIndex current = currentIndex();
    QAbstractItemView *target = nullptr;
    const QList<QAbstractItemView *> columns = columnViews();
    for (QAbstractItemView *column : columns) {
        if (current.isValid() && column->rootIndex() == current.parent())
            return column;
        if (!target && column->rootIndex() == rootIndex())
            target = column;
    }
    return target;
}

void PaneBrowserView::setRootURL(const QUrl &folder)
{
    // The old columns are hidden and deleted: a column that had the keyboard hands it to the
    // next widget of the window (the other pane, the sidebar) or keeps it until it is gone.
    // Once the new columns are settled, the keyboard comes back to the view, which passes it
    // to the new column.
    QWidget *focus = QApplication::focusWidget();
    const bool hadFocus = focus && (focus == this || isAncestorOf(focus));
    m_restoring = true;
    const std::optional<QList<FileItem>> listing = m_listingSource ? m_listingSource(folder)
                                                                   : std::nullopt;
    m_model->setRoot(folder, listing ? &*listing : nullptr);
    setRootIndex(QModelIndex());
    // The column view passes the keyboard on through its focus proxy, which it points at
    // the column worked in whenever an item becomes current. A new tree leaves it naming a
    // column of the old one, hidden and deleted only later: the keyboard given to the view
    // meanwhile (a switch into this view, a new folder) went to that hidden column, and so
    // nowhere. The first column of the new tree takes it, as a column made current does.
    QAbstractItemView *first = nullptr;
    for (const QPointer<QAbstractItemView> &column : std::as_const(m_columns))
        if (column && !column->isHidden() && column->rootIndex() == rootIndex())
            first = column;
    if (first)
        first->setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(first);
    // A fresh tree starts at its first column: an offset left from a deeper tree would
    // scroll the only column out of sight.
    horizontalScrollBar()->setValue(0);
    m_restoring = false;
    if (hadFocus)
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Not through the view: its focus proxy may still be a column now hidden.
                QWidget *now = QApplication::focusWidget();
                if (now && now->isVisible() && (now == this || isAncestorOf(now)))
                    return;
                if (QAbstractItemView *target = workingColumn())
                    target->setFocus(Qt::OtherFocusReason);
            },
            Qt::QueuedConnection);
}

void PaneBrowserView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    const int before = horizontalScrollBar()->value();
    QColumnView::scrollTo(index, hint);
    // Also when a chosen item leaves the offset where it was: the column view settles its
    // columns (shows the folder just chosen in the next one) only where no scroll was
    // needed at all, not where the scroll it would have slid to is where it already is.
    // A click makes an item current before it selects it, so whether it was chosen is
    // known only once the event is done.
    if (dynamic_cast<NoSlideStyle *>(style())) {
        if (horizontalScrollBar()->value() != before) {
            QMetaObject::invokeMethod(this, QByteArray(settleColumns).chopped(2).constData());
        } else {
            QMetaObject::invokeMethod(
                this,
                [this, index = QPersistentModelIndex(index)] {
                    if (index.isValid() && index == currentIndex() && selectionModel()
                        && selectionModel()->isSelected(index))
                        QMetaObject::invokeMethod(this,
                                                  QByteArray(settleColumns).chopped(2).constData());
                },
                Qt::QueuedConnection);
        }
    }
    alignColumnsAt(index);
}

// Left edges of the columns shown, in the coordinates of the whole row of columns.
QList<int> PaneBrowserView::columnEdges() const
{
    QList<int> edges;
    const int offset = horizontalScrollBar()->value();
    for (QAbstractItemView *column : columnViews())
        edges.append(column->x() + offset);
    return edges;
}

void PaneBrowserView::alignColumnsAt(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    QScrollBar *bar = horizontalScrollBar();
    const int offset = bar->value();
    int indexEdge = -1;
    for (QAbstractItemView *column : columnViews())
        if (column->rootIndex() == index.parent())
            indexEdge = column->x() + offset;
    if (indexEdge < 0)
        return;
    // The first edge at or right of the offset, never past the column being worked in.
    int target = indexEdge;
    const QList<int> edges = columnEdges();
    for (int edge : edges)
        if (edge >= offset && edge < target)
            target = edge;
    if (target > bar->maximum())
        alignLeftward();
    else if (target != offset)
        bar->setValue(target);
}

void PaneBrowserView::alignLeftward()
{
    // The last edge at or left of the offset: always within the range.
    QScrollBar *bar = horizontalScrollBar();
    int target = 0;
    for (int edge : columnEdges())
        if (edge <= bar->value())
            target = std::max(target, edge);
    if (target != bar->value())
        bar->setValue(target);
}

QString PaneBrowserView::path() const
{
    QStringList names;
    for (QModelIndex index = currentIndex(); index.isValid(); index = index.parent())
        names.prepend(index.data(PaneItemModel::NameRole).toString());
    return names.join(QLatin1Char('/'));
}

void PaneBrowserView::setPath(const QString &path)
{
    if (path.isEmpty())
        return;
    m_restoring = true;
    QModelIndex parent;
    QModelIndex found;
    const QStringList names = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &name : names) {
        BrowserNode *node = m_model->nodeAt(parent);
        if (!node)
            break;
        QModelIndex next;
        const QList<FileItem> &children = node->childItems();
        for (int row = 0; row < children.size(); ++row)
            if (children[row].name == name) {
                next = m_model->indexOf(node->child(row));
                break;
            }
        if (!next.isValid())
            break;
        found = next;
        parent = next;
    }
    if (found.isValid())
        selectionModel()->setCurrentIndex(found, QItemSelectionModel::ClearAndSelect);
    m_restoring = false;
}

void PaneBrowserView::rebuildKeepingPath(const QUrl &folder)
{
    const QString kept = path();
    setRootURL(folder);
    setPath(kept);
}

QModelIndexList PaneBrowserView::selectedOfWorkingColumn() const
{
    QModelIndexList selected = selectionModel()->selectedIndexes();
    const QModelIndex current = currentIndex();
    if (current.isValid()) {
        // The column worked in is the current item's; selections left in other columns
        // do not count.
        const QModelIndex column = current.parent();
        selected.erase(std::remove_if(selected.begin(), selected.end(),
                                      [&](const QModelIndex &i) { return i.parent() != column; }),
                       selected.end());
    }
    std::sort(selected.begin(), selected.end(),
              [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    return selected;
}

QList<FileItem> PaneBrowserView::selectedItems() const
{
    QList<FileItem> items;
    const QModelIndexList selected = selectedOfWorkingColumn();
    for (const QModelIndex &index : selected)
        if (BrowserNode *node = m_model->nodeAt(index); node && index.isValid())
            items.append(node->item());
    return items;
}

void PaneBrowserView::onSelectionChanged()
{
    if (m_restoring)
        return;
    const QModelIndexList selected = selectedOfWorkingColumn();
    if (selected.isEmpty())
        return;
    BrowserNode *node = m_model->nodeAt(selected.first());
    if (!node)
        return;
    const QUrl folder = node->isFolder()
                            ? node->item().url()
                            : PathCodec::toUrl(FileOperations::parentPath(node->item().path()));
    Q_EMIT browserClicked(folder);
}

void PaneBrowserView::onDoubleClicked()
{
    // Folders are already shown by the click that came first; files open as by default.
    const QList<FileItem> items = selectedItems();
    for (const FileItem &item : items)
        if (!item.isDirectory || item.isPackage)
            Workspace::open(item.url());
}
