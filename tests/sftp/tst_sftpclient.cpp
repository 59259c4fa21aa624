#include "sftp/sftpclient.h"
#include "sshdfixture.h"

#include <QGuiApplication>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <arpa/inet.h>
#include <atomic>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

// The SSH/SFTP client against a real sshd: host keys, logins and file operations.
class SFTPClientTest : public QObject
{
    Q_OBJECT

private:
    // One server for the whole run. Files put in its home and keys given to authorize() can
    // outlast a test, so tests use their own names or clear their folder first.
    SshdFixture m_server;
    // Folder for generated key pairs, empty until initTestCase has started the server and knows
    // its directory.
    QString m_keys;

    // Brings a fresh client to the point where file operations work. The chain stops at the first
    // step that fails, so false does not tell which one. trustServer() has to come first, because
    // the chain accepts the host key only in state known.
    bool login(SFTPClient &client)
    {
        m_server.trustServer();
        return client.connect("127.0.0.1", m_server.port(), m_server.user()).ok()
               && client.checkHostKey().state == HostKeyCheck::State::known
               && client.authenticatePassword(m_server.password()).ok() && client.openSFTP().ok();
    }

private Q_SLOTS:
    // Qt Test runs this before the other functions, and a skip here skips them all, so a machine
    // that cannot start the server does not report failures.
    void initTestCase()
    {
        if (!m_server.start())
            QSKIP(qPrintable(m_server.error()));
        m_keys = m_server.dir() + "/keys";
        QDir().mkpath(m_keys);
    }

    void hostKey_data()
    {
        // Further marks: %# is the hashed form of the pattern, %R an RSA key, %L a very long line
        // for other hosts. hostKey() fills them in, since the port and the keys are not known when
        // the rows are built.
        QTest::addColumn<QString>("entry"); // %H pattern, %K right key, %O other key
        QTest::addColumn<int>("state");
        using S = HostKeyCheck::State;
        // A null string, not an empty one: hostKey() tests isNull() and then writes no known_hosts
        // at all.
        QTest::newRow("no file") << QString() << int(S::unknown);
        QTest::newRow("right key") << "%H %K" << int(S::known);
        QTest::newRow("hashed entry") << "%# %K" << int(S::known);
        QTest::newRow("among other hosts") << "example.org %O\n%H %K" << int(S::known);
        // A bare address in known_hosts stands for port 22, so even the right key listed this way
        // says nothing about the server on the fixture's port.
        QTest::newRow("default port only") << "127.0.0.1 %K" << int(S::unknown);
        QTest::newRow("other key") << "%H %O" << int(S::changed);
        QTest::newRow("other key, hashed") << "%# %O" << int(S::changed);
        // The server shows an ed25519 key while only an RSA key is on record for it. That is
        // reported apart from a changed key of the same type.
        QTest::newRow("other key type") << "%H %R" << int(S::otherType);
        // OpenSSH accepts lines of any length; one of 10 KB must not hide what follows.
        QTest::newRow("10 KB line, then right key") << "%L\n%H %K" << int(S::known);
        QTest::newRow("10 KB line, then other key") << "%L\n%H %O" << int(S::changed);
        QTest::newRow("10 KB line, then other key, hashed") << "%L\n%# %O" << int(S::changed);
        // The matching entry comes first and the revocation second, so a search that stops at the
        // first match would wrongly answer known.
        QTest::newRow("revoked") << "%H %K\n@revoked * %K" << int(S::revoked);
    }

