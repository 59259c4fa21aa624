#include "model/listinglabels.h"

#include "platform/dispatch.h"
#include "platform/filelabels.h"
#include "platform/pathcodec.h"

#include <QElapsedTimer>

#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace ListingLabels {

namespace {

// Calls found(index, label) for each labelled item, in order; stops once cancelled.
template <typename Found>
void readLabels(const QList<FileItem> &items, const QString &folder,
                const std::atomic<bool> *cancelled, Found &&found)
{
    int fd = -1;
    QByteArray nativeFolder;
    if (!folder.isEmpty()) {
        nativeFolder = PathCodec::encode(folder);
        if (!nativeFolder.endsWith('/'))
            nativeFolder.append('/');
        fd = ::open(nativeFolder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return; // gone since it was listed: a reload follows
    }
    for (qsizetype i = 0, n = items.size(); i < n; ++i) {
        // Checked for every item: a reload waits for nothing, but the sooner the reading
        // lets go of the old listing the sooner its memory is free.
        if (cancelled && cancelled->load(std::memory_order_relaxed))
            break;
        const FileItem &item = items.at(i);
        const int label = fd >= 0
                              ? FileLabels::labelNumberAt(fd, nativeFolder,
                                                          PathCodec::encode(item.name).constData())
                              : FileLabels::labelNumber(PathCodec::encode(item.path()));
        if (label)
            found(i, label);
        else if (i % 1024 == 0)
            found(i, 0); // a chance to hand over what was found so far
    }
    if (fd >= 0)
        ::close(fd);
}

} // namespace

void readInto(QList<FileItem> &items, const QString &folder)
{
    std::vector<std::pair<qsizetype, int>> found;
    readLabels(items, folder, nullptr, [&](qsizetype i, int label) {
        if (label)
            found.emplace_back(i, label);
    });
    // Written afterwards: a listing without labels, the usual case, is left untouched.
    for (const auto &[i, label] : found)
        items[i].labelNumber = label;
}

void readInBatches(QList<FileItem> items, const QString &folder, const std::atomic<bool> *cancelled,
                   const std::function<void(std::vector<Found>)> &deliver)
{
    constexpr qint64 deliverEveryMs = 100;
    std::vector<Found> batch;
    QElapsedTimer sinceDelivery;
    sinceDelivery.start();
    readLabels(items, folder, cancelled, [&](qsizetype i, int label) {
        if (label)
            batch.push_back({i, nameKey(items.at(i)), label});
        if (!batch.empty() && sinceDelivery.elapsed() >= deliverEveryMs) {
            deliver(std::exchange(batch, {}));
            sinceDelivery.restart();
        }
    });
    items = {}; // the last holder frees the listing here, not on the main thread
    if (!batch.empty() && !(cancelled && cancelled->load(std::memory_order_relaxed)))
        deliver(std::move(batch));
}

} // namespace ListingLabels
