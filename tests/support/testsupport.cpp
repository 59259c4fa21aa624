#include "support/testsupport.h"

#include "platform/pathcodec.h"
#include "platform/userdefaults.h"

#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ftw.h>
#include <utility>

namespace TestSupport {

namespace {
TemporaryFolder *&tempRoot()
{
    static TemporaryFolder *dir = nullptr;
    return dir;
}

// The programs the code (or GIO, Qt and xdg-open on its behalf) starts by name to show
// something to the user.
const char *const standIns[] = {"xdg-open", "x-www-browser", "www-browser", "sensible-browser",
                                "gnome-open", "kde-open", "kde-open5", "exo-open", "kdeconnect-cli",
                                "kdeconnect-app", "x-terminal-emulator", "xdg-terminal-exec",
                                // The terminals GIO looks for to run an application that wants one.
                                "gnome-terminal", "mate-terminal", "xfce4-terminal", "tilix",
                                "konsole", "kgx", "nxterm", "color-xterm", "rxvt", "dtterm",
                                "xterm", "lxterm", "uxterm"};

// URI schemes given a handler besides the file types.
const char *const schemes[] = {"http", "https", "ftp", "mailto", "sftp", "smb", "ssh"};

// The system's folders of a search-path variable, as they were before any test process
// changed it (a test's child isolates itself again from what the test made).
QStringList systemFolders(const char *variable, const char *fallback)
{
    const QByteArray remembered = QByteArray("TX_SYSTEM_") + variable;
    if (!qEnvironmentVariableIsSet(remembered.constData())) {
        const QByteArray value = qgetenv(variable);
        qputenv(remembered.constData(), value.isEmpty() ? QByteArray(fallback) : value);
    }
    return QString::fromLocal8Bit(qgetenv(remembered.constData()))
        .split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

// Each folder of folders seen again under base (base/0, base/1...) through links to
// each of its entries but those that keep() turns down. Gives the new folders.
template <typename Keep>
QStringList mirror(const QStringList &folders, const QString &base, Keep keep)
{
    QStringList made;
    for (const QString &folder : folders) {
        const QDir dir(folder);
        if (!dir.exists())
            continue;
        const QString copy = base + QLatin1Char('/') + QString::number(made.size());
        QDir().mkpath(copy);
        const QStringList entries = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot
                                                  | QDir::Hidden | QDir::System);
        for (const QString &name : entries)
            if (keep(name))
                QFile::link(dir.filePath(name), copy + QLatin1Char('/') + name);
        made << copy;
    }
    return made;
}

// Every type the system's MIME database knows, and the URI schemes above.
QByteArrayList everyType(const QStringList &dataFolders)
{
    QByteArrayList types;
    for (const QString &folder : dataFolders) {
        QFile list(folder + QStringLiteral("/mime/types"));
        if (list.open(QIODevice::ReadOnly))
            types += list.readAll().split('\n');
    }
    for (const char *scheme : schemes)
        types << QByteArray("x-scheme-handler/") + scheme;
    types.removeAll(QByteArray());
    std::sort(types.begin(), types.end());
    types.erase(std::unique(types.begin(), types.end()), types.end());
    return types;
}

struct Desktop {
    QByteArray dataDirs; // XDG_DATA_DIRS
    QByteArray configDirs; // XDG_CONFIG_DIRS
    QByteArray path; // PATH
};

// The desktop a test process sees, made under base: the system's data and configuration
// without their applications and associations, the stand-in as the one application for
// every type, the stand-ins first on PATH.
Desktop isolateDesktop(const QString &base)
{
    const QString launches = base + QStringLiteral("/launches");
    const QString bin = base + QStringLiteral("/bin");
    QDir().mkpath(launches);
    QDir().mkpath(bin);
    const QString recorder = bin + QStringLiteral("/launch-recorder");
    QByteArray script = R"(#!/bin/sh
# Stands in for a program of the desktop in a test: writes down how it was started, and
# nothing else. One file per start, complete when it gets its name: the name it was
# started by, its folder and its arguments, each ended by a NUL byte.
dir='@LAUNCHES@'
new=$(mktemp "$dir/.new.XXXXXX") || exit 1
printf '%s\0' "${0##*/}" "$PWD" "$@" > "$new" && mv "$new" "$dir/$(date +%s%N).$$"
)";
    writeFile(recorder, script.replace("@LAUNCHES@", launches.toUtf8()));
    QFile::setPermissions(recorder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    for (const char *name : standIns)
        QFile::link(recorder, bin + QLatin1Char('/') + QLatin1String(name));
    QFile::link(recorder, bin + QStringLiteral("/default-application"));

    const QStringList systemData = systemFolders("XDG_DATA_DIRS", "/usr/local/share/:/usr/share/");
    const QStringList systemConfig = systemFolders("XDG_CONFIG_DIRS", "/etc/xdg");
    // The data keeps everything else: the MIME database, icon themes, GSettings schemas,
    // GIO's and gvfs's modules, sounds. Not the fonts: the font configuration reads them
    // at their own paths anyway, and seen again at this run's new paths they miss its
    // cache, so that every process would read every font file afresh (seconds each under
    // the sanitizers, at the latest as the application object goes) and leave a new cache
    // of them in the system's folder.
    const QStringList data = mirror(systemData, base + QStringLiteral("/system-data"),
                                    [](const QString &name) {
                                        return name != "applications" && name != "fonts";
                                    });
    const QStringList config = mirror(systemConfig, base + QStringLiteral("/system-config"),
                                      [](const QString &name) {
                                          return !name.endsWith(QLatin1String("mimeapps.list"));
                                      });

    const QString applications = base + QStringLiteral("/desktop/applications");
    const QByteArray types = everyType(systemData).join(';') + ';';
    writeFile(applications + QStringLiteral("/default-application.desktop"),
              "[Desktop Entry]\nType=Application\nName=Default Application\nNoDisplay=true\n"
              "Exec=\""
                  + bin.toUtf8() + "/default-application\" %U\nMimeType=" + types + '\n');
    // GIO finds applications by type through this index.
    QByteArray index = "[MIME Cache]\n";
    for (const QByteArray &type : types.split(';'))
        if (!type.isEmpty())
            index += type + "=default-application.desktop;\n";
    writeFile(applications + QStringLiteral("/mimeinfo.cache"), index);

    Desktop desktop;
    desktop.dataDirs = QFile::encodeName(
        (QStringList{base + QStringLiteral("/desktop")} + data).join(':'));
    // Never empty: an empty variable means the system's folders.
    desktop.configDirs = QFile::encodeName(
        config.isEmpty() ? base + QStringLiteral("/system-config") : config.join(':'));
    desktop.path = QFile::encodeName(bin) + ':' + qgetenv("PATH");
    return desktop;
}

Desktop &desktop()
{
    static Desktop made;
    return made;
}
} // namespace

void isolateEnvironment()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!tempRoot()) {
        tempRoot() = new TemporaryFolder(QDir::tempPath() + QStringLiteral("/tx-test-XXXXXX"));
        std::atexit([] { delete tempRoot(); });
        desktop() = isolateDesktop(tempRoot()->path());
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
    qputenv("XDG_DATA_DIRS", desktop().dataDirs);
    qputenv("XDG_CONFIG_DIRS", desktop().configDirs);
    qputenv("PATH", desktop().path);
    // Read before xdg-open by Qt and by xdg-open itself.
    qunsetenv("BROWSER");
    qunsetenv("DEFAULT_BROWSER");
    qputenv("LANGUAGE", "en");
    UserDefaults::setStandardPath(home + QStringLiteral("/.config/talvorandix/defaults.json"));
}