    void hostKey()
    {
        QFETCH(QString, entry);
        QFETCH(int, state);
        using S = HostKeyCheck::State;
        // Static, so the two key pairs are generated for the first row only and reused by the
        // later ones.
        static QByteArray other, rsa;
        if (other.isEmpty()) {
            SshdFixture::makeKey(m_keys + "/other", "ed25519");
            SshdFixture::makeKey(m_keys + "/otherrsa", "rsa");
            // A public key file reads "type base64 comment". Only the first two fields belong in a
            // known_hosts entry; value() yields an empty array if a field is absent instead of
            // asserting.
            auto key = [](const QString &p) {
                const QList<QByteArray> f = TestSupport::readFile(p).trimmed().split(' ');
                return f.value(0) + ' ' + f.value(1);
            };
            other = key(m_keys + "/other.pub");
            rsa = key(m_keys + "/otherrsa.pub");
        }
        // The previous row's file would otherwise still be there for the "no file" row.
        QFile::remove(QDir::homePath() + "/.ssh/known_hosts");
        if (!entry.isNull()) {
            QByteArray text = entry.toUtf8();
            text.replace("%#", SshdFixture::hashedPattern(m_server.hostPattern().toUtf8()));
            text.replace("%H", m_server.hostPattern().toUtf8());
            text.replace("%K", m_server.hostKey());
            text.replace("%O", other);
            text.replace("%R", rsa);
            // This replacement runs after the one for %O, so the key bytes are put in directly.
            // The host list is "example.org," plus 10240 letters, and none of it matches the
            // server.
            text.replace("%L", "example.org," + QByteArray(10 * 1024, 'h') + " " + other);
            SshdFixture::writeKnownHosts(text + "\n");
        }
        SFTPClient client;
        QVERIFY2(client.connect("127.0.0.1", m_server.port(), m_server.user()).ok(), "connect");
        const HostKeyCheck check = client.checkHostKey();
        QCOMPARE(int(check.state), state);
        QCOMPARE(check.keyType, QString("ssh-ed25519"));
        if (state == int(S::changed)) { // names the new key and the line to remove
            QVERIFY2(check.error.contains(check.fingerprint), qPrintable(check.error));
            QVERIFY(check.error.contains("ssh-ed25519"));
            QVERIFY(check.error.contains(QString("line %1 ").arg(check.line)));
            QCOMPARE(check.line, entry.count('\n') + 1);
        }
        // OpenSSH prints the SHA-256 fingerprint as base64 without padding. The 32 bytes encode to
        // 44 characters ending in one '=', which must have been cut off.
        QVERIFY(check.fingerprint.startsWith("SHA256:"));
        QVERIFY(!check.fingerprint.endsWith('='));
    }

    // Starts without a .ssh folder, so trustHostKey() has to create both the folder and the file.
    // A second client then reads the entry back, which shows that the written line is one
    // checkHostKey() accepts.
    void trustRecordsOneLine()
    {
        QDir(QDir::homePath() + "/.ssh").removeRecursively();
        SFTPClient client;
        QVERIFY(client.connect("127.0.0.1", m_server.port(), m_server.user()).ok());
        QCOMPARE(client.checkHostKey().state, HostKeyCheck::State::unknown);
        QVERIFY(client.trustHostKey().ok());
        const QByteArray text = TestSupport::readFile(QDir::homePath() + "/.ssh/known_hosts");
        QCOMPARE(text.count('\n'), 1);
        QVERIFY(text.startsWith(m_server.hostPattern().toUtf8() + " " + m_server.hostKey()));
        struct stat st {};
        QCOMPARE(::stat(QString(QDir::homePath() + "/.ssh").toUtf8(), &st), 0);
        // The mask drops the file type bits that st_mode also carries. Folder and file must be
        // closed to group and others.
        QCOMPARE(st.st_mode & 0777, 0700u);
        QCOMPARE(::stat(QString(QDir::homePath() + "/.ssh/known_hosts").toUtf8(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0600u);

        SFTPClient again;
        QVERIFY(again.connect("127.0.0.1", m_server.port(), m_server.user()).ok());
        QCOMPARE(again.checkHostKey().state, HostKeyCheck::State::known);
    }

    void knownHostsThatIsNoFileRefusesTheConnection()
    {
        // A FIFO with no writer used to block the connection for ever.
        const QString path = QDir::homePath() + "/.ssh/known_hosts";
        QDir(QDir::homePath() + "/.ssh").removeRecursively();
        QDir().mkpath(QDir::homePath() + "/.ssh");
        QCOMPARE(::mkfifo(path.toUtf8().constData(), 0600), 0);
        SFTPClient client;
        // The refusal comes from connect() itself, before checkHostKey() is called, and its kind
        // is hostKey so that it is not taken for a network failure.
        const Status s = client.connect("127.0.0.1", m_server.port(), m_server.user());
        QVERIFY(!s.ok());
        QCOMPARE(client.lastErrorKind(), SFTPClient::ErrorKind::hostKey);
        QVERIFY2(s.error().contains("known_hosts"), qPrintable(s.error()));
        // Later tests write known_hosts at this path, and opening a FIFO for writing waits until a
        // reader appears.
        QFile::remove(path);
    }

    // Each of these names would mean something else than one host if written to known_hosts: a
    // wildcard, several hosts, an exclusion, a second line, a new field or a hash. The last one
    // would look like an option on a command line.
    void invalidHostsNeverReachKnownHosts_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("pattern") << "*";
        QTest::newRow("list") << "a,b";
        QTest::newRow("negation") << "!a";
        QTest::newRow("line break") << "a\nb";
        QTest::newRow("blank") << "a b";
        QTest::newRow("hashed marker") << "|1|x";
        QTest::newRow("option-like") << "-oProxyCommand=x";
    }

    void invalidHostsNeverReachKnownHosts()
    {
        QFETCH(QString, host);
        SFTPClient client;
        const Status s = client.connect(host, m_server.port(), m_server.user());
        QVERIFY(!s.ok());
        // After the refused connect there is no host key to record, so trusting must fail too
        // instead of writing the name.
        QVERIFY(!client.trustHostKey().ok());
    }

    void unreachable()
    {
        QTcpServer probe;
        // Port 0 lets the system pick a free port. Once the probe is closed nothing listens there,
        // so the connection is refused at once and the test needs no timeout.
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 closed = probe.serverPort();
        probe.close();
        SFTPClient client;
        QVERIFY(!client.connect("127.0.0.1", closed, m_server.user()).ok());
        QCOMPARE(client.lastErrorKind(), SFTPClient::ErrorKind::unreachable);
    }

    // Text that is not a number falls back to 22, and a leading blank counts as such. The overflow
    // row has 20 digits, while the largest qint64 has 19, so it must fall back too and not wrap
    // around.
    void parsePort_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("port");
        QTest::newRow("empty") << "" << qint64(22);
        QTest::newRow("digits") << "2222" << qint64(2222);
        QTest::newRow("plus") << "+2222" << qint64(2222);
        QTest::newRow("leading blank") << " 2222" << qint64(22);
        QTest::newRow("letters") << "ab" << qint64(22);
        QTest::newRow("overflow") << "99999999999999999999" << qint64(22);
    }

