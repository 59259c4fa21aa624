#pragma once

#include "platform/volumesource.h"

// A scripted volume list: tests set the volumes, say when they changed and choose what an
// eject answers; every eject is recorded.
class FakeVolumeSource : public VolumeSource
{
public:
    QList<MountedVolume> list;
    QList<QUrl> ejected;
    Status ejectAnswer;

    QList<MountedVolume> volumes() const override { return list; }
    void eject(const QUrl &mountPoint, Completion completion) override
    {
        ejected << mountPoint;
        if (completion)
            completion(ejectAnswer);
    }
    void setVolumes(const QList<MountedVolume> &volumes)
    {
        list = volumes;
        Q_EMIT changed();
    }
};

// Installs a fake for the process and answers it.
inline FakeVolumeSource *installFakeVolumes()
{
    auto fake = std::make_unique<FakeVolumeSource>();
    FakeVolumeSource *raw = fake.get();
    VolumeSource::setShared(std::move(fake));
    return raw;
}
