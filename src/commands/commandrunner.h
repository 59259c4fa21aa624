#pragma once

#include "platform/alert.h"
#include "platform/childprocess.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <optional>

// Starts one command script with "/bin/zsh -c" and collects what it did. Paths travel
// as the exact bytes of the names (PathCodec), in the environment and as the positional
// parameters "$@". The script gets no terminal (its own session and process group,
// standard input from /dev/null), a UTF-8 locale and the helper folder first on PATH.
namespace CommandRunner {

struct Request {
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
struct Outcome {
    QString startError; // set when the process could not start
    ChildProcess::End end;
    std::optional<QString> shownOutput; // a "TX_NOTIFY" script's output, as the alert shows it
    QString errorTail; // the end of standard error, as a failure shows it
};

// The first selected path holding a line break, which TX_FILES cannot carry.
std::optional<QString> pathWithLineBreak(const QStringList &files);

// The environment of a run, "NAME=value" as bytes; any thread.
QList<QByteArray> environment(const Request &request);

// Runs to the end of the process itself (not of a background child that keeps its output
// open) and returns; blocking, so call it on a worker thread. When abandon turns true the
// wait ends early and the script runs on untouched (end.abandoned).
Outcome execute(const Request &request, const std::atomic<bool> *abandon = nullptr);

// The alert a finished run shows, if any: the output of a "TX_NOTIFY" script, or the
// failure with the tail of the standard error. Any other run that exits with 0, and a
// run whose wait was abandoned, shows nothing.
std::optional<AlertRequest> alertFor(const Request &request, const Outcome &outcome);

// The folder with pbcopy, pbpaste, open and tx-unique, written when missing or stale.
QString helperFolder();

} // namespace CommandRunner
