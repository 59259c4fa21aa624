// The folder comparison for bench/compare.sh: walks both trees and diffs them as the
// comparison window does (both sides at once, rows sorted), then prints the row count.
//   tx_compare_bench LEFT RIGHT
#include "transfers/foldercomparison.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: tx_compare_bench LEFT RIGHT\n");
        return 2;
    }
    const FolderComparison::Result result = FolderComparison::compare(args[1], args[2]);
    std::printf("%lld rows, %d unreadable\n", static_cast<long long>(result.rows.size()),
                result.unreadable);
    return 0;
}
