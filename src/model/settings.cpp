/*
 * Reads and writes the preferences through UserDefaults, answering with a default when a stored
 * value is absent or unusable. The setters store first and post second, so an observer that reads
 * the setting back during the notification gets the new value. The two start folders share one
 * reader and one writer, which convert between URLs, paths and PathCodec's stored text.
 */
#include "model/settings.h"

#include "platform/notificationcenter.h"
#include "platform/pathcodec.h"
#include "platform/userdefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>

std::optional<VisorHotKey> visorHotKeyFromRaw(qint64 raw)
{
    // The range is tested before the cast, as a cast alone would accept numbers with no case: 3
    // gives f13, while 4 and -1 give nothing.
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return static_cast<VisorHotKey>(raw);
}

namespace ViewSettings {

bool showHiddenFiles()
{
    return UserDefaults::standard().boolValue(QLatin1String(showHiddenFilesKey)).value_or(false);
}

void setShowHiddenFiles(bool show)
{
    UserDefaults::standard().setValue(QLatin1String(showHiddenFilesKey), show);
    NotificationCenter::shared().post(QLatin1String(showHiddenChanged));
}

} // namespace ViewSettings

namespace AppSettings {

namespace {
// A start folder must be a folder (through links): a plain file there is as unusable
// as a missing folder.
bool isFolder(const QString &path)
{
    struct stat st;
    // A dangling link makes stat fail; st is looked at only after success, since it is not filled
    // in otherwise.
    return ::stat(PathCodec::encode(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QUrl startURL(const char *key, const QUrl &fallback)
{
    const auto stored = UserDefaults::standard().stringValue(QLatin1String(key));
    if (!stored || stored->isEmpty())
        return fallback;
    const QString path = PathCodec::fromStoredText(*stored);
    // Tested at each reading, and the stored text is left alone: a folder that is missing now
    // gives the fallback, and is used again once it is back.
    if (!path.isEmpty() && isFolder(path))
        return PathCodec::toUrl(path);
    return fallback;
}

void store(const char *key, const QUrl &url)
{
    // The settings file is text: a path holding raw bytes is kept as its URI.
    UserDefaults::standard().setValue(QLatin1String(key),
                                      PathCodec::toStoredText(PathCodec::fromUrl(url)));
    NotificationCenter::shared().post(QLatin1String(changed));
}
} // namespace

QUrl leftStartURL()
{
    return startURL(leftStartPathKey, PathCodec::toUrl(QDir::homePath()));
}

void setLeftStartURL(const QUrl &url)
{
    store(leftStartPathKey, url);
}

QUrl rightStartURL()
{
    QUrl fallback = PathCodec::toUrl(QDir::homePath());
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!downloads.isEmpty() && QFileInfo(downloads).isDir())
        fallback = PathCodec::toUrl(downloads);
    return startURL(rightStartPathKey, fallback);
}

void setRightStartURL(const QUrl &url)
{
    store(rightStartPathKey, url);
}

VisorHotKey visorHotKey()
{
    const qint64 raw =
        UserDefaults::standard().integerValue(QLatin1String(visorHotKeyKey)).value_or(0);
    // Two defaults are at work: an absent value reads as 0, and a stored number without a case,
    // such as 7, ends as optionSpace here.
    return visorHotKeyFromRaw(raw).value_or(VisorHotKey::optionSpace);
}

void setVisorHotKey(VisorHotKey key)
{
    UserDefaults::standard().setValue(QLatin1String(visorHotKeyKey), static_cast<qint64>(key));
    NotificationCenter::shared().post(QLatin1String(changed));
}

} // namespace AppSettings
