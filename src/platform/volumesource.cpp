#include "platform/volumesource.h"

#include "platform/linux/giovolumesource.h"

namespace {
std::unique_ptr<VolumeSource> &installed()
{
    static std::unique_ptr<VolumeSource> source;
    return source;
}
} // namespace

VolumeSource &VolumeSource::shared()
{
    if (!installed())
        installed() = std::make_unique<GioVolumeSource>();
    return *installed();
}

void VolumeSource::setShared(std::unique_ptr<VolumeSource> source)
{
    installed() = std::move(source);
}
