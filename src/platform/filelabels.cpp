#include "platform/filelabels.h"

#include "platform/pathcodec.h"

#include <QStringList>

#include <cerrno>
#include <sys/xattr.h>

namespace FileLabels {

namespace {
const char *const colourNames[] = {"Gray", "Green", "Purple", "Blue", "Yellow", "Red", "Orange"};

QStringList readTags(const char *path)
{
    char buffer[4096];
    const ssize_t n = lgetxattr(path, attributeName, buffer, sizeof buffer);
    if (n <= 0)
        return {};
    return QString::fromUtf8(buffer, n).split(QLatin1Char(','), Qt::SkipEmptyParts);
}
} // namespace

QString colourName(int number)
{
    if (number < 1 || number > 7)
        return {};
    return QString::fromLatin1(colourNames[number - 1]);
}

int numberForName(const QString &name)
{
    const QString trimmed = name.trimmed();
    for (int i = 0; i < 7; ++i) {
        if (trimmed.compare(QLatin1String(colourNames[i]), Qt::CaseInsensitive) == 0)
            return i + 1;
    }
    return 0;
}

int labelNumber(const QString &path)
{
    return labelNumber(PathCodec::encode(path));
}

int labelNumber(const QByteArray &nativePath)
{
    return labelNumber(nativePath.constData());
}

int labelNumber(const char *nativePath)
{
    for (const QString &tag : readTags(nativePath)) {
        if (const int n = numberForName(tag))
            return n;
    }
    return 0;
}

Status setLabelNumber(const QString &path, int number)
{
    const QByteArray native = PathCodec::encode(path);
    QStringList tags;
    for (const QString &tag : readTags(native.constData())) {
        if (numberForName(tag) == 0)
            tags << tag.trimmed();
    }
    if (number >= 1 && number <= 7)
        tags << colourName(number);
    int rc;
    if (tags.isEmpty()) {
        rc = lremovexattr(native.constData(), attributeName);
        if (rc != 0 && errno == ENODATA)
            rc = 0;
    } else {
        const QByteArray value = tags.join(QLatin1Char(',')).toUtf8();
        rc = lsetxattr(native.constData(), attributeName, value.constData(), value.size(), 0);
    }
    if (rc != 0)
        return Status::failure(errnoDescription(errno));
    return {};
}

} // namespace FileLabels
