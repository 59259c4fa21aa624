#include "tools/tooldispatch.h"

#include "model/l10n.h"
#include "platform/pathcodec.h"
#include "tools/pendingoutput.h"
#include "tools/toolio.h"
#include "tools/toolwords.h"

#include <cstdio>
#include <cstring>

namespace ToolDispatch {

QList<ToolOption> tableWith(const QList<std::pair<QString, ToolOption::Entry>> &tools)
{
    // The words and their argument counts are the entry's own (ToolWords), so that both
    // decide alike.
    QList<ToolOption> rows;
    for (const ToolWords::Word &word : ToolWords::table)
        rows.append({QLatin1String(word.word), word.argumentsNeeded, {}});
    for (const auto &[word, entry] : tools) {
        for (ToolOption &row : rows) {
            if (row.word == word)
                row.entry = entry;
        }
    }
    return rows;
}

ToolOption::Entry pathsOnly(int (*tool)(const QStringList &))
{
    // One-argument tools ignore `leading`.
    return [tool](const QString &, const QStringList &paths) { return tool(paths); };
}

std::optional<ToolCall> match(const QStringList &arguments, const QList<ToolOption> &table)
{
    const std::optional<ToolWords::Firing> firing = ToolWords::firing(
        int(table.size()), arguments.size(),
        [&](int row) -> long long { return arguments.indexOf(table.at(row).word); },
        [&](int row) { return table.at(row).argumentsNeeded; });
    if (!firing)
        return std::nullopt;
    const ToolOption &option = table.at(firing->row);
    ToolCall call;
    call.row = firing->row;
    qsizetype first = qsizetype(firing->position) + 1;
    if (option.argumentsNeeded == 2)
        call.leading = arguments.at(first++);
    call.paths = arguments.mid(first);
    return call;
}

std::optional<int> run(const QStringList &arguments, const QList<ToolOption> &table)
{
    const std::optional<ToolCall> call = match(arguments, table);
    if (!call)
        return std::nullopt;
    const ToolOption &option = table.at(call->row);
    if (!option.entry) {
        // The option is reserved for a tool this build does not carry; say so rather than
        // opening the file manager or pretending the files were processed.
        std::fprintf(stderr, "%s",
                     qPrintable(L10n::tr(QStringLiteral(
                                             "%1: herramienta no disponible en esta compilación"),
                                         QStringLiteral("%1: tool not available in this build"))
                                    .arg(option.word)));
        return 1;
    }
    return option.entry(call->leading, call->paths);
}

std::optional<int> runFromMain(int argc, char **argv, const QList<ToolOption> &table)
{
    QStringList arguments;
    arguments.reserve(argc);
    for (int i = 0; i < argc; ++i)
        arguments << PathCodec::decode(argv[i], qsizetype(std::strlen(argv[i])));
    if (!match(arguments, table))
        return std::nullopt;

    // Tools draw and encode images but never show a window.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // A tool's standard error holds one line per failed input; Qt's own diagnostics (a
    // missing runtime folder, font fallbacks) would read as failures to a calling script.
    // Only critical messages still get through.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    PendingOutput::removeTemporariesOnSignals();
    // Made with arguments of its own: an input named "-platform" or "-plugin" is a file
    // name to the tool and never an option to Qt.
    ToolIO::ensureApplication();
    const std::optional<int> status = run(arguments, table);
    std::fflush(stdout);
    std::fflush(stderr);
    return status;
}

} // namespace ToolDispatch
