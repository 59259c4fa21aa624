#include "support/testsupport.h"

#include "platform/pathcodec.h"
#include "platform/userdefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <ftw.h>

namespace TestSupport {

namespace {
TemporaryFolder *&tempRoot()
{
    static TemporaryFolder *dir = nullptr;
    return dir;
}
} // namespace

void isolateEnvironment()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!tempRoot()) {
        tempRoot() = new TemporaryFolder(QDir::tempPath() + QStringLiteral("/tx-test-XXXXXX"));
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

bool removeTree(const QString &path)
{
    const QByteArray bytes = PathCodec::encode(path);
    // Children first, links as themselves.
    return ::nftw(
               bytes.constData(),
               [](const char *entry, const struct stat *, int, struct FTW *) {
                   return std::remove(entry) == 0 ? 0 : -1;
               },
               16, FTW_DEPTH | FTW_PHYS)
           == 0;
}

TemporaryFolder::TemporaryFolder()
{
    m_dir.setAutoRemove(false);
}

TemporaryFolder::TemporaryFolder(const QString &templatePath) : m_dir(templatePath)
{
    m_dir.setAutoRemove(false);
}

TemporaryFolder::~TemporaryFolder()
{
    if (m_dir.isValid())
        removeTree(m_dir.path());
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
