// The stored command list for bench/commands.sh: how long the command bar takes to build
// from a stored list of many commands, and how long reading the list takes the first time
// and again while it has not changed. Prints "name seconds" lines; writes the stored JSON
// to a file for the reference decoder.
//   tx_commands_bench bar COUNT JSON_OUT [DEFAULTS]
//   tx_commands_bench script MEGABYTES JSON_OUT [DEFAULTS]
// With DEFAULTS the list stays stored in that settings file, for the process forms, which
// a script times from outside as whole processes, start-up included:
//   tx_commands_bench open-bar DEFAULTS    (builds the command bar from the stored list)
//   tx_commands_bench open-list DEFAULTS   (reads the stored list once)
#include "commands/commandbarview.h"
#include "commands/commandstore.h"
#include "commands/filetypeactionstore.h"
#include "commands/seedcommands.h"
#include "commands/seednames.h"
#include "platform/notificationcenter.h"
#include "platform/userdefaults.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

namespace {

double seconds(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

void store(const QList<CustomCommand> &commands, const QString &jsonOut)
{
    UserDefaults::standard().setValue(QLatin1String(CommandStore::seedVersionKey),
                                      SeedCommands::currentVersion);
    CommandStore::setCommands(commands);
    QFile out(jsonOut);
    if (out.open(QIODevice::WriteOnly))
        out.write(CustomCommand::encodeList(commands));
}

// The first read decodes; later reads of the unchanged list should cost next to nothing.
void timeReads()
{
    QElapsedTimer timer;
    timer.start();
    const qsizetype count = CommandStore::commands().size();
    std::printf("read-first %.4f\n", seconds(timer));
    constexpr int again = 10;
    timer.restart();
    for (int i = 0; i < again; ++i)
        CommandStore::commands();
    std::printf("read-again %.6f\n", seconds(timer) / again);
    std::fprintf(stderr, "%lld commands\n", static_cast<long long>(count));
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    const bool process = argc == 3
                         && (std::strcmp(argv[1], "open-bar") == 0
                             || std::strcmp(argv[1], "open-list") == 0);
    UserDefaults::setStandardPath(process    ? QString::fromLocal8Bit(argv[2])
                                  : argc > 4 ? QString::fromLocal8Bit(argv[4])
                                             : home.filePath(QStringLiteral("defaults.json")));
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (process) {
        if (args[1] == QLatin1String("open-bar")) {
            CommandBarView bar;
            bar.resize(1200, 40);
        }
        std::printf("%lld\n", static_cast<long long>(CommandStore::commands().size()));
        return 0;
    }
    if (args.size() != 4 && args.size() != 5) {
        std::fprintf(stderr, "usage: tx_commands_bench bar COUNT JSON_OUT | script MB JSON_OUT\n");
        return 2;
    }
    const int amount = args[2].toInt();
    QList<CustomCommand> commands;
    if (args[1] == QLatin1String("bar")) {
        // Seed names, named categories and plain commands, as a long-used list has them.
        const auto &pairs = SeedNames::pairs();
        for (int i = 0; i < amount; ++i) {
            CustomCommand c;
            c.id = QUuid::createUuid();
            if (i % 3 == 0)
                c.name = pairs[i % pairs.size()].second;
            else
                c.name = QStringLiteral("Command %1").arg(i);
            if (i % 5 == 0)
                c.category = QStringLiteral("group %1").arg(i % 40);
            c.script = QStringLiteral("print -r -- \"$TX_FILES\" | wc -l # %1").arg(i);
            commands.append(c);
        }
        store(commands, args[3]);
        QElapsedTimer timer;
        timer.start();
        CommandBarView bar;
        bar.resize(1200, 40);
        std::printf("bar-build %.4f\n", seconds(timer));
        timer.restart();
        NotificationCenter::shared().post(QLatin1String(CommandStore::changed));
        std::printf("bar-rebuild %.4f\n", seconds(timer));
        // The sorting into sections alone, without the widgets.
        const QList<CustomCommand> stored = CommandStore::commands();
        timer.restart();
        const qsizetype sections = CommandBarView::sections(stored).size();
        std::printf("sections %.4f\n", seconds(timer));
        std::fprintf(stderr, "%lld sections\n", static_cast<long long>(sections));
        return 0;
    }
    CustomCommand c;
    c.id = QUuid::createUuid();
    c.name = QStringLiteral("Large");
    c.script = QString(qsizetype(amount) * 1024 * 1024, QLatin1Char('x'));
    store({c}, args[3]);
    timeReads();
    return 0;
}
