/*
 * Locates a GTK bookmarks file, reads a bounded amount of it and turns its lines into URLs of
 * existing local paths. read() tries to open the candidates itself instead of asking fileURL(), so
 * it can go on to the second when the first exists but does not open. No state is kept between
 * calls.
 */
#include "app/finderfavorites.h"
#include "platform/pathcodec.h"

#include "model/l10n.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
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

QList<QUrl> read(QString *problem)
{
    for (const QString &path : candidates()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // Bounded whatever the size says (a FIFO or a growing file tells nothing).
        const QByteArray content = file.read(maxFileSize + 1);
        // The read asks for one byte past the limit: a file of exactly 1048576 bytes passes, while
        // a result of 1048577 proves there is more.
        if (content.size() > maxFileSize) {
            if (problem)
                *problem = L10n::tr(QStringLiteral("«%1» mide más de 1 MB y no se importó."),
                                    QStringLiteral(
                                        "“%1” is larger than 1 MB and was not imported."))
                               .arg(path);
            return {};
        }
        // The first file that opens decides, even if it yields no entry.
        return parse(content);
    }
    return {};
}

QList<QUrl> parse(const QByteArray &content)
{
    QList<QUrl> urls;
    QSet<QString> seen;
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
        // stat() gets the encoded bytes of the path and follows symbolic links, so a link with a
        // missing target is skipped.
        if (path.isEmpty() || ::stat(PathCodec::encode(path).constData(), &st) != 0)
            continue;
        // Cleaned before the comparison, so "/data/a/" and "/data//a" count as one entry, at the
        // place of the first.
        const QString clean = QDir::cleanPath(path);
        if (!seen.contains(clean)) {
            seen.insert(clean);
            urls << PathCodec::toUrl(clean);
        }
    }
    return urls;
}

} // namespace FinderFavorites
