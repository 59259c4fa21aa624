/*
 * Serves the listing to a view as a two-column table, building each cell's text on request from
 * the stored items. reload() is the one way the rows change, and it resets the whole model.
 */
#include "sftp/remotelistmodel.h"

#include "model/l10n.h"
#include "platform/blockingthreads.h"

#include <QLocale>

void RemoteListModel::reload(QList<RemoteItem> items)
{
    beginResetModel();
    // After the swap, items holds the old rows, which are let go only once the view has been told
    // of the new ones.
    std::swap(m_items, items);
    endResetModel();
    // Below this the main thread frees faster than it can hand the work over.
    constexpr qsizetype handOverAbove = 5000;
    // Not on Qt's global pool, which the application object waits for as it goes.
    if (items.size() > handOverAbove)
        BlockingThreads::freeing().start([old = std::move(items)]() mutable { old = {}; });
}

int RemoteListModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells of a flat table have no children.
    return parent.isValid() ? 0 : int(m_items.size());
}

int RemoteListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant RemoteListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const RemoteItem &item = m_items.at(index.row());
    if (role == Qt::DisplayRole) {
        if (index.column() == 0)
            return item.isDirectory ? QStringLiteral("📁 ") + item.displayName()
                                    : item.displayName();
        // A folder shows a dash in place of a size; files use powers of 1000 with one decimal.
        return item.isDirectory
                   ? QStringLiteral("—")
                   : QLocale().formattedDataSize(item.size, 1, QLocale::DataSizeSIFormat);
    }
    // Until a brush is set its style is NoBrush, and the view keeps its own text colour.
    if (role == Qt::ForegroundRole && index.column() == 1 && m_sizeBrush.style() != Qt::NoBrush)
        return m_sizeBrush;
    return {};
}

QVariant RemoteListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == 0 ? L10n::tr("Nombre", "Name") : L10n::tr("Tamaño", "Size");
}
