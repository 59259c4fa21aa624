// Another process of ours for the transfer tests: runs one task through the worker as the
// queue does (sizing, then the copy or move), prints its error lines and exits with 0 when
// there were none, 1 otherwise.
//   transfers_child copy|move keepboth|replace|skip DEST_FOLDER SOURCE...
#include "platform/pathcodec.h"
#include "transfers/transferworker.h"

#include <QList>
#include <QStringList>
#include <QUrl>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc < 5 || (std::strcmp(argv[1], "copy") != 0 && std::strcmp(argv[1], "move") != 0)) {
        std::fprintf(stderr,
                     "usage: transfers_child copy|move keepboth|replace|skip DEST SOURCE...\n");
        return 2;
    }
    const bool move = std::strcmp(argv[1], "move") == 0;
    const ConflictResolution preset = std::strcmp(argv[2], "replace") == 0
                                          ? ConflictResolution::replace
                                      : std::strcmp(argv[2], "keepboth") == 0
                                          ? ConflictResolution::keepBoth
                                          : ConflictResolution::skip;
    const QUrl destination = PathCodec::toUrl(PathCodec::decode(QByteArray(argv[3])));
    QList<QUrl> sources;
    for (int i = 4; i < argc; ++i)
        sources << PathCodec::toUrl(PathCodec::decode(QByteArray(argv[i])));
    TransferControl control;
    TransferWorker::totalSize(sources, control);
    const QStringList errors = TransferWorker::execute(sources, destination, move, control, preset,
                                                       [](qint64, const QString &) {});
    for (const QString &e : errors)
        std::fprintf(stderr, "%s\n", e.toUtf8().constData());
    return errors.isEmpty() ? 0 : 1;
}
