#pragma once

#include "model/fileoperations.h"
#include "transfers/conflictresolution.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <optional>

// What the comparison of two folder trees finds, and how its results become copy tasks.
// The walk and the diff run on any thread; nothing here touches a widget.
namespace FolderComparison {

enum class DiffState { onlyLeft = 0, onlyRight = 1, different = 2 };

// The metadata of one item as lstat gave it; folders count size 0.
struct Entry {
    qint64 size = 0;
    qint64 modifiedNs = 0; // since the epoch
    bool isDirectory = false;
    bool operator==(const Entry &) const = default;
};

struct DiffRow {
    QString path; // relative, components joined by "/", no leading "/"
    DiffState state = DiffState::different;
    std::optional<Entry> left;
    std::optional<Entry> right;
};

// One side: relative path (the name bytes as stored) to entry.
struct Tree {
    QHash<QByteArray, Entry> entries;
    int unreadable = 0; // folders that could not be listed, items that could not be read
};

struct Result {
    QList<DiffRow> rows; // sorted by path in listing order
    int unreadable = 0; // of both sides
    bool stopped = false;
};

// Walks a folder at every depth without following symbolic links, skipping ".DS_Store"
// at any depth. Stops early, with what it has, once stop is set.
Tree scanTree(const QString &folder, const std::atomic<bool> *stop = nullptr);

// The rows of two trees: missing on one side, or different (kind, size, or modification
// times more than 2 s apart). Sorted by path as the listings sort names.
QList<DiffRow> diff(const Tree &left, const Tree &right);

// Both walks (side by side) and the diff.
Result compare(const QString &leftFolder, const QString &rightFolder,
               const std::atomic<bool> *stop = nullptr);

// The status line under the table for a finished comparison.
QString summary(const Result &result);

// The paths of the rows in the given states, without those that lie under another of
// them, in plain code-point order.
QStringList paths(const QList<DiffRow> &rows, const QList<DiffState> &states);

// Code-point order of the canonically composed strings (not the listing order).
bool plainLess(const QString &a, const QString &b);

// Hands one copy task to the transfer queue.
using Enqueue = std::function<void(FileOperations::Kind kind, const QList<QUrl> &sources,
                                   const QUrl &destination,
                                   std::optional<ConflictResolution> preset, ReplaceGuard guard)>;

// Copies the selected paths from one compared folder to the other: one group per parent
// folder in plain order, each with its destination folder made first, its `different`
// items enqueued with replace (each only while the destination item still has the size
// and time the comparison saw) and its items missing on that side with no preset.
// missingState is the state that means missing on the destination side. Main thread.
void copy(const QList<DiffRow> &rows, const QStringList &selected, const QString &fromFolder,
          const QString &toFolder, DiffState missingState, const Enqueue &enqueue);

// Whether the item at path still has the metadata recorded for it.
bool stillMatches(const QString &path, const Entry &seen);

} // namespace FolderComparison
