#include "app/finderfavorites.h"
#include "platform/pathcodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>

namespace FinderFavorites {

namespace {
QStringList candidates()
{
    return {QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                + QStringLiteral("/gtk-3.0/bookmarks"),
            QDir::homePath() + QStringLiteral("/.gtk-bookmarks")};
}
} // namespace

std::optional<QUrl> fileURL()
{
    for (const QString &path : candidates()) {
        if (QFileInfo::exists(path))
            return PathCodec::toUrl(path);
    }
    return std::nullopt;
}

QList<QUrl> read()
{
    for (const QString &path : candidates()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            return parse(file.readAll());
    }
    return {};
}

QList<QUrl> parse(const QByteArray &content)
{
    QList<QUrl> urls;
    for (const QByteArray &rawLine : content.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.isEmpty())
            continue;
        // "URI label": the URI is percent-encoded, so it holds no blank.
        const int blank = line.indexOf(' ');
        const QByteArray uri = blank < 0 ? line : line.left(blank);
        const QUrl url = QUrl::fromEncoded(uri, QUrl::StrictMode);
        // Network places (sftp://, smb://) and remote hosts are passed over.
        if (!url.isValid() || !url.isLocalFile() || !url.host().isEmpty())
            continue;
        const QString path = PathCodec::fromUrl(url);
        struct stat st;
        if (path.isEmpty() || ::stat(PathCodec::encode(path).constData(), &st) != 0)
            continue;
        urls << PathCodec::toUrl(QDir::cleanPath(path));
    }
    return urls;
}

} // namespace FinderFavorites
