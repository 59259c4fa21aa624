#pragma once

#include <QList>
#include <QUrl>

class QWidget;

// The sidebar's AirDrop entry on Linux: sends files to a paired device with KDE Connect
// when its command-line client is installed; otherwise tells the user that no sharing
// service is available. Never blocks the window. Main thread.
namespace AirDropSharing {

// Sends the files (or, with none, opens KDE Connect's own window when installed).
void share(const QList<QUrl> &urls, QWidget *parent);

} // namespace AirDropSharing
