#pragma once

#include "model/fileitem.h"
#include "model/fileitemrows.h"

#include <QAbstractTableModel>
#include <QList>

// The rows of a pane's active listing for its list and icon views. It holds the listing
// last handed to it (shared with the folder model, not copied), so the rows stay
// consistent between resets, and builds each cell only when a view asks for it: a
// listing of any size costs only the rows on screen. Main thread.
class PaneItemModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { nameColumn = 0, sizeColumn = 1, dateColumn = 2, columnCount_ = 3 };
    enum Role {
        NameRole = Qt::UserRole + 1, // the last path component (type-select, icon view)
        TagColorRole, // QColor of the colour label, invalid for none
        IsCutRole, // waiting to be moved by a paste
        IsHiddenRole,
        UrlRole,
    };

    using QAbstractTableModel::QAbstractTableModel;

    // The listing changed: both views reload. Returns the listing shown until now.
    [[nodiscard]] FileItemRows reload(const FileItemRows &items);
    // Lets go of the listing while the folder is read again, so that the old and the new
    // listing of a large folder never live together; the views keep their row count
    // (rows read as empty) until reload(). Only for the span of a synchronous read, in
    // which nothing is drawn.
    [[nodiscard]] FileItemRows releaseRows();
    // Lets go of a listing no longer shown; a large one is freed on a worker thread, so
    // that the window never waits for a hundred thousand items to be taken apart.
    static void discard(FileItemRows &&items);
    const FileItemRows &items() const { return m_items; }
    // Something drawn from outside the listing changed (cut marks, folder sizes): the
    // views repaint what they show, which they read afresh.
    void redraw();

    // Nothing when the row is past the end of the listing.
    const FileItem *itemAt(int row) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Dragged rows leave as file URLs, one per row in row order; copy or move.
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override;

    static QColor secondaryTextColor();

Q_SIGNALS:
    void repaintNeeded();

public:
    static QString dateText(const FileItem &item);
    static QString sizeText(const FileItem &item);

private:
    int shownRowCount() const
    {
        return m_releasedRowCount >= 0 ? m_releasedRowCount : int(m_items.size());
    }

    FileItemRows m_items;
    int m_releasedRowCount = -1; // the row count the views know while rows are released
};
