/*
 * Runs the KDE Connect command-line client in child processes and reacts to their signals, so
 * control returns to the event loop while they work. A share with files first lists the reachable
 * devices, picks one from that output, then starts a separate send for each file. The program path
 * found at the start is carried through both stages. The process objects have no parent and delete
 * themselves from their own signal handlers, so they do not depend on the window that asked.
 */
#include "app/airdropsharing.h"

#include "model/fileoperations.h"
#include "model/l10n.h"
#include "platform/alert.h"
#include "platform/pathcodec.h"

#include <QInputDialog>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>

namespace AirDropSharing {

namespace {

// Searches PATH anew on each share, so a client installed while the program runs is found; empty
// when there is none.
QString client()
{
    return QStandardPaths::findExecutable(QStringLiteral("kdeconnect-cli"));
}

void noService()
{
    Alerts::warning(L10n::tr(QStringLiteral("No hay ningún servicio para compartir"),
                             QStringLiteral("No sharing service is available")),
                    L10n::tr(QStringLiteral("Instala KDE Connect para enviar archivos a tus "
                                            "dispositivos."),
                             QStringLiteral("Install KDE Connect to send files to your devices.")));
}

// Starts one process per item without waiting for the previous one, so the sends overlap and each
// failure is reported under its own file name.
void send(const QString &program, const QString &device, const QList<QUrl> &urls)
{
    for (const QUrl &url : urls) {
        auto *process = new QProcess;
        QObject::connect(process, &QProcess::finished, process,
                         [process, url](int code, QProcess::ExitStatus status) {
                             // Deletion is deferred to the event loop, so the error output can
                             // still be read below.
                             process->deleteLater();
                             if (status == QProcess::NormalExit && code == 0)
                                 return;
                             Alerts::postWarning(
                                 L10n::tr(QStringLiteral("No se pudo enviar «%1»"),
                                          QStringLiteral("Could not send “%1”"))
                                     .arg(PathCodec::displayName(
                                         FileOperations::lastPathComponent(url))),
                                 QString::fromUtf8(process->readAllStandardError()).trimmed());
                         });
        // The item as its URI: plain ASCII, so QProcess passes its raw bytes unchanged.
        const QString path = PathCodec::fromUrl(url);
        // An item without a path goes out as its URL text.
        const QString item = path.isEmpty() ? url.toString()
                                            : QString::fromLatin1(PathCodec::toUriBytes(path));
        process->start(program,
                       {QStringLiteral("--device"), device, QStringLiteral("--share"), item});
    }
}

} // namespace

void share(const QList<QUrl> &urls, QWidget *parent)
{
    const QString program = client();
    if (program.isEmpty()) {
        noService();
        return;
    }
    if (urls.isEmpty()) {
        const QString app = QStandardPaths::findExecutable(QStringLiteral("kdeconnect-app"));
        if (app.isEmpty() || !QProcess::startDetached(app, {})) {
            Alerts::warning(L10n::tr(QStringLiteral("Selecciona primero los archivos que quieres "
                                                    "enviar."),
                                     QStringLiteral("Select the files to send first.")));
        }
        return;
    }
    auto *list = new QProcess;
    // The window may be closed while the list is being fetched; the guard is then null and the
    // chooser opens without a parent.
    QPointer<QWidget> guard(parent);
    QObject::connect(list, &QProcess::finished, list, [list, program, urls, guard] {
        list->deleteLater();
        QStringList ids;
        QStringList names;
        for (const QString &line :
             QString::fromUtf8(list->readAllStandardOutput()).split(QLatin1Char('\n'))) {
            const QString trimmed = line.trimmed();
            if (trimmed.isEmpty())
                continue;
            // "ab12 My Phone" has its first blank at 4, giving the id "ab12" and the name "My
            // Phone". Without a blank the index is -1, left(-1) returns the whole line, and it
            // serves as both id and name. The two lists stay parallel, so one index fits both.
            const int blank = trimmed.indexOf(QLatin1Char(' '));
            ids << trimmed.left(blank);
            names << (blank < 0 ? trimmed : trimmed.mid(blank + 1));
        }
        // The exit code is not consulted: a client that fails without printing anything also ends
        // here.
        if (ids.isEmpty()) {
            Alerts::postWarning(L10n::tr(QStringLiteral("No hay ningún dispositivo disponible"),
                                         QStringLiteral("No device is reachable")),
                                L10n::tr(QStringLiteral("Empareja un dispositivo en KDE Connect y "
                                                        "comprueba que esté conectado."),
                                         QStringLiteral(
                                             "Pair a device in KDE Connect and check that "
                                             "it is connected.")));
            return;
        }
        // A single device is used without asking.
        int chosen = 0;
        if (ids.size() > 1) {
            bool ok = false;
            const QString name = QInputDialog::getItem(
                guard, L10n::tr(QStringLiteral("Enviar a"), QStringLiteral("Send To")),
                L10n::tr(QStringLiteral("Dispositivo:"), QStringLiteral("Device:")), names, 0,
                false, &ok);
            if (!ok)
                return;
            chosen = int(names.indexOf(name));
        }
        send(program, ids[chosen], urls);
    });
    // A process that fails to start never emits finished, so it is released here. A crash emits
    // finished too, and the handler above releases it.
    QObject::connect(list, &QProcess::errorOccurred, list, [list](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            list->deleteLater();
            noService();
        }
    });
    list->start(program, {QStringLiteral("--list-available"), QStringLiteral("--id-name-only")});
}

} // namespace AirDropSharing
