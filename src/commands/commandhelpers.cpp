// The small commands the seed scripts call by name: the clipboard and opening files as
// the scripts expect them, and the next free name for an output.
#include "commands/commandrunner.h"

#include "platform/pathcodec.h"

#include <QDir>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// One helper: the file name scripts call it by and the whole shell script written under that name.
struct Helper {
    const char *name;
    const char *text;
};

// Text compared byte for byte with the file on disk, so any edit here reaches existing folders at
// the next run. In tx-unique a taken "a/b.txt" gives "a/b 2.txt", then "a/b 3.txt"; "x.tar.gz"
// splits at the last dot into "x.tar 2.gz", and ".profile" has no extension because its only dot
// comes first.
const Helper helpers[] = {
    {"pbcopy", R"SH(#!/bin/sh
# Copies standard input to the desktop clipboard. The clipboard tools stay behind to
# serve the clipboard, so they get no output stream of ours to hold open.
if [ -n "$WAYLAND_DISPLAY" ] && command -v wl-copy >/dev/null 2>&1; then
    exec wl-copy >/dev/null 2>&1
elif [ -n "$DISPLAY" ] && command -v xclip >/dev/null 2>&1; then
    exec xclip -selection clipboard -in >/dev/null 2>&1
fi
echo "pbcopy: no hay portapapeles (xclip o wl-copy con una pantalla) / no clipboard (xclip or wl-copy with a display)" >&2
exit 1
)SH"},
    {"pbpaste", R"SH(#!/bin/sh
# Writes the desktop clipboard's text to standard output.
if [ -n "$WAYLAND_DISPLAY" ] && command -v wl-paste >/dev/null 2>&1; then
    exec wl-paste --no-newline
elif [ -n "$DISPLAY" ] && command -v xclip >/dev/null 2>&1; then
    exec xclip -selection clipboard -out
fi
echo "pbpaste: no hay portapapeles (xclip o wl-paste con una pantalla) / no clipboard (xclip or wl-paste with a display)" >&2
exit 1
)SH"},
    {"open", R"SH(#!/bin/sh
# Opens each file with the desktop's default application; "-e" (a text editor) and "-t"
# are accepted and open text files the same way.
status=0
for a in "$@"; do
    case $a in
    -e|-t) ;;
    *) xdg-open "$a" || status=1 ;;
    esac
done
exit $status
)SH"},
    {"tx-unique", R"SH(#!/bin/sh
# Prints the path when nothing is there, else the next free "name N.ext" beside it.
p=$1
if [ ! -e "$p" ] && [ ! -L "$p" ]; then
    printf '%s\n' "$p"
    exit 0
fi
case $p in
*/*) d=${p%/*}/ ;;
*) d= ;;
esac
b=${p##*/}
case $b in
?*.*) s=${b%.*}; x=.${b##*.} ;;
*) s=$b; x= ;;
esac
n=2
while [ -e "$d$s $n$x" ] || [ -L "$d$s $n$x" ]; do
    n=$((n + 1))
done
printf '%s\n' "$d$s $n$x"
)SH"},
};

} // namespace

namespace CommandRunner {

// Called for each environment that is built, so the folder is checked before each run. The path
// comes back even when a helper could not be written.
QString helperFolder()
{
    // Runs may be prepared on several worker threads; the lock lets one of them at a time check
    // and write the files.
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                           + QStringLiteral("/talvorandix/command-helpers");
    QDir().mkpath(folder);
    for (const Helper &h : helpers) {
        const QString path = folder + QLatin1Char('/') + QString::fromLatin1(h.name);
        QFile existing(path);
        // A helper is left alone only if its bytes match and its owner may execute it; a lost
        // execute bit alone is enough to have it written again.
        if (existing.open(QIODevice::ReadOnly) && existing.readAll() == QByteArray(h.text)
            && (existing.permissions() & QFileDevice::ExeOwner))
            continue;
        existing.close();
        // QSaveFile writes to a temporary file and puts it in place on commit, so a script calling
        // the helper meanwhile finds the old text or the new one, never half of it.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            continue;
        file.write(h.text);
        // Set before the commit, so the file is already executable when it appears under its final
        // name.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                            | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                            | QFileDevice::ReadOther | QFileDevice::ExeOther);
        file.commit();
    }
    return folder;
}

} // namespace CommandRunner
