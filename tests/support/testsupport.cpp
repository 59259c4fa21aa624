#include "support/testsupport.h"

#include "platform/userdefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace TestSupport {

namespace {
QTemporaryDir *&tempRoot()
{
    static QTemporaryDir *dir = nullptr;
    return dir;
}
} // namespace

void isolateEnvironment()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!tempRoot()) {
        tempRoot() = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/tx-test-XXXXXX"));
        std::atexit([] { delete tempRoot(); });
    }
    const QString base = tempRoot()->path();
    const QString home = base + QStringLiteral("/home");
    for (const char *sub : {"", "/.config", "/.local/share", "/.cache", "/Downloads"})
        QDir().mkpath(home + QLatin1String(sub));
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/.config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home + QStringLiteral("/.local/share")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home + QStringLiteral("/.cache")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(base));
    qputenv("LANGUAGE", "en");
    UserDefaults::setStandardPath(home + QStringLiteral("/.config/talvorandix/defaults.json"));
}

bool useXvfbDisplay()
{
    const QByteArray display = qgetenv("TX_XVFB_DISPLAY");
    if (display.isEmpty())
        return false;
    qputenv("DISPLAY", display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    qunsetenv("WAYLAND_DISPLAY");
    return true;
}

QString root()
{
    return tempRoot() ? tempRoot()->path() : QString();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool makeTree(const QString &base, const QStringList &relativePaths)
{
    for (const QString &rel : relativePaths) {
        const QString full = base + QLatin1Char('/') + rel;
        if (rel.endsWith(QLatin1Char('/'))) {
            if (!QDir().mkpath(full))
                return false;
        } else if (!writeFile(full, rel.toUtf8())) {
            return false;
        }
    }
    return true;
}

} // namespace TestSupport
