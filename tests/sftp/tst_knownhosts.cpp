/*
 * Checks KnownHosts against hand-built known-hosts text and, where they can be run, against
 * OpenSSH's own tools. blob() and line() build records, the data-driven slots feed them to
 * matchesHost() or to parse() and check(), and the verdict and line number are compared with the
 * row. The slots that need real files write them below m_dir, which initTestCase() sets first. The
 * stray-byte rows go one step further when run as root: they start an sshd once, keep it in
 * m_server for the rows that follow, and hold the verdict against what ssh says.
 */
#include "sftp/knownhosts.h"
#include "sshdfixture.h"

#include <QGuiApplication>

#include <QDir>
#include <QProcess>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

// Our reading of OpenSSH's known-hosts file: patterns, markers, verdicts, and a file
// that is not what it should be.
class KnownHostsTest : public QObject
{
    Q_OBJECT

private:
    // A well-formed key blob of the given type; tail makes keys differ.
    static QByteArray blob(const QByteArray &type, const QByteArray &tail)
    {
        // An SSH string starts with its length in four bytes, high byte first: "ssh-ed25519" has
        // 11 characters, so the blob begins 00 00 00 0b. The tail gets no length of its own; with
        // tail "K" the blob is 4 + 11 + 1 = 16 bytes, enough to compare as bytes. A caller that
        // needs a key ssh can decode must put the length into the tail.
        QByteArray b;
        const quint32 n = quint32(type.size());
        b.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
        return b + type + tail;
    }
    // One whole record. The type goes in twice, as text and inside the blob, from the same
    // argument, so the two agree. Callers put a marker such as "@revoked " in front, with its
    // blank.
    static QByteArray line(const QByteArray &patterns, const QByteArray &type,
                           const QByteArray &tail)
    {
        return patterns + ' ' + type + ' ' + blob(type, tail).toBase64() + " comment\n";
    }
    // Shared by the slots that write files; each uses names of its own there, so they do not
    // disturb one another.
    QString m_dir;
    std::unique_ptr<SshdFixture> m_server; // started by the first test that compares with ssh

private Q_SLOTS:
    void initTestCase()
    {
        m_dir = TestSupport::root() + "/kh";
        QDir().mkpath(m_dir);
    }

    // The host column is in the form the lookup uses, as hostName() gives it: lower case, and with
    // brackets and port when the port is not 22.
    void matchesHost_data()
    {
        QTest::addColumn<QByteArray>("patterns");
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<bool>("matches");
        QTest::newRow("plain") << QByteArray("example.org") << QByteArray("example.org") << true;
        QTest::newRow("case ignored")
            << QByteArray("Example.ORG") << QByteArray("example.org") << true;
        QTest::newRow("in a list")
            << QByteArray("a.net,example.org,1.2.3.4") << QByteArray("1.2.3.4") << true;
        QTest::newRow("other host")
            << QByteArray("example.org") << QByteArray("example.com") << false;
        QTest::newRow("no prefix match")
            << QByteArray("example") << QByteArray("example.org") << false;
        QTest::newRow("star") << QByteArray("*.example.org") << QByteArray("ssh.example.org")
                              << true;
        QTest::newRow("question mark")
            << QByteArray("host?.lan") << QByteArray("host7.lan") << true;
        // Between "host" and ".lan" stand two characters here, and one '?' covers exactly one.
        QTest::newRow("question mark is one byte")
            << QByteArray("host?.lan") << QByteArray("host17.lan") << false;
        // The positive pattern matches first and the negated one comes after it, so the matcher
        // may not stop at the first hit: a negated match rules out the whole list.
        QTest::newRow("negation wins")
            << QByteArray("*.lan,!bad.lan") << QByteArray("bad.lan") << false;
        // Not being excluded is not enough: without a positive pattern that fits, the list matches
        // nothing.
        QTest::newRow("negation alone")
            << QByteArray("!bad.lan") << QByteArray("good.lan") << false;
        QTest::newRow("bracketed port")
            << QByteArray("[h.lan]:2222") << QByteArray("[h.lan]:2222") << true;
        QTest::newRow("port differs")
            << QByteArray("[h.lan]:2222") << QByteArray("[h.lan]:2223") << false;
        // A bare name speaks for port 22. It must not vouch for another server that listens on
        // port 2222 of the same host.
        QTest::newRow("default port is bare")
            << QByteArray("h.lan") << QByteArray("[h.lan]:2222") << false;
        // The hash covers the whole text, brackets and port included, so the host has to be hashed
        // in just that form to be found.
        QTest::newRow("hashed") << SshdFixture::hashedPattern("[h.lan]:2222")
                                << QByteArray("[h.lan]:2222") << true;
        QTest::newRow("hashed, other host")
            << SshdFixture::hashedPattern("h.lan") << QByteArray("g.lan") << false;
        // Has the head of a hashed pattern but no usable salt and hash behind it; this must end as
        // a plain mismatch.
        QTest::newRow("hashed, broken") << QByteArray("|1|xx|yy") << QByteArray("h.lan") << false;
    }

