/*
 * Holds one source in a function-local static, built lazily by shared(); replacing it through
 * setShared() destroys the old one, ending references handed out before.
 */
#include "platform/volumesource.h"

#include "platform/linux/giovolumesource.h"

namespace {
std::unique_ptr<VolumeSource> &installedSource()
{
    static std::unique_ptr<VolumeSource> source;
    return source;
}
} // namespace

VolumeSource &VolumeSource::shared()
{
    if (!installedSource())
        installedSource() = std::make_unique<GioVolumeSource>();
    return *installedSource();
}

void VolumeSource::setShared(std::unique_ptr<VolumeSource> source)
{
    installedSource() = std::move(source);
}
