#include "pane/paneitemmodel.h"

#include "model/fileclipboard.h"
#include "model/foldersizecache.h"
#include "model/l10n.h"
#include "pane/fileicons.h"
#include "pane/panedragdrop.h"
#include "pane/rowselection.h"
#include "platform/blockingthreads.h"
#include "transfers/transferrowview.h"

#include <QGuiApplication>
#include <QMimeData>

#include <QLocale>
#include <QPalette>
#include <algorithm>
#include <utility>

namespace {
const QString placeholderSize = QStringLiteral("\u2026");

bool isCut(const FileItem &item)
{
    const FileClipboard &clipboard = FileClipboard::shared();
    return clipboard.isCut() && clipboard.urls().contains(item.url());
}
} // namespace

FileItemRows PaneItemModel::reload(const FileItemRows &items)
{
    beginResetModel();
    FileItemRows previous = std::exchange(m_items, items);
    m_releasedRowCount = -1;
    endResetModel();
    return previous;
}

FileItemRows PaneItemModel::releaseRows()
{
    if (m_releasedRowCount < 0)
        m_releasedRowCount = int(m_items.size());
    return std::exchange(m_items, {});
}

void PaneItemModel::discard(FileItemRows &&items)
{
    // Below this the main thread frees faster than it can hand the work over.
    constexpr qsizetype handOverAbove = 5000;
    FileItemRows rows = std::move(items);
    // Only the last holder's release frees the records; every count is atomic. Rows that
    // only filtered a listing still held elsewhere free no more than their positions.
    if (rows.listing().size() <= handOverAbove || !rows.holdsListingAlone())
        return;
    // Not on Qt's global pool, which the application object waits for as it goes. Where no
    // thread can be made, the job is dropped here and frees them on this thread.
    BlockingThreads::freeing().start([rows = std::move(rows)]() mutable { rows = {}; });
}

void PaneItemModel::redraw()
{
    // Not dataChanged over every row: the views would measure each row of a large
    // listing to find what is on screen, on every finished folder size.
    if (rowCount() > 0)
        Q_EMIT repaintNeeded();
}

const FileItem *PaneItemModel::itemAt(int row) const
{
    if (row < 0 || row >= m_items.size())
        return nullptr;
    return &m_items.at(row);
}

QModelIndex PaneItemModel::index(int row, int column, const QModelIndex &parent) const
{
    // The list view asks for the index of every row whenever it lays the rows out, a
    // million times on a keystroke that clears the filter: bounds checked here, without
    // the base class's virtual calls.
    if (parent.isValid() || row < 0 || column < 0 || row >= shownRowCount()
        || column >= columnCount_)
        return {};
    return createIndex(row, column);
}

int PaneItemModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return shownRowCount();
}

int PaneItemModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : columnCount_;
}

QColor PaneItemModel::secondaryTextColor()
{
    QColor color = QGuiApplication::palette().color(QPalette::Text);
    color.setAlphaF(0.55f);
    return color;
}

QString PaneItemModel::dateText(const FileItem &item)
{
    const std::optional<QDateTime> date = item.dateModified();
    if (!date || !date->isValid())
        return {};
    const QLocale locale;
    const QDateTime local = date->toLocalTime();
    return locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ')
           + locale.toString(local.time(), QLocale::ShortFormat);
}

QString PaneItemModel::sizeText(const FileItem &item)
{
    if (item.isDirectory || !item.size) {
        // Never walked here: the cache answers at once and walks in the background.
        const std::optional<qint64> total = FolderSizeCache::shared().size(item.url());
        return total ? TransferRowView::formatByteCount(*total) : placeholderSize;
    }
    return TransferRowView::formatByteCount(*item.size);
}

QVariant PaneItemModel::data(const QModelIndex &index, int role) const
{
    const FileItem *item = index.isValid() ? itemAt(index.row()) : nullptr;
    if (!item)
        return {};
    switch (role) {
    case NameRole:
        return item->name;
    case TagColorRole:
        return item->labelColor();
    case IsCutRole:
        return isCut(*item);
    case IsHiddenRole:
        return item->isHidden;
    case UrlRole:
        return item->url();
    default:
        break;
    }
    switch (index.column()) {
    case nameColumn:
        if (role == Qt::DisplayRole)
            return item->displayName();
        if (role == Qt::DecorationRole)
            return FileIcons::icon(*item);
        if (role == Qt::ForegroundRole && (item->isHidden || isCut(*item)))
            return secondaryTextColor();
        if (role == Qt::ToolTipRole)
            return item->displayName();
        break;
    case sizeColumn:
        if (role == Qt::DisplayRole)
            return sizeText(*item);
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        if (role == Qt::ForegroundRole)
            return secondaryTextColor();
        break;
    case dateColumn:
        if (role == Qt::DisplayRole)
            return dateText(*item);
        if (role == Qt::ForegroundRole)
            return secondaryTextColor();
        break;
    default:
        break;
    }
    return {};
}

QVariant PaneItemModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole) {
        switch (section) {
        case nameColumn:
            return L10n::tr(QStringLiteral("Nombre"), QStringLiteral("Name"));
        case sizeColumn:
            return L10n::tr(QStringLiteral("Tamaño"), QStringLiteral("Size"));
        case dateColumn:
            return L10n::tr(QStringLiteral("Fecha de modificación"),
                            QStringLiteral("Date Modified"));
        default:
            return {};
        }
    }
    if (role == Qt::TextAlignmentRole && section == sizeColumn)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role == Qt::InitialSortOrderRole)
        return int(Qt::AscendingOrder);
    return {};
}

Qt::ItemFlags PaneItemModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren
           | Qt::ItemIsDragEnabled;
}

QStringList PaneItemModel::mimeTypes() const
{
    return {QStringLiteral("text/uri-list")};
}

QMimeData *PaneItemModel::mimeData(const QModelIndexList &indexes) const
{
    const QList<int> rows = RowSelection::rowsOf(indexes, rowCount());
    // Paths straight to the list's bytes: a drag of every row of a large folder makes
    // no URL per item.
    QStringList paths;
    paths.reserve(rows.size());
    for (int row : rows)
        if (const FileItem *item = itemAt(row)) {
            const QString path = item->path();
            if (path.isEmpty()) {
                QList<QUrl> urls;
                for (int each : rows)
                    if (const FileItem *any = itemAt(each))
                        urls.append(any->url());
                return urls.isEmpty() ? nullptr : PaneDragDrop::mimeDataForURLs(urls);
            }
            paths.append(path);
        }
    return paths.isEmpty() ? nullptr : PaneDragDrop::mimeDataForPaths(paths);
}

Qt::DropActions PaneItemModel::supportedDragActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}
