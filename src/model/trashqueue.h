#pragma once

#include <QList>
#include <QUrl>

#include <functional>

// Moves to the Trash in the background, in the order asked, on one serial queue.
namespace TrashQueue {

// Moves the items to the Trash one after another on the serial queue
// "talvorandix.fileops" and returns at once. Items that cannot be moved stay put and
// are listed in one warning alert; then completion runs on the main thread, always.
void moveToTrash(const QList<QUrl> &urls, std::function<void()> completion);

inline constexpr const char *queueLabel = "talvorandix.fileops";

} // namespace TrashQueue