    void matchesHost()
    {
        QFETCH(QByteArray, patterns);
        QFETCH(QByteArray, host);
        QFETCH(bool, matches);
        QCOMPARE(KnownHosts::matchesHost(patterns, host), matches);
    }

    // Port 22 leaves the name bare and lower-cased. For an IPv6 address the brackets also keep its
    // own colons apart from the one before the port.
    void hostName()
    {
        QCOMPARE(KnownHosts::hostName("Server.LAN", 22), QByteArray("server.lan"));
        QCOMPARE(KnownHosts::hostName("::1", 2222), QByteArray("[::1]:2222"));
    }

    // Each row is asked about h.lan with the ssh-ed25519 key of tail "K", so a record with "K" is
    // the right key and one with "X" a different key. The line is the 1-based number of the record
    // that decided; the rows for known and unknown expect 0.
    void check_data()
    {
        QTest::addColumn<QByteArray>("file");
        // Carried as int, which QTest can store and print without the enum being registered as a
        // meta type.
        QTest::addColumn<int>("verdict");
        QTest::addColumn<int>("line");
        using V = KnownHosts::Verdict;
        const QByteArray longLine = "# " + QByteArray(10 * 1024, 'x') + "\n"
                                    + line(QByteArray(12 * 1024, 'a'), "ssh-ed25519", "long");
        QTest::newRow("empty") << QByteArray() << int(V::unknown) << 0;
        QTest::newRow("same key") << line("h.lan", "ssh-ed25519", "K") << int(V::known) << 0;
        QTest::newRow("changed") << line("h.lan", "ssh-ed25519", "X") << int(V::changed) << 1;
        QTest::newRow("changed after long lines")
            << longLine + line("h.lan", "ssh-ed25519", "X") << int(V::changed) << 3;
        QTest::newRow("known after long lines")
            << longLine + line("h.lan", "ssh-ed25519", "K") << int(V::known) << 0;
        QTest::newRow("one of several keys")
            << line("h.lan", "ssh-rsa", "R") + line("h.lan", "ssh-ed25519", "K") << int(V::known)
            << 0;
        QTest::newRow("other type only") << line("h.lan", "ssh-rsa", "R") << int(V::otherType) << 1;
        QTest::newRow("changed beats other type")
            << line("h.lan", "ssh-rsa", "R") + line("h.lan", "ssh-ed25519", "X") << int(V::changed)
            << 2;
        QTest::newRow("revoked even if recorded")
            << line("h.lan", "ssh-ed25519", "K") + "@revoked " + line("*", "ssh-ed25519", "K")
            << int(V::revoked) << 2;
        QTest::newRow("revoked other key does not matter")
            << "@revoked " + line("*", "ssh-ed25519", "X") + line("h.lan", "ssh-ed25519", "K")
            << int(V::known) << 0;
        // Such a record names a key that signs host certificates. Compared as a host key, it would
        // wrongly give changed for h.lan.
        QTest::newRow("certificate authority is not a host key")
            << "@cert-authority " + line("*.lan", "ssh-ed25519", "X") << int(V::unknown) << 0;
        QTest::newRow("unknown marker ignored")
            << "@future " + line("h.lan", "ssh-ed25519", "X") << int(V::unknown) << 0;
        QTest::newRow("other hosts only")
            << line("g.lan", "ssh-ed25519", "X") << int(V::unknown) << 0;
        QTest::newRow("bad base64 skipped")
            << QByteArray("h.lan ssh-ed25519 !!!notbase64\n") << int(V::unknown) << 0;
        QTest::newRow("tabs between fields")
            << QByteArray("  \th.lan\tssh-ed25519\t") + blob("ssh-ed25519", "X").toBase64() + "\n"
            << int(V::changed) << 1;
        // No comment follows the key, so the CR ends up on the key field itself and must not spoil
        // its decoding.
        QTest::newRow("CRLF line ends")
            << "h.lan ssh-ed25519 " + blob("ssh-ed25519", "X").toBase64() + "\r\n"
            << int(V::changed) << 1;
    }

