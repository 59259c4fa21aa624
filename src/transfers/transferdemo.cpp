/*
 * Puts sample files in the temporary folder and queues a copy of each, so that the shared transfer
 * queue has large tasks to work on.
 */
#include "transfers/transferdemo.h"

#include "platform/pathcodec.h"

#include "transfers/transferqueue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace TransferDemo {

QString destinationFolder()
{
    return QDir::tempPath() + QStringLiteral("/TXDemo/Documents");
}

void start()
{
    struct DemoFile {
        const char *name;
        qint64 mebibytes;
    };
    static const DemoFile files[] = {
        {"Backup 2026.dmg", 2500},
        {"Product presentation.mov", 1200},
        {"RAW photos august.zip", 800},
    };
    for (const DemoFile &file : files) {
        const QString path = QDir::tempPath() + QLatin1Char('/') + QString::fromUtf8(file.name);
        // exists() follows links and is false for a dangling one, so the link itself is tested
        // too.
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
            QFile f(path);
            // NewOnly makes the open fail if the file has appeared since the check. The size is
            // computed in 64 bits: 2500 MiB is 2,621,440,000 bytes, past a signed 32-bit int.
            if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                f.resize(file.mebibytes * 1024 * 1024);
        }
        TransferQueue::shared().enqueue(FileOperations::Kind::copy, {PathCodec::toUrl(path)},
                                        PathCodec::toUrl(destinationFolder()));
    }
}

} // namespace TransferDemo
