#pragma once

#include "platform/result.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

// One mounted file system a sidebar lists.
struct MountedVolume {
    QString name; // the volume's name; empty when it has none
    QUrl url; // its local mount point
    bool isEjectable = false;
};

// The mounted volumes and their unmount/eject. The system source works on the main
// thread and emits changed() when a volume is mounted, unmounted or renamed.
class VolumeSource : public QObject
{
    Q_OBJECT
public:
    using Completion = std::function<void(Status)>;

    // The process's source: the system's unless a test installed another.
    static VolumeSource &shared();
    // Installs a source for the process (tests); takes ownership. nullptr restores the
    // system's.
    static void setShared(std::unique_ptr<VolumeSource> source);

    // In the system's order; the root file system first.
    virtual QList<MountedVolume> volumes() const = 0;
    // Unmounts and, where the device allows it, ejects. completion runs on the main thread.
    virtual void eject(const QUrl &mountPoint, Completion completion) = 0;

Q_SIGNALS:
    void changed();
    // A mount is about to be unmounted, asked by this program or another: whatever holds
    // its files open should let go now.
    void unmounting(const QUrl &mountPoint);
};
