// Downloads one remote file over SFTP with the browser's client, for bench/sftp.sh, or
// uploads a local one (the last argument "up"), or opens a remote folder in a browser
// window (the argument "list"), printing the longest time the window's thread was held
// and how long the listing took to show.
//   tx_sftp_bench HOST PORT USER KEYFILE REMOTE LOCAL [up]
//   tx_sftp_bench HOST PORT USER KEYFILE list FOLDER
// The server's key must already be in $HOME/.ssh/known_hosts. Exit status 0 on success.
#include "platform/pathcodec.h"
#include "sftp/sftpbrowserwindowcontroller.h"
#include "sftp/sftpclient.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Runs the event loop until done() holds or the time is up; false when it is up.
bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

int listFolder(const QStringList &a)
{
    SFTPBrowserWindowController c;
    c.showWindow();
    c.hostField->setText(a[1]);
    c.portField->setText(a[2]);
    c.userField->setText(a[3]);
    c.setPrivateKeyPath(a[4]);
    c.connectClicked();
    if (!waitFor([&] { return c.statusText().endsWith(QLatin1String(" items")); }, 60000)) {
        std::fprintf(stderr, "no first listing: %s\n", qPrintable(c.statusText()));
        return 1;
    }
    int row = -1;
    for (int r = 0; r < c.tableView->model()->rowCount(); ++r) {
        if (c.tableView->model()->index(r, 0).data().toString() == QStringLiteral("📁 ") + a[6])
            row = r;
    }
    if (row < 0) {
        std::fprintf(stderr, "no folder %s\n", qPrintable(a[6]));
        return 1;
    }
    // The window's thread is held for as long as a timer that asks every millisecond
    // waits beyond its time.
    QElapsedTimer sinceTick, total;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout,
                     [&] { longest = std::max(longest, sinceTick.restart()); });
    bool listed = false;
    QObject::connect(&c, &SFTPBrowserWindowController::statusChanged, [&](const QString &text) {
        listed = listed || text.contains(QLatin1String(" items"));
    });
    c.tableView->setCurrentIndex(c.tableView->model()->index(row, 0));
    sinceTick.start();
    total.start();
    ticker.start();
    c.openSelection();
    const bool shown = waitFor([&] { return listed; }, 600000);
    const qint64 shownAfter = total.elapsed();
    // What follows the listing's arrival (layout, painting, freeing) belongs to it too.
    c.tableView->scrollToBottom();
    waitFor([] { return false; }, 1000);
    ticker.stop();
    if (!shown) {
        std::fprintf(stderr, "the listing did not come: %s\n", qPrintable(c.statusText()));
        return 1;
    }
    std::printf("%d %lld %lld\n", c.tableView->model()->rowCount(), longest, shownAfter);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const bool listing = argc == 7 && qstrcmp(argv[5], "list") == 0;
    if (listing) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return listFolder(app.arguments());
    }
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    const bool upload = a.size() == 8 && a[7] == QLatin1String("up");
    if (a.size() != 7 && !upload) {
        std::fprintf(stderr, "usage: tx_sftp_bench HOST PORT USER KEYFILE REMOTE LOCAL [up]\n"
                             "       tx_sftp_bench HOST PORT USER KEYFILE list FOLDER\n");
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