    void check()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, verdict);
        QFETCH(int, line);
        const KnownHosts::Match m = KnownHosts::parse(file).check("h.lan",
                                                                  blob("ssh-ed25519", "K"));
        QCOMPARE(int(m.verdict), verdict);
        QCOMPARE(m.line, line);
    }

    // A line for the server that ends in stray bytes, read by us and by OpenSSH's own
    // client against the same server: OpenSSH's key decoder passes over every white space
    // but a blank or tab, which end fields, and a NUL ends the line. Where the server
    // runs (root), ssh itself confirms each row.
    void strayBytesReadAsOpenSSHReadsThem_data()
    {
        // Empty, or "@revoked " with its blank; it is put straight before the host.
        QTest::addColumn<QByteArray>("marker");
        QTest::addColumn<bool>("serverKey"); // else another key of the same type
        QTest::addColumn<QByteArray>("tail"); // after the key, before the line break
        QTest::addColumn<int>("verdict");
        using V = KnownHosts::Verdict;
        const struct {
            const char *name;
            QByteArray tail;
            V verdict;
        } rows[] = {
            {"CR", "\r", V::changed},
            {"CR CR", "\r\r", V::changed},
            {"CR and blank", "\r ", V::changed},
            {"blank and CR", " \r", V::changed},
            {"CR and tab", "\r\t", V::changed},
            {"form feed", "\f", V::changed},
            {"form feed and blank", "\f ", V::changed},
            {"vertical tab", "\v", V::changed},
            {"vertical tab and CR", "\v\r", V::changed},
            {"NUL", QByteArray("\0", 1), V::changed},
            {"NUL and more", QByteArray("\0junk", 5), V::changed},
            {"comment and CR", " comment\r", V::changed},
            {"bell", "\a", V::unknown},
            {"no-break space", "\xc2\xa0", V::unknown},
            {"byte 0x85", "\x85", V::unknown},
        };
        // These rows record a key that is not the server's. A line that was understood then gives
        // changed, one that was thrown out gives unknown, so the verdict shows which of the two
        // happened.
        for (const auto &row : rows)
            QTest::newRow(row.name) << QByteArray() << false << row.tail << int(row.verdict);
        QTest::newRow("own key, form feed")
            << QByteArray() << true << QByteArray("\f") << int(V::known);
        QTest::newRow("own key, CR and blank")
            << QByteArray() << true << QByteArray("\r ") << int(V::known);
        QTest::newRow("revoked, vertical tab")
            << QByteArray("@revoked ") << true << QByteArray("\v") << int(V::revoked);
        // The bell spoils the key, so the line is dropped and its revocation with it.
        QTest::newRow("revoked, bell")
            << QByteArray("@revoked ") << true << QByteArray("\a") << int(V::unknown);
    }

    void strayBytesReadAsOpenSSHReadsThem()
    {
        QFETCH(QByteArray, marker);
        QFETCH(bool, serverKey);
        QFETCH(QByteArray, tail);
        QFETCH(int, verdict);
        // Only root can make the account the server needs. Without a server the row still checks
        // our own reading, with a made-up host and key.
        if (!m_server && ::geteuid() == 0) {
            m_server = std::make_unique<SshdFixture>();
            QVERIFY2(m_server->start(), qPrintable(m_server->error()));
        }
        const QByteArray host = m_server ? m_server->hostPattern().toUtf8() : "h.lan";
        const QByteArray own = m_server ? QByteArray::fromBase64(m_server->hostKey().split(' ')[1])
                                        : blob("ssh-ed25519", "K");
        // OpenSSH ignores a line whose key it cannot read: the other key is a real one.
        const QByteArray other = blob("ssh-ed25519",
                                      QByteArray("\0\0\0\x20", 4) + QByteArray(32, 'X'));
        // The file gets this key while check() is asked about own, so serverKey decides between a
        // match and a mismatch.
        const QByteArray recorded = serverKey ? own : other;
        const QString file = m_dir + "/stray";
        QVERIFY(TestSupport::writeFile(file, marker + host + " ssh-ed25519 " + recorded.toBase64()
                                                 + tail + "\n"));
        const Result<KnownHosts> read = KnownHosts::read(file);
        QVERIFY(read.ok());
        QCOMPARE(int(read->check(host, own).verdict), verdict);
        if (!m_server)
            return;

        QProcess ssh;
        // Our file is the only source of host keys, as the global one is /dev/null. Strict
        // checking makes ssh refuse instead of adding the key, batch mode keeps it from waiting
        // for input, and with no authentication method allowed even a known host ends in a failed
        // login.
        ssh.start("/usr/bin/ssh",
                  {"-o", "UserKnownHostsFile=" + file, "-o", "GlobalKnownHostsFile=/dev/null", "-o",
                   "StrictHostKeyChecking=yes", "-o", "BatchMode=yes", "-o",
                   "PreferredAuthentications=none", "-p", QString::number(m_server->port()),
                   "nobody@127.0.0.1", "true"});
        QVERIFY(ssh.waitForFinished(30000));
        const QByteArray said = ssh.readAllStandardError();
        using V = KnownHosts::Verdict;
        // ssh is meant to fail in all four cases, so its message has to tell them apart, not its
        // exit code. "Permission denied" stands for known because authentication starts only after
        // the host key was accepted.
        const char *expected = verdict == int(V::changed)   ? "HOST IDENTIFICATION HAS CHANGED"
                               : verdict == int(V::revoked) ? "REVOKED HOST KEY DETECTED"
                               : verdict == int(V::known)   ? "Permission denied"
                                                            : "host key is known for";
        QVERIFY2(said.contains(expected), said.constData());
    }

    void fingerprintAsOpenSSHPrintsIt()
    {
        // ssh-keygen -l prints the same text for the same key.
        const QString key = m_dir + "/fp";
        QVERIFY(!SshdFixture::makeKey(key, "ed25519").isEmpty());
        QProcess p;
        p.start("/usr/bin/ssh-keygen", {"-l", "-E", "sha256", "-f", key + ".pub"});
        QVERIFY(p.waitForFinished(10000));
        // The line reads bits, fingerprint, comment, type; the fingerprint is field 1 and carries
        // its "SHA256:" in front, which fingerprint() has to give as well.
        const QByteArray printed = p.readAllStandardOutput().split(' ').value(1);
        const QByteArray b64 = TestSupport::readFile(key + ".pub").split(' ').value(1);
        QCOMPARE(KnownHosts::fingerprint(QByteArray::fromBase64(b64)),
                 QString::fromLatin1(printed));
    }

    void readRefusesWhatIsNotARegularFile()
    {
        const QString fifo = m_dir + "/fifo";
        // mkfifo fails when the name is taken, so the folder must not hold a fifo from an earlier
        // run.
        QVERIFY(::mkfifo(fifo.toUtf8().constData(), 0600) == 0);
        // No writer ever comes: a blocking open would hang here.
        const Result<KnownHosts> r = KnownHosts::read(fifo);
        QVERIFY(!r.ok());
        // Opening a fifo for writing can block too, as nobody reads the other end.
        QVERIFY(!KnownHosts::append(fifo, "h.lan", blob("ssh-ed25519", "K")).ok());

        QVERIFY(!KnownHosts::read(m_dir).ok()); // a folder

        const QString big = m_dir + "/big";
        QFile f(big);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // One byte past the limit. resize() sets the length without writing the content, so the
        // test stays quick.
        QVERIFY(f.resize(KnownHosts::maxFileSize + 1));
        f.close();
        QVERIFY(!KnownHosts::read(big).ok());

        // A file that does not exist is no error: it reads as an empty list, as for a user who has
        // not connected anywhere yet.
        const Result<KnownHosts> missing = KnownHosts::read(m_dir + "/none");
        QVERIFY(missing.ok());
        QVERIFY(missing->entries().isEmpty());
    }

    void appendKeepsLinesApart()
    {
        const QString path = m_dir + "/new/.ssh/known_hosts";
        // Only the parent is made here, so append() has to create .ssh itself, with mode 0700, and
        // the file in it with 0600.
        QDir().mkpath(m_dir + "/new");
        QVERIFY(KnownHosts::append(path, "[h.lan]:2222", blob("ssh-ed25519", "K")).ok());
        struct stat st {};
        QCOMPARE(::stat(path.toUtf8().constData(), &st), 0);
        // st_mode also holds the file type; the mask leaves the permission bits.
        QCOMPARE(st.st_mode & 0777, 0600u);
        QCOMPARE(::stat((m_dir + "/new/.ssh").toUtf8().constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0700u);

        // A last line without its line break does not swallow the new one.
        TestSupport::writeFile(path,
                               "other.lan ssh-ed25519 " + blob("ssh-ed25519", "O").toBase64());
        // Joined to the old line, the new record would be read as its comment, and the count below
        // would be 1 instead of 2.
        QVERIFY(KnownHosts::append(path, "h.lan", blob("ssh-ed25519", "K")).ok());
        const Result<KnownHosts> back = KnownHosts::read(path);
        QVERIFY(back.ok());
        QCOMPARE(back->entries().size(), 2);
        QCOMPARE(int(back->check("h.lan", blob("ssh-ed25519", "K")).verdict),
                 int(KnownHosts::Verdict::known));
        QCOMPARE(int(back->check("other.lan", blob("ssh-ed25519", "O")).verdict),
                 int(KnownHosts::Verdict::known));
    }
};

TX_TEST_MAIN_GUI(KnownHostsTest)
#include "tst_knownhosts.moc"
