// Benchmark driver for bench/transfers.sh: runs the transfer worker on its own, with no
// window, or writes the benchmark's fixtures.
//   transfers_bench copy|move SOURCE DEST_FOLDER
//   transfers_bench tree FOLDER COUNT SIZE       (COUNT files of SIZE bytes, nested)
#include "transfers/transferworker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args[1] == QLatin1String("tree")) {
        const QString root = args[2];
        const int count = args[3].toInt();
        const QByteArray bytes(args[4].toInt(), 'x');
        for (int i = 0; i < count; ++i) {
            // 20 folders of 10 subfolders: about 100 files per leaf folder for 20,000.
            const QString folder = QStringLiteral("%1/d%2/s%3").arg(root).arg(i % 20).arg((i / 20) % 10);
            if (i < 200)
                QDir().mkpath(folder);
            QFile f(QStringLiteral("%1/f%2.dat").arg(folder).arg(i));
            if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
                return 1;
        }
        return 0;
    }
    if (args.size() != 4 || (args[1] != QLatin1String("copy") && args[1] != QLatin1String("move"))) {
        std::fprintf(stderr, "usage: transfers_bench copy|move SOURCE DEST_FOLDER\n");
        return 2;
    }
    TransferControl control;
    const QList<QUrl> sources{QUrl::fromLocalFile(args[2])};
    TransferWorker::totalSize(sources, control);
    const QStringList errors = TransferWorker::execute(
        sources, QUrl::fromLocalFile(args[3]), args[1] == QLatin1String("move"), control,
        ConflictResolution::skip, [](qint64, const QString &) {});
    for (const QString &e : errors)
        std::fprintf(stderr, "%s\n", qPrintable(e));
    return errors.isEmpty() ? 0 : 1;
}
