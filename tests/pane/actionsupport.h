#pragma once

#include "model/directorymodel.h"
#include "pane/filepaneviewcontroller.h"
#include "pane/panecollectionview.h"
#include "pane/panetableview.h"
#include "platform/alert.h"

#include <QList>
#include <QStringList>
#include <QtTest>

// Answers alerts from a script (the index of the button chosen, 0 when the script is
// used up) and keeps every request.
class ScriptedAlerts
{
public:
    ScriptedAlerts()
    {
        Alerts::setPresenter([this](const AlertRequest &request) {
            requests.append(request);
            return answers.isEmpty() ? 0 : answers.takeFirst();
        });
    }
    ~ScriptedAlerts() { Alerts::setPresenter({}); }
    ScriptedAlerts(const ScriptedAlerts &) = delete;
    ScriptedAlerts &operator=(const ScriptedAlerts &) = delete;

    QList<int> answers;
    QList<AlertRequest> requests;
};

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
    QAbstractItemView *view = pane.viewMode() == FilePaneViewController::PaneViewMode::icons
                                  ? static_cast<QAbstractItemView *>(pane.collectionView())
                                  : static_cast<QAbstractItemView *>(pane.tableView());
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
        QObject::connect(pane, &FilePaneViewController::refreshStep, this,
                         [this](FilePaneViewController::RefreshStep step) {
                             if (step == FilePaneViewController::RefreshStep::views)
                                 ++count;
                         });
    }
    int count = 0;
};
