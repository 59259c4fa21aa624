#include "platform/platformtext.h"

#include <atomic>

namespace PlatformText {

namespace {
std::atomic<bool (*)()> decider{nullptr};
}

void setSpanishDecider(bool (*isSpanish)())
{
    decider.store(isSpanish);
}

QString tr(const QString &spanish, const QString &english)
{
    bool (*isSpanish)() = decider.load();
    return isSpanish && isSpanish() ? spanish : english;
}

} // namespace PlatformText
