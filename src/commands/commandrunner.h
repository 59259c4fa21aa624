#pragma once

#include "platform/alert.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Starts one command script with "/bin/zsh -c" and collects what it did. Paths travel
// as the exact bytes of the names (PathCodec), in the environment and as the positional
// parameters "$@". The script gets no terminal (its own session, standard input from
// /dev/null), a UTF-8 locale and the helper folder first on PATH.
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

struct Outcome
{
    QString startError; // set when the process could not start
    int status = 0; // exit status, or the signal number for a killed process
    QByteArray standardOutput;
    QByteArray standardError;
};

// The first selected path holding a line break, which TX_FILES cannot carry.
std::optional<QString> pathWithLineBreak(const QStringList &files);

// The environment of a run, "NAME=value" as bytes; any thread.
QList<QByteArray> environment(const Request &request);

// Runs to the end of the process itself (not of a background child that keeps its output
// open) and returns; blocking, so call it on a worker thread.
Outcome execute(const Request &request);

// The alert a finished run shows, if any: the output of a "TX_NOTIFY" script, or the
// failure with the tail of the standard error.
std::optional<AlertRequest> alertFor(const Request &request, const Outcome &outcome);

// The folder with pbcopy, pbpaste, open and tx-unique, written when missing or stale.
QString helperFolder();

} // namespace CommandRunner
