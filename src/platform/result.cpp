#include "platform/result.h"

#include "platform/pathcodec.h"

#include <cstring>

QString errnoDescription(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString itemError(const QString &name, const QString &description)
{
    // The name as a person reads it: raw bytes of a file name show as U+FFFD.
    return QStringLiteral("«%1»: %2").arg(PathCodec::displayName(name), description);
}
