// The command runner's part that meets the user: its questions before a run and the
// alerts after it.
#include "commands/commandasker.h"
#include "commands/commandrunner.h"
#include "commands/commandstore.h"

#include "model/l10n.h"
#include "platform/alert.h"
#include "platform/dispatch.h"
#include "platform/pathcodec.h"
#include "platform/processwaits.h"
#include "platform/result.h"

namespace CommandStore {

void run(const CustomCommand &command, const QUrl &directory, const QUrl &otherDirectory,
         const QStringList &files)
{
    CommandAsker prompts;
    run(command, directory, otherDirectory, files, prompts);
}

void run(const CustomCommand &command, const QUrl &directory, const QUrl &otherDirectory,
         const QStringList &files, CommandAsker &asker)
{
    // TX_FILES holds one path per line: a name with a line break would turn into two
    // paths there, so such a run is refused rather than handed a different selection.
    if (const std::optional<QString> bad = CommandRunner::pathWithLineBreak(files)) {
        AlertRequest alert;
        alert.message = L10n::tr(QStringLiteral("El comando «%1» no se ejecutó"),
                                 QStringLiteral("Command “%1” was not run"))
                            .arg(command.name);
        alert.informativeText =
            L10n::tr(QStringLiteral("El nombre «%1» contiene un salto de línea, y los comandos "
                                    "reciben las rutas una por línea. Cámbiale el nombre y "
                                    "vuelve a intentarlo."),
                     QStringLiteral("The name “%1” contains a line break, and commands receive "
                                    "the paths one per line. Rename it and try again."))
                .arg(PathCodec::displayName(*bad).replace(QLatin1Char('\n'), QStringLiteral("⏎")));
        Alerts::show(alert);
        return;
    }

    CommandRunner::Request request;
    request.name = command.name;
    request.script = command.script;
    request.directory = PathCodec::fromUrl(directory);
    request.otherDirectory = PathCodec::fromUrl(otherDirectory);
    request.files = files;
    if (command.script.contains(QLatin1String("TX_ASK"))) {
        request.ask = asker.ask(command.name, false);
        if (!request.ask)
            return;
    }
    if (command.script.contains(QLatin1String("TX_PROMPT"))) {
        request.prompt = asker.ask(command.name, true);
        if (!request.prompt)
            return;
    }
    // A wait of its own per run: commands may take minutes and must not hold the shared
    // pool's few threads. Nothing stops the script; as the application quits, the wait
    // is given up and the script runs on to its end.
    const int error = ProcessWaits::start([request](const CancelToken &quitting) {
        const CommandRunner::Outcome outcome = CommandRunner::execute(request, quitting.flag());
        if (quitting.isCancelled())
            return;
        if (const std::optional<AlertRequest> alert = CommandRunner::alertFor(request, outcome))
            Dispatch::onMain([alert = *alert] { Alerts::post(alert); });
    });
    if (error) {
        // No thread to wait on: the script was not started.
        CommandRunner::Outcome outcome;
        outcome.startError = errnoDescription(error);
        if (const std::optional<AlertRequest> alert = CommandRunner::alertFor(request, outcome))
            Alerts::post(*alert);
    }
}

} // namespace CommandStore
