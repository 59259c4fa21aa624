#pragma once

#include "model/fileitem.h"

#include <QColumnView>
#include <QPointer>

#include <functional>
#include <optional>

class BrowserModel;
class PaneKeyHandler;

// The column view of a pane: column zero lists the pane's folder, and a selected folder
// lists its contents in the next column. It reads the file system itself. Selecting in a
// column moves the pane to that folder (or to the folder of a selected file) without
// rebuilding the columns. Keys and focus behave as in the other two views. Main thread.
class PaneBrowserView : public QColumnView
{
    Q_OBJECT
public:
    explicit PaneBrowserView(QWidget *parent = nullptr);

    void setKeyDelegate(PaneKeyHandler *handler) { m_keyDelegate = handler; }
    PaneKeyHandler *keyDelegate() const { return m_keyDelegate; }

    // A fresh tree rooted at the folder, nothing selected.
    void setRootURL(const QUrl &folder);
    // Answers, for a folder about to become the root, the listing column zero would read
    // (same hidden-items switch, folders first, by name ascending) when one is at hand;
    // nothing otherwise, and the folder is read.
    using ListingSource = std::function<std::optional<QList<FileItem>>(const QUrl &folder)>;
    void setListingSource(ListingSource source) { m_listingSource = std::move(source); }
    // A fresh tree rooted at the folder that opens again the columns and the selection
    // that were open, as far as they still exist.
    void rebuildKeepingPath(const QUrl &folder);
    // The names from the root to the selected item ("a/b/c"); empty with no selection.
    QString path() const;
    void setPath(const QString &path);

    // The selected items of the column worked in last, top to bottom.
    QList<FileItem> selectedItems() const;
    BrowserModel *browserModel() const { return m_model; }
    // The columns shown, left to right.
    QList<QAbstractItemView *> columnViews() const;

    // Scrolls as the column view does, to the column of the index and the one after it,
    // but always with a whole column at the left edge, and at once.
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;

Q_SIGNALS:
    // The selection changed by the user: the folder the pane should now show.
    void browserClicked(const QUrl &folder);

protected:
    QAbstractItemView *createColumn(const QModelIndex &rootIndex) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    // The column the keyboard belongs in: the current item's, else the first.
    QAbstractItemView *workingColumn() const;
    void onSelectionChanged();
    void onDoubleClicked();
    QModelIndexList selectedOfWorkingColumn() const;
    QList<int> columnEdges() const;
    void alignColumnsAt(const QModelIndex &index);
    void alignLeftward();

    BrowserModel *m_model = nullptr;
    QList<QPointer<QAbstractItemView>> m_columns;
    PaneKeyHandler *m_keyDelegate = nullptr;
    bool m_restoring = false;
    bool m_alignPending = false;
    ListingSource m_listingSource;
};
