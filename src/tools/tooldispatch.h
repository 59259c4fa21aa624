#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

// A command-line tool option: the option word, how many arguments must follow it, and
// the tool it runs. Two-argument options hand the first argument over as `leading`
// (the --ai task, the --watermark text, the --filter kind) and the rest as paths.
struct ToolOption {
    using Entry = std::function<int(const QString &leading, const QStringList &paths)>;

    QString word;
    int argumentsNeeded = 1; // 1 or 2
    Entry entry; // empty while the tool is not part of this build
};

// What one command line asks for: the row of the option that fired and its arguments.
struct ToolCall {
    int row = -1;
    QString leading;
    QStringList paths;
};

// The decision, made before anything else runs, whether a launch is a command-line tool
// run. Rows are tried in table order, each on the whole argument vector: only the first
// occurrence of a word counts, and everything after a firing word is handed over.
namespace ToolDispatch {

// The ten tool options in the order they are tried, each with its tool.
const QList<ToolOption> &options();

// The ten options in the same order with only the given tools (by option word); the
// others have no entry. A tool module carries the tools of its family and no others.
QList<ToolOption> tableWith(const QList<std::pair<QString, ToolOption::Entry>> &tools);
// An entry for a tool that takes only paths.
ToolOption::Entry pathsOnly(int (*tool)(const QStringList &));

// The call that arguments (program path first) fire in table, if any.
std::optional<ToolCall> match(const QStringList &arguments, const QList<ToolOption> &table);

// Runs the fired tool synchronously and gives its status; nothing when no option fired.
std::optional<int> run(const QStringList &arguments, const QList<ToolOption> &table);

// Process entry: when argv fires a tool of table, runs it on a QGuiApplication with the
// offscreen platform (no window, menu or delegate exists) and gives the exit status.
std::optional<int> runFromMain(int argc, char **argv, const QList<ToolOption> &table);

} // namespace ToolDispatch
