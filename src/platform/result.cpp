#include "platform/result.h"

#include <cstring>

QString errnoDescription(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString itemError(const QString &name, const QString &description)
{
    return QStringLiteral("«%1»: %2").arg(name, description);
}