QList<Launch> takeLaunches()
{
    QList<Launch> launches;
    if (!tempRoot())
        return launches;
    QDir dir(tempRoot()->path() + QStringLiteral("/launches"));
    for (const QString &name : dir.entryList(QDir::Files, QDir::Name)) {
        QByteArrayList fields = readFile(dir.filePath(name)).split('\0');
        dir.remove(name);
        fields.removeLast(); // after the last NUL
        if (fields.size() < 2)
            continue;
        Launch launch;
        launch.program = PathCodec::decode(fields.takeFirst());
        launch.folder = PathCodec::decode(fields.takeFirst());
        for (const QByteArray &argument : std::as_const(fields))
            launch.arguments << PathCodec::decode(argument);
        launches << launch;
    }
    return launches;
}

int finish(int qExecResult)
{
    const QList<Launch> launches = takeLaunches();
    if (launches.isEmpty())
        return qExecResult;
    std::fprintf(stderr,
                 "FAIL!  : the test started %d program(s) of the desktop without checking "
                 "them (TestSupport::takeLaunches):\n",
                 int(launches.size()));
    for (const Launch &launch : launches)
        std::fprintf(stderr, "   %s %s (in %s)\n", qPrintable(launch.program),
                     qPrintable(launch.arguments.join(QLatin1Char(' '))),
                     qPrintable(launch.folder));
    return qExecResult ? qExecResult : 1;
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

void mountLocalTestShare()
{
    QProcess gio;
    gio.start(QStringLiteral("gio"), {QStringLiteral("mount"), QStringLiteral("localtest:///")});
    gio.waitForFinished(30000);
    gio.start(QStringLiteral("gio"), {QStringLiteral("info"), QStringLiteral("localtest:///")});
    gio.waitForFinished(30000);
    for (const QByteArray &line : gio.readAllStandardOutput().split('\n')) {
        const qsizetype fuse = line.indexOf("/gvfs/");
        if (line.startsWith("local path: ") && fuse > 0)
            qputenv("XDG_RUNTIME_DIR", line.mid(12, fuse - 12));
    }
}

} // namespace TestSupport
