#pragma once

#include "platform/volumesource.h"

// Volumes from GIO's volume monitor; signals arrive through the GLib main context that
// Qt's event loop runs. Main thread.
class GioVolumeSource : public VolumeSource
{
    Q_OBJECT
public:
    GioVolumeSource();
    ~GioVolumeSource() override;

    QList<MountedVolume> volumes() const override;
    void eject(const QUrl &mountPoint, Completion completion) override;

private:
    void *m_monitor = nullptr; // GVolumeMonitor, kept out of this header
};