    void parsePort()
    {
        QFETCH(QString, text);
        QFETCH(qint64, port);
        QCOMPARE(SFTPClient::parsePort(text), port);
    }

    void wrongPasswordIsRejected()
    {
        SFTPClient client;
        m_server.trustServer();
        QVERIFY(client.connect("127.0.0.1", m_server.port(), m_server.user()).ok());
        // Establishes that the host key is accepted, so the failure that follows can only be about
        // the password.
        QCOMPARE(client.checkHostKey().state, HostKeyCheck::State::known);
        QVERIFY(!client.authenticatePassword("wrong").ok());
        QCOMPARE(client.lastErrorKind(), SFTPClient::ErrorKind::authRejected);
    }

    void keyLogins_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<bool>("ed25519");
        QTest::newRow("ed25519") << "ed25519" << QStringList{} << true;
        QTest::newRow("rsa openssh") << "rsa" << QStringList{} << false;
        QTest::newRow("rsa pem") << "rsa" << QStringList{"-m", "PEM"} << false;
    }

    void keyLogins()
    {
        QFETCH(QString, type);
        QFETCH(QStringList, extra);
        QFETCH(bool, ed25519);
        // The row's tag is part of the file name, so each row gets a key of its own.
        const QString key = SshdFixture::makeKey(m_keys + "/login-" + QTest::currentDataTag(), type,
                                                 extra);
        QVERIFY(!key.isEmpty());
        m_server.authorize(key + ".pub");
        const QByteArray before = TestSupport::readFile(key);
        const Result<SSHKeyFile::Loaded> loaded = SSHKeyFile::load(key, QString());
        QVERIFY2(loaded.ok(), qPrintable(loaded.error()));
        QCOMPARE(loaded->ed25519, ed25519);
        // Only the row made with "-m PEM" needs a conversion; the flag must stay false for the RSA
        // key already in OpenSSH format.
        QCOMPARE(loaded->convertedFromPEM, extra.contains("PEM"));
        QCOMPARE(TestSupport::readFile(key), before); // the user's file is never rewritten

        m_server.trustServer();
        SFTPClient client;
        QVERIFY(client.connect("127.0.0.1", m_server.port(), m_server.user()).ok());
        QCOMPARE(client.checkHostKey().state, HostKeyCheck::State::known);
        // Logs in with the key as load() returned it. For the PEM row this shows that the
        // converted key still matches the public half the server was given.
        const Status auth = client.authenticateKey(loaded->key);
        QVERIFY2(auth.ok(), qPrintable(auth.error()));
    }

    // With a passphrase only ed25519 loads, and only with the right one. Protected RSA keys are
    // refused even with the right passphrase, and ECDSA keys are refused without any protection.
    void protectedKeys_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<QString>("passphrase");
        QTest::addColumn<bool>("loads");
        const QStringList secret{"-N", "pass word"};
        QTest::newRow("ed25519, right passphrase") << "ed25519" << secret << "pass word" << true;
        QTest::newRow("ed25519, wrong passphrase") << "ed25519" << secret << "nope" << false;
        QTest::newRow("ed25519, no passphrase") << "ed25519" << secret << "" << false;
        QTest::newRow("rsa openssh, right passphrase") << "rsa" << secret << "pass word" << false;
        QTest::newRow("rsa pem, right passphrase")
            << "rsa" << (secret + QStringList{"-m", "PEM"}) << "pass word" << false;
        QTest::newRow("ecdsa") << "ecdsa" << QStringList{} << "" << false;
        QTest::newRow("ecdsa pem") << "ecdsa" << QStringList{"-m", "PEM"} << "" << false;
    }

    void protectedKeys()
    {
        QFETCH(QString, type);
        QFETCH(QStringList, extra);
        QFETCH(QString, passphrase);
        QFETCH(bool, loads);
        // Temporary copies of the conversion live under TMPDIR: it must be empty after.
        const QString tmp = m_server.dir() + "/tmp-" + QTest::currentDataTag();
        QDir().mkpath(tmp);
        qputenv("TMPDIR", tmp.toUtf8());
        const QString key = SshdFixture::makeKey(m_keys + "/p-" + QTest::currentDataTag(), type,
                                                 extra);
        QVERIFY(!key.isEmpty());
        const Result<SSHKeyFile::Loaded> loaded = SSHKeyFile::load(key, passphrase);
        // Unset before the results are compared: a failing QCOMPARE returns at once and would
        // leave the variable set for the tests that follow.
        qunsetenv("TMPDIR");
        QCOMPARE(loaded.ok(), loads);
        if (!loads)
            QCOMPARE(loaded.error(),
                     QString("Could not read the key (OpenSSH or PEM, ed25519 and RSA types)."));
        // Hidden entries are listed too, so a leftover whose name starts with a dot is also found.
        QCOMPARE(QDir(tmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
    }

    // Each upload write waits for its answer: a connection left with Nagle's algorithm
    // holds the end of every write for a delayed acknowledgement (tens of ms per write).
    void connectionSendsWithoutDelay()
    {
        SFTPClient client;
        QVERIFY(login(client));
        int connections = 0;
        // The entries are links to whatever each descriptor refers to. Sockets are not regular
        // files, and QDir lists them only with the System flag.
        const QStringList fds =
            QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
        for (const QString &name : fds) {
            const int fd = name.toInt();
            sockaddr_in peer{};
            socklen_t length = sizeof peer;
            // Finds the client's socket by its peer. getpeername fails for files, pipes and
            // listening sockets, and the port rules out other connections; sin_port is in network
            // byte order, hence ntohs.
            if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) != 0
                || peer.sin_family != AF_INET || ntohs(peer.sin_port) != m_server.port())
                continue;
            int noDelay = 0;
            socklen_t size = sizeof noDelay;
            QCOMPARE(::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &size), 0);
            QVERIFY(noDelay != 0);
            ++connections;
        }
        // Without this count the test would also pass if no socket had matched and the option had
        // never been looked at.
        QCOMPARE(connections, 1);
    }

    // Takes one folder from creation to removal, so the order matters: each step relies on the
    // files that the steps before it left in "ops".
    void fileOperations()
    {
        SFTPClient client;
        QVERIFY(login(client));
        QVERIFY(client.makeDirectory("ops").ok());
        // Creating a folder that exists must be an error, not a silent success.
        QVERIFY(!client.makeDirectory("ops").ok());

        // Larger than one SFTP message, and not a multiple of the chunk size.
        QByteArray big(3 * 1024 * 1024 + 12345, Qt::Uninitialized);
        // i * 7 alone repeats every 256 bytes, which would make all 4096-byte blocks alike. Adding
        // i / 4096 shifts each block by one: byte 0 is 0 and byte 4096 is 1, so a swapped or
        // repeated block shows up within 1 MB.
        for (qsizetype i = 0; i < big.size(); ++i)
            big[i] = char(i * 7 + i / 4096);
        const QString local = m_server.dir() + "/big.bin";
        TestSupport::writeFile(local, big);
        std::atomic_bool cancel{false};
        {
            const int fd = ::open(local.toUtf8().constData(), O_RDONLY);
            const Status s = client.upload(fd, "ops/big.bin", cancel);
            ::close(fd);
            QVERIFY2(s.ok(), qPrintable(s.error()));
        }
        QCOMPARE(TestSupport::readFile(m_server.home() + "/ops/big.bin"), big);

        // Replacing an existing longer file leaves exactly the new content, no temporaries.
        TestSupport::writeFile(local, "short");
        {
            const int fd = ::open(local.toUtf8().constData(), O_RDONLY);
            QVERIFY(client.upload(fd, "ops/big.bin", cancel).ok());
            ::close(fd);
        }
        QCOMPARE(TestSupport::readFile(m_server.home() + "/ops/big.bin"), QByteArray("short"));

        m_server.putFile("ops/down.bin", big);
        const QString target = m_server.dir() + "/down.bin";
        {
            const int fd = ::open(target.toUtf8().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            qint64 seen = 0;
            // The callback gets the running total, not the size of each piece, so its last value
            // has to be the full 3158073 bytes.
            const Status s = client.download("ops/down.bin", fd, cancel,
                                             [&](qint64 n) { seen = n; });
            ::close(fd);
            QVERIFY2(s.ok(), qPrintable(s.error()));
            QCOMPARE(seen, big.size());
        }
        QCOMPARE(TestSupport::readFile(target), big);

        Result<RemoteListing> listing = client.list("ops");
        QVERIFY(listing.ok());
        QStringList names;
        for (const RemoteEntry &e : listing->entries)
            names << QString::fromUtf8(e.name);
        // A server may list a folder in any order.
        names.sort();
        QCOMPARE(names, (QStringList{".", "..", "big.bin", "down.bin"}));

        // Refusal on a full folder is tested first; the two removals then empty it so that the
        // same call can succeed.
        QVERIFY(!client.removeDirectory("ops").ok()); // not empty
        QVERIFY(client.removeFile("ops/big.bin").ok());
        QVERIFY(client.removeFile("ops/down.bin").ok());
        QVERIFY(client.removeDirectory("ops").ok());
        QVERIFY(!client.list("ops").ok());
        QVERIFY(!client.download("missing", -1, cancel).ok());
    }

    // A download leaves nothing behind on its connection: no answer the library would keep
    // queued for the rest of the session. A thousand downloads in a row stay as quick as
    // the first hundred, and the heap does not grow with them.
    void manyDownloadsOnOneConnection()
    {
        SFTPClient client;
        QVERIFY(login(client));
        QByteArray content(100 * 1024 + 5, Qt::Uninitialized);
        for (qsizetype i = 0; i < content.size(); ++i)
            content[i] = char(i * 31 + i / 1000);
        m_server.putFile("many.bin", content);
        const QByteArray target = (m_server.dir() + "/many.bin").toUtf8();
        const std::atomic_bool cancel{false};
        // Returns the milliseconds for 100 downloads, or -1 as soon as one fails. Both returns
        // must be qint64, because the lambda's return type is deduced from them.
        auto hundred = [&] {
            QElapsedTimer timer;
            timer.start();
            for (int i = 0; i < 100; ++i) {
                const int fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                const Status s = client.download("many.bin", fd, cancel);
                ::close(fd);
                if (!s)
                    return qint64(-1);
            }
            return timer.elapsed();
        };
        const qint64 first = hundred();
        QVERIFY(first >= 0);
        // Taken after the first hundred, so memory that is allocated once and kept does not count
        // as growth.
        const size_t heapAfterFirst = mallinfo2().uordblks;
        for (int batch = 0; batch < 8; ++batch)
            QVERIFY(hundred() >= 0);
        const qint64 last = hundred();
        const size_t heapAfterLast = mallinfo2().uordblks;
        // The fixed 250 ms absorb noise when the first batch is very quick: with a first batch of
        // 200 ms the last may take 650 ms.
        QVERIFY2(last >= 0 && last <= first * 2 + 250,
                 qPrintable(QString("first 100: %1 ms, last 100: %2 ms").arg(first).arg(last)));
        // 900 downloads lie between the two readings, so the 4 MB limit allows about 4.6 KB for
        // each. Keeping even a small part of every 100 KB file would exceed it.
        QVERIFY2(heapAfterLast < heapAfterFirst + 4 * 1024 * 1024,
                 qPrintable(QString("heap %1 -> %2").arg(heapAfterFirst).arg(heapAfterLast)));
        QCOMPARE(TestSupport::readFile(QString::fromUtf8(target)), content);
    }

    // Uploading over an existing file writes into it: what the file is stays as it was.
    void uploadKeepsTheRemoteFile_data()
    {
        QTest::addColumn<QString>("kind"); // what stands under the name before the upload
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("private file") << "file" << 0600 << true;
        QTest::newRow("script") << "file" << 0755 << true;
        QTest::newRow("group-shared file") << "group" << 0660 << true;
        QTest::newRow("symbolic link") << "symlink" << 0640 << true;
        QTest::newRow("hard link") << "hardlink" << 0600 << true;
        // The owner has no write permission either, so the upload has to fail and the old content
        // must remain.
        QTest::newRow("read-only file") << "file" << 0444 << false;
        // No temporary can be made beside it: the file is written into directly.
        QTest::newRow("in a folder closed to new files") << "closed" << 0600 << true;
        QTest::newRow("new name") << "none" << 0644 << true;
    }

    void uploadKeepsTheRemoteFile()
    {
        QFETCH(QString, kind);
        QFETCH(int, mode);
        QFETCH(bool, succeeds);
        SFTPClient client;
        QVERIFY(login(client));
        // Several rows share the kind "file", so the mode is mixed into the folder name to keep
        // them apart.
        const QString folder = m_server.home() + "/keep-" + QString::number(qHash(kind) ^ mode);
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        const QByteArray old = "the old content, longer than the new one\n";
        const QString real = folder + "/real.txt";
        // The file starts as real.txt. The link kinds keep it and add name.txt beside it, the
        // others rename it, and "none" leaves the folder empty. chmod sets the mode exactly, where
        // a mode given at creation would pass the umask.
        if (kind != "none") {
            TestSupport::writeFile(real, old);
            ::chmod(real.toUtf8().constData(), mode_t(mode));
        }
        if (kind == "symlink")
            QVERIFY(QFile::link("real.txt", folder + "/name.txt"));
        else if (kind == "hardlink")
            QCOMPARE(::link(real.toUtf8().constData(), (folder + "/name.txt").toUtf8().constData()),
                     0);
        else if (kind != "none")
            QVERIFY(QFile::rename(real, folder + "/name.txt"));
        // Comes after the files are in place. Without write permission on the folder the login
        // user can change name.txt but cannot create anything next to it.
        if (kind == "closed")
            ::chmod(folder.toUtf8().constData(), 0555);
        // The test process made these files, so they are handed to the login user, whose rights
        // then decide the outcome. With -h a symbolic link is changed itself and not followed.
        SshdFixture::run(
            {"/bin/chown", "-R", "-h", m_server.user() + ":" + m_server.user(), folder});
        // Has to follow the chown, which sets the group of everything in the folder.
        if (kind == "group") // a group the user does not belong to: a new file could not get it
            SshdFixture::run({"/bin/chgrp", "daemon", folder + "/name.txt"});
        const QString named = folder + "/name.txt";
        const QString target = kind == "symlink" || kind == "hardlink" ? real : named;
        // For a new name this stat fails and the struct stays zero; the comparisons with it are
        // skipped for that kind.
        struct stat before {};
        ::stat(target.toUtf8().constData(), &before);

        const QString local = m_server.dir() + "/new.txt";
        TestSupport::writeFile(local, "new bytes\n");
        std::atomic_bool cancel{false};
        const int fd = ::open(local.toUtf8().constData(), O_RDONLY);
        // SFTP resolves a relative path from the login folder, here the user's home.
        const QByteArray remote = QDir(m_server.home()).relativeFilePath(named).toUtf8();
        const Status s = client.upload(fd, remote, cancel);
        ::close(fd);
        QCOMPARE(s.ok(), succeeds);

        const QByteArray expected = succeeds ? QByteArray("new bytes\n") : old;
        QCOMPARE(TestSupport::readFile(named), expected);
        struct stat after {};
        QCOMPARE(::stat(target.toUtf8().constData(), &after), 0);
        // A new file is created as open-create would: its mode passes the server's umask,
        // which the test's sshd inherits from this process.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        // 07777 covers the set-id and sticky bits as well. For a new file 0644 under a umask of
        // 077 gives 0600; an existing file keeps its mode whatever the umask.
        QCOMPARE(int(after.st_mode & 07777), kind == "none" ? mode & ~int(mask) : mode);
        if (kind != "none") {
            // The same inode shows that the bytes went into the existing file. Renaming a
            // temporary over it would give a new inode, detach the other hard link and lose the
            // foreign group.
            QCOMPARE(after.st_ino, before.st_ino);
            QCOMPARE(after.st_gid, before.st_gid);
            QCOMPARE(after.st_nlink, before.st_nlink);
        }
        if (kind == "symlink" || kind == "hardlink")
            QCOMPARE(TestSupport::readFile(real), expected);
        QCOMPARE(QFileInfo(named).isSymLink(), kind == "symlink");
        // No temporary is left beside it.
        const QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot
                                                        | QDir::Hidden | QDir::System);
        // The link kinds leave name.txt and real.txt, the others only name.txt.
        QCOMPARE(left.size(), kind == "symlink" || kind == "hardlink" ? 2 : 1);
    }

    // An upload broken off halfway leaves the old file as it was, and no temporary.
    void brokenOffUploadKeepsTheOldFile_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::newRow("over an existing file") << true;
        QTest::newRow("new name") << false;
    }

    void brokenOffUploadKeepsTheOldFile()
    {
        QFETCH(bool, existing);
        SFTPClient client;
        QVERIFY(login(client));
        const QString folder = m_server.home() + (existing ? "/broken-old" : "/broken-new");
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        if (existing)
            TestSupport::writeFile(folder + "/data.bin", "old");
        SshdFixture::run({"/bin/chown", "-R", m_server.user() + ":" + m_server.user(), folder});
        const QString local = m_server.dir() + "/large.bin";
        // Large enough that the first progress report arrives long before the end, so the
        // cancellation falls in the middle of the transfer.
        TestSupport::writeFile(local, QByteArray(8 * 1024 * 1024, 'x'));
        std::atomic_bool cancel{false};
        qint64 seen = 0;
        const int fd = ::open(local.toUtf8().constData(), O_RDONLY);
        const Status s = client.upload(fd,
                                       QDir(m_server.home()).relativeFilePath(folder).toUtf8()
                                           + "/data.bin",
                                       cancel, [&](qint64 n) {
                                           // The first report sets the flag from inside the
                                           // running upload, so the break does not depend on
                                           // timing or a second thread.
                                           seen = n;
                                           cancel = true;
                                       });
        ::close(fd);
        QVERIFY(!s.ok());
        // Shows that data had already been sent; an upload refused at the start would leave the
        // old file intact as well and prove nothing.
        QVERIFY(seen > 0);
        const QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot
                                                        | QDir::Hidden | QDir::System);
        QCOMPARE(left, existing ? QStringList{"data.bin"} : QStringList());
        if (existing)
            QCOMPARE(TestSupport::readFile(folder + "/data.bin"), QByteArray("old"));
        // The connection stays usable after the abandoned transfer.
        TestSupport::writeFile(local, "whole");
        const int again = ::open(local.toUtf8().constData(), O_RDONLY);
        // The flag is still set from the first upload and would break off this one too.
        cancel = false;
        // Uses the same client without a new login, so answers left over from the broken transfer
        // would disturb this upload.
        QVERIFY(client
                    .upload(again,
                            QDir(m_server.home()).relativeFilePath(folder).toUtf8() + "/data.bin",
                            cancel)
                    .ok());
        ::close(again);
        QCOMPARE(TestSupport::readFile(folder + "/data.bin"), QByteArray("whole"));
    }
};

TX_TEST_MAIN_GUI(SFTPClientTest)
#include "tst_sftpclient.moc"
