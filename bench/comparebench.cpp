// The folder comparison for bench/compare.sh: walks both trees and diffs them as the
// comparison window does (both sides at once, rows sorted), then prints the row count.
//   tx_compare_bench [--paths] LEFT RIGHT   (--paths: the differing paths, one a line)
#include "platform/pathcodec.h"
#include "transfers/foldercomparison.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    const bool paths = args.size() > 1 && args[1] == QLatin1String("--paths");
    if (paths)
        args.removeAt(1);
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: tx_compare_bench [--paths] LEFT RIGHT\n");
        return 2;
    }
    const FolderComparison::Result result = FolderComparison::compare(args[1], args[2]);
    if (paths) {
        for (const FolderComparison::DiffRow &row : result.rows)
            std::printf("%s\n", PathCodec::encode(row.path).constData());
        return 0;
    }
    std::printf("%lld rows, %d unreadable\n", static_cast<long long>(result.rows.size()),
                result.unreadable);
    return 0;
}
