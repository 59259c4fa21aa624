#pragma once

#include "platform/alert.h"
#include "platform/childprocess.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Starts one command script with "/bin/zsh -c" and collects what it did. Paths travel
// as the exact bytes of the names (PathCodec), in the environment and as the positional
// parameters "$@". The script gets no terminal (its own session and process group,
// standard input from /dev/null), a UTF-8 locale and the helper folder first on PATH.
namespace CommandRunner {

struct Request
{
    QString name;
    QString script;
    QString directory; // working folder and TX_DIR
    QString otherDirectory; // TX_OTHER_DIR
    QStringList files; // TX_FILES and "$@"
    std::optional<QString> ask;
    std::optional<QString> prompt;
    QStringList extraEnvironment; // "NAME=value" set last; tests put shims on PATH
};

// What a run left: how it ended and only the parts of its output a message can show.
struct Outcome
{
    QString startError; // set when the process could not start
    ChildProcess::End end;
    std::optional<QString> shownOutput; // a "TX_NOTIFY" script's output, as the alert shows it
    QString errorTail; // the end of standard error, as a failure shows it
};

// Called on the running thread once the script has started; the process may be stopped
// from any thread.
using Started = std::function<void(const std::shared_ptr<ChildProcess> &)>;

// The first selected path holding a line break, which TX_FILES cannot carry.
std::optional<QString> pathWithLineBreak(const QStringList &files);

// The environment of a run, "NAME=value" as bytes; any thread.
QList<QByteArray> environment(const Request &request);

// Runs to the end of the process itself (not of a background child that keeps its output
// open) and returns; blocking, so call it on a worker thread.
Outcome execute(const Request &request, const Started &started = {});

// The alert a finished run shows, if any: the output of a "TX_NOTIFY" script, or the
// failure with the tail of the standard error.
// A stopped run shows none.
std::optional<AlertRequest> alertFor(const Request &request, const Outcome &outcome);

// The short message of a run that shows no alert: finished, or stopped; empty otherwise.
QString passingMessage(const Request &request, const Outcome &outcome);

// The folder with pbcopy, pbpaste, open and tx-unique, written when missing or stale.
QString helperFolder();

} // namespace CommandRunner
