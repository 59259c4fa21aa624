#pragma once

#include "model/fileitem.h"

#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// The colour labels of a listing, read after its rows: one extended-attribute read per
// item costs about half as much again as reading the item, and most folders hold no label
// at all. Usable from any thread.
namespace ListingLabels {

// One labelled item: its index in the listing read, the storage of its name (which every
// copy of the record shares, so the item can be found again after a new order) and its
// label.
struct Found {
    qsizetype index = 0;
    const void *nameKey = nullptr;
    int label = 0;
};

// The identity Found::nameKey matches.
inline const void *nameKey(const FileItem &item)
{
    return item.name.constData();
}

// Reads the label of every item into its record, on the calling thread. folder is the
// listed folder's path when every item lies directly in it (read relative to the
// folder), else empty (each read by its own path).
void readInto(QList<FileItem> &items, const QString &folder);

// Reads the labels of every item of items on the calling thread (a worker's) and hands
// the labelled ones to deliver in batches: at most one about every tenth of a second and
// one at the end, none when nothing is labelled. Stops early once cancelled is set.
// items is held (shared, never changed) until the reading ends and let go of here.
void readInBatches(QList<FileItem> items, const QString &folder, const std::atomic<bool> *cancelled,
                   const std::function<void(std::vector<Found>)> &deliver);

} // namespace ListingLabels
