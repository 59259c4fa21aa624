// Downloads one remote file over SFTP with the browser's client, for bench/sftp.sh, or
// uploads a local one (the last argument "up").
//   tx_sftp_bench HOST PORT USER KEYFILE REMOTE LOCAL [up]
// The server's key must already be in $HOME/.ssh/known_hosts. Exit status 0 on success.
#include "platform/pathcodec.h"
#include "sftp/sftpclient.h"

#include <QCoreApplication>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    const bool upload = a.size() == 8 && a[7] == QLatin1String("up");
    if (a.size() != 7 && !upload) {
        std::fprintf(stderr, "usage: tx_sftp_bench HOST PORT USER KEYFILE REMOTE LOCAL [up]\n");
        return 2;
    }
    SFTPClient client;
    auto check = [](const Status &s) {
        if (!s) {
            std::fprintf(stderr, "%s\n", qPrintable(s.error()));
            std::exit(1);
        }
    };
    const Result<SSHKeyFile::Loaded> key = SSHKeyFile::load(a[4], QString());
    check(key ? Status() : Status::failure(key.error()));
    check(client.connect(a[1], a[2].toLongLong(), a[3]));
    check(client.checkHostKey().state == HostKeyCheck::State::known ? Status()
                                                                    : Status::failure("host key"));
    check(client.authenticateKey(key->key));
    check(client.openSFTP());
    const QByteArray local = PathCodec::encode(a[6]);
    std::atomic_bool cancel{false};
    if (upload) {
        const int fd = ::open(local.constData(), O_RDONLY | O_CLOEXEC);
        check(fd >= 0 ? Status() : Status::failure("cannot open the local file"));
        check(client.upload(fd, a[5].toUtf8(), cancel));
        ::close(fd);
        return 0;
    }
    const int fd = ::open(local.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    check(fd >= 0 ? Status() : Status::failure("cannot create the local file"));
    check(client.download(a[5].toUtf8(), fd, cancel));
    ::close(fd);
    return 0;
}
