/*
 * Runs one scripted exchange with a server and turns it into a status of 0 or 1. The entry point
 * splits the address and posts the exchange to a worker, so the calling thread does not wait for
 * the network. The steps run strictly in order, since each needs the session or the remote item
 * left by the one before. The first error is printed and ends the run.
 */
#include "sftp/sftpsmoke.h"

#include "platform/dispatch.h"
#include "platform/result.h"
#include "sftp/sftpclient.h"
#include "sftp/sftpmessages.h"
#include "sftp/sshworker.h"

#include <cstdio>
#include <memory>

namespace SFTPSmoke {

namespace {

const char folder[] = "prueba-talvorandix";
const char file[] = "prueba-talvorandix/hola.txt";
const char greeting[] = "hola desde Talvorandix";

// Flushed line by line, so the output is up to date even when stdout is a pipe and a later step
// hangs.
void say(const QString &line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Prints the error line of a failed step; false ends the exchange.
bool ok(const QString &error)
{
    if (error.isEmpty())
        return true;
    say(QStringLiteral("SFTP-SMOKE ERROR: ") + error);
    return false;
}

int run(const Options &options, const QString &host, qint64 port)
{
    // Stays empty in password mode; the login below picks its method by testing it.
    SSHKeyFile::Key key;
    if (options.keyMode) {
        const Result<QString> read = SSHKeyFile::readText(options.keyFile);
        if (!ok(read.error()))
            return 1;
        QString text = *read;
        if (text.contains(QLatin1String("BEGIN RSA PRIVATE KEY"))
            || text.contains(QLatin1String("BEGIN PRIVATE KEY"))) {
            // A conversion that yields nothing leaves the text as it was, and the parser below
            // then reports the error. The empty passphrase means nobody is asked for one.
            if (std::optional<QString> converted = SSHKeyFile::convertPEMToOpenSSH(text,
                                                                                   QString())) {
                text = *converted;
                say(QStringLiteral("SFTP-SMOKE: PEM convertida a OpenSSH"));
            }
        }
        const Result<SSHKeyFile::Loaded> loaded = SSHKeyFile::parseOpenSSH(text, QString());
        if (!ok(loaded.error()))
            return 1;
        key = loaded->key;
        say(loaded->ed25519 ? QStringLiteral("SFTP-SMOKE: usando clave ed25519")
                            : QStringLiteral("SFTP-SMOKE: usando clave RSA"));
    }

    SFTPClient client;
    if (!ok(client.connect(host, port, options.user).error()))
        return 1;
    // Nobody is there to accept a new key: only a matching recorded key goes on.
    const HostKeyCheck check = client.checkHostKey();
    if (check.state != HostKeyCheck::State::known) {
        // Called only to print the line; the exchange ends here whatever it returns.
        ok(check.state == HostKeyCheck::State::unknown
               ? SFTPMessages::hostKeyUnknownUnattended(host)
               : check.error);
        return 1;
    }
    const Status auth = key ? client.authenticateKey(key)
                            : client.authenticatePassword(options.password);
    if (!ok(auth.error()) || !ok(client.openSFTP().error()))
        return 1;

    const Result<RemoteListing> listing = client.list(".");
    if (!ok(listing.error()))
        return 1;
    for (const RemoteEntry &e : listing->entries)
        say(QStringLiteral("SFTP-SMOKE: ") + QString::fromUtf8(e.name));
    if (!ok(client.makeDirectory(folder).error()))
        return 1;
    say(QStringLiteral("SFTP-SMOKE: mkdir OK"));
    // Building the array from the literal stops at its NUL, so 22 bytes are sent, without the
    // terminator.
    if (!ok(client.writeFile(file, QByteArray(greeting)).error()))
        return 1;
    say(QStringLiteral("SFTP-SMOKE: upload OK"));
    const Result<QByteArray> back = client.readFile(file, 1024 * 1024);
    if (!ok(back.error()))
        return 1;
    say(QStringLiteral("SFTP-SMOKE: download OK → ") + QString::fromUtf8(*back));
    // The file goes first, because a server refuses to remove a folder that is not empty.
    if (!ok(client.removeFile(file).error()) || !ok(client.removeDirectory(folder).error()))
        return 1;
    say(QStringLiteral("SFTP-SMOKE: cleanup OK"));
    return 0;
}

} // namespace

void start(const Options &options, std::function<void(int status)> finished)
{
    // "box:2222" gives host "box" and port 2222, "box" alone gives port 22, and ":2222" gives an
    // empty host, which is refused.
    const QStringList parts = options.hostAndPort.split(QLatin1Char(':'));
    const QString host = parts.value(0);
    if (host.isEmpty()) {
        say(QStringLiteral("SFTP-SMOKE ERROR: host vacío"));
        Dispatch::onMain([finished] { finished(1); });
        return;
    }
    const qint64 port = parts.size() > 1 ? SFTPClient::parsePort(parts.at(1)) : 22;
    auto worker = std::make_shared<SSHWorker>();
    if (const int error = worker->startError()) {
        say(QStringLiteral("SFTP-SMOKE ERROR: ") + errnoDescription(error));
        Dispatch::onMain([finished] { finished(1); });
        return;
    }
    // The job holds the worker's shared pointer, which keeps it alive after this function returns,
    // and its own copies of the arguments. The client is destroyed inside run, before the status
    // is posted.
    worker->post([worker, options, host, port, finished] {
        const int status = run(options, host, port);
        Dispatch::onMain([finished, status] { finished(status); });
    });
}

} // namespace SFTPSmoke
