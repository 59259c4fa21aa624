#pragma once

#include "model/fileitem.h"
#include "transfers/batchrename.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

// One preview of a batch rename: each item's proposed name and whether it can take it.
// Computed on a worker; any thread.
namespace RenamePreview {

enum class Status {
    unchanged, // the proposal is the name
    renamed, // the item will take its proposal
    collision, // another item keeps or takes the proposed name in the same folder
    timedOut, // the pattern ran out of time on this name; the name stays
};

struct Result
{
    QStringList proposals;
    QList<Status> status;
    qsizetype changed = 0; // items that will take a new name
    qsizetype collisions = 0;
    qsizetype timedOut = 0;
};

// The names in each items' folder, keyed by folder path; a folder that cannot be read
// has no entry.
using FolderNames = QHash<QString, QSet<QString>>;
FolderNames readFolders(const QList<FileItem> &items);

// Proposals for every item, then collisions against the folders' names (less those the
// batch takes away) and between the new names. Returns early, with an incomplete result,
// as soon as stale() says a newer preview was asked for.
Result compute(const QList<FileItem> &items, BatchRename::Mode mode, const QString &field1,
               const QString &field2, const FolderNames &folders,
               const std::function<bool()> &stale);

} // namespace RenamePreview
