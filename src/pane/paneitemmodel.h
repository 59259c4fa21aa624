#pragma once

#include <QAbstractTableModel>

#include <functional>

class DirectoryModel;
struct FileItem;

// The rows of a pane's active listing for its list and icon views: it copies nothing,
// every request reads the active tab's model afresh, so a listing of any size costs
// only the rows on screen. Main thread.
class PaneItemModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { nameColumn = 0, sizeColumn = 1, dateColumn = 2, columnCount_ = 3 };
    enum Role {
        NameRole = Qt::UserRole + 1,   // the last path component (type-select, icon view)
        TagColorRole,                  // QColor of the colour label, invalid for none
        IsCutRole,                     // waiting to be moved by a paste
        IsHiddenRole,
        UrlRole,
    };

    explicit PaneItemModel(std::function<const DirectoryModel *()> source,
                           QObject *parent = nullptr);

    // The listing changed: both views reload.
    void reload();
    // Something drawn from outside the listing changed (cut marks, folder sizes).
    void redraw();

    // Nothing when the row is past the end of the listing.
    const FileItem *itemAt(int row) const;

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
    static QString dateText(const FileItem &item);
    static QString sizeText(const FileItem &item);

private:
    std::function<const DirectoryModel *()> m_source;
};
