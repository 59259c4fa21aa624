// Downloads one remote file over SFTP with the browser's client, for bench/sftp.sh.
//   tx_sftp_bench HOST PORT USER KEYFILE REMOTE LOCAL
// The server's key must already be in $HOME/.ssh/known_hosts. Exit status 0 on success.
#include "sftp/sftpclient.h"

#include <QCoreApplication>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() != 7) {
        std::fprintf(stderr, "usage: tx_sftp_bench HOST PORT USER KEYFILE REMOTE LOCAL\n");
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
    const int fd = ::open(a[6].toUtf8().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::atomic_bool cancel{false};
    check(client.download(a[5].toUtf8(), fd, cancel));
    ::close(fd);
    return 0;
}
