/*
 * Helpers for tests that act on a pane through its views. The name lists keep the listing's row
 * order, selection goes through the view's own selection model as a user's would, and the counter
 * object tallies refreshes from the pane's signal.
 */
#pragma once

#include "model/directorymodel.h"
#include "pane/filepaneviewcontroller.h"
#include "pane/panecollectionview.h"
#include "pane/panetableview.h"
#include "support/scriptedalerts.h"

#include <QList>
#include <QStringList>
#include <QtTest>

inline QStringList itemNames(const FileItemRows &items)
{
    QStringList out;
    for (const FileItem &item : items)
        out << item.name;
    return out;
}

inline QStringList listedNames(const FilePaneViewController &pane)
{
    return itemNames(pane.activeModel()->items());
}

// Selects the named items of the active listing in the current list or icon view.
inline void selectNames(FilePaneViewController &pane, const QStringList &names)
{
    // Only icons mode uses the collection view; in columns mode the selection lands in the table
    // view.
    QAbstractItemView *view = pane.viewMode() == FilePaneViewController::PaneViewMode::icons
                                  ? static_cast<QAbstractItemView *>(pane.collectionView())
                                  : static_cast<QAbstractItemView *>(pane.tableView());
    // Clearing first makes the named items the whole selection; a name that is not listed is
    // passed over.
    view->selectionModel()->clearSelection();
    const FileItemRows &items = pane.activeModel()->items();
    for (int row = 0; row < items.size(); ++row)
        if (names.contains(items[row].name))
            view->selectionModel()->select(view->model()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// Counts the refreshes of a pane's views, one per change of its active listing.
class ReloadCounter : public QObject
{
public:
    explicit ReloadCounter(FilePaneViewController *pane)
    {
        // With this as context the connection ends with the counter, so the lambda cannot touch a
        // dead one.
        QObject::connect(pane, &FilePaneViewController::refreshStep, this,
                         [this](FilePaneViewController::RefreshStep step) {
                             if (step == FilePaneViewController::RefreshStep::views)
                                 ++count;
                         });
    }
    int count = 0;
};
