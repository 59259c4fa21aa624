/*
 * Checks a command-line SFTP exchange from outside, by its exit code and the lines it prints. One
 * server is started before the first test and shared by all of them, so what a test leaves in the
 * server's home is there for the next. Each test first prepares the server's side (known hosts,
 * files, authorized keys), then starts the program through one helper and compares its output. The
 * successful runs cover password and key login; the table of errors starts from the password
 * arguments and spoils one thing per row.
 */
#include "sshdfixture.h"

#include <QCoreApplication>

// The developer SFTP exchange, run as the program itself against a real sshd.
class SFTPSmokeTest : public QObject
{
    Q_OBJECT

private:
    SshdFixture m_server;

    // The status tells three kinds of end apart: -1 when the program did not finish (or never
    // started), -2 when it crashed, otherwise its own exit code. So a test that expects 1 cannot
    // pass on a hang or a crash.
    struct Outcome {
        int status = -1;
        QStringList lines;
    };

    // The input is written whole and the channel then closed, so a program that reads on meets the
    // end of input instead of waiting. Standard error is kept apart and not returned; blank lines
    // are dropped, so positions in the list count only lines with text.
    Outcome runSmoke(const QStringList &arguments, const QByteArray &input = {})
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.start(TX_BINARY, arguments);
        p.write(input);
        p.closeWriteChannel();
        Outcome o;
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            return o;
        }
        o.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
        o.lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        return o;
    }

    QString target() const { return QString("127.0.0.1:%1").arg(m_server.port()); }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip here skips every test of the class, so a machine that cannot run the server
        // reports no failures.
        if (!m_server.start())
            QSKIP(qPrintable(m_server.error()));
    }

    void passwordExchange()
    {
        m_server.trustServer();
        m_server.putFile("visible.txt", "x");
        const Outcome o = runSmoke({"--sftp-smoke", target(), m_server.user()},
                                   m_server.password().toUtf8() + "\n");
        QCOMPARE(o.status, 0);
        const qsizetype n = o.lines.size();
        // Three listing entries and four step lines make the least of 7. The home may hold more:
        // with 9 lines the first 5 are the listing, checked in no order, and the last 4 the steps,
        // checked exactly.
        QVERIFY(n >= 7);
        const QStringList listing = o.lines.mid(0, n - 4);
        QVERIFY(listing.contains("SFTP-SMOKE: ."));
        QVERIFY(listing.contains("SFTP-SMOKE: .."));
        QVERIFY(listing.contains("SFTP-SMOKE: visible.txt"));
        QCOMPARE(o.lines.mid(n - 4),
                 (QStringList{"SFTP-SMOKE: mkdir OK", "SFTP-SMOKE: upload OK",
                              "SFTP-SMOKE: download OK → hola desde Talvorandix",
                              "SFTP-SMOKE: cleanup OK"}));
        // Looks at the server's disk itself, so the cleanup line alone is not taken as proof.
        QVERIFY(!QFile::exists(m_server.home() + "/prueba-talvorandix"));
    }

    void keyExchange_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<QStringList>("first");
        QTest::newRow("ed25519") << "ed25519" << QStringList{}
                                 << QStringList{"SFTP-SMOKE: usando clave ed25519"};
        QTest::newRow("pem rsa") << "rsa" << QStringList{"-m", "PEM"}
                                 << QStringList{"SFTP-SMOKE: PEM convertida a OpenSSH",
                                                "SFTP-SMOKE: usando clave RSA"};
    }

    void keyExchange()
    {
        QFETCH(QString, type);
        QFETCH(QStringList, extra);
        QFETCH(QStringList, first);
        m_server.trustServer();
        const QString key = SshdFixture::makeKey(m_server.dir() + "/smoke-" + type, type, extra);
        m_server.authorize(key + ".pub");
        const Outcome o = runSmoke({"--sftp-smoke-key", target(), m_server.user(), key});
        QCOMPARE(o.status, 0);
        // Compares only as many leading lines as the row names: one for ed25519, two for the PEM
        // key, whose conversion must be reported before its use.
        QCOMPARE(o.lines.mid(0, first.size()), first);
        QCOMPARE(o.lines.last(), QString("SFTP-SMOKE: cleanup OK"));
    }

    void errors_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty host") << "empty host"
                                    << "SFTP-SMOKE ERROR: host vacío";
        QTest::newRow("unknown host") << "unknown host"
                                      << "SFTP-SMOKE ERROR: ";
        QTest::newRow("changed key") << "changed key"
                                     << "SFTP-SMOKE ERROR: ";
        QTest::newRow("protected key") << "protected key"
                                       << "SFTP-SMOKE ERROR: ";
        QTest::newRow("missing key file") << "missing key file"
                                          << "SFTP-SMOKE ERROR: ";
        QTest::newRow("folder exists") << "folder exists"
                                       << "SFTP-SMOKE ERROR: ";
    }

    void errors()
    {
        QFETCH(QString, mode);
        QFETCH(QString, error);
        m_server.trustServer();
        QStringList args{"--sftp-smoke", target(), m_server.user()};
        const QString key = m_server.dir() + "/smoke-error";
        if (mode == "empty host")
            args[1] = QString(":%1").arg(m_server.port());
        if (mode == "unknown host")
            SshdFixture::writeKnownHosts("");
        if (mode == "changed key") {
            SshdFixture::makeKey(key, "ed25519");
            // A public key line is type, key and comment, parted by spaces; the first two after
            // the host pattern make a known hosts entry. The key was just generated, so it differs
            // from the one the server presents.
            const QList<QByteArray> f = TestSupport::readFile(key + ".pub").split(' ');
            SshdFixture::writeKnownHosts(m_server.hostPattern().toUtf8() + ' ' + f[0] + ' ' + f[1]
                                         + '\n');
        }
        if (mode == "protected key") {
            SshdFixture::makeKey(key, "ed25519", {"-N", "secret"});
            // The key is authorized, so the server has no reason to refuse it: what stands in the
            // way is its passphrase.
            m_server.authorize(key + ".pub");
            args = QStringList{"--sftp-smoke-key", target(), m_server.user(), key};
        }
        if (mode == "missing key file")
            args = QStringList{"--sftp-smoke-key", target(), m_server.user(), key + "-none"};
        if (mode == "folder exists")
            m_server.putFile("prueba-talvorandix/keep", "x");
        const Outcome o = runSmoke(args, m_server.password().toUtf8() + "\n");
        QCOMPARE(o.status, 1);
        QVERIFY(!o.lines.isEmpty());
        // A row with the bare prefix accepts any reason; only the empty host fixes the wording.
        QVERIFY2(o.lines.last().startsWith(error), qPrintable(o.lines.last()));
        QCOMPARE(o.lines.filter("SFTP-SMOKE ERROR").size(), 1);
        if (mode == "unknown host" || mode == "changed key")
            QCOMPARE(o.lines.size(), 1); // refused before authenticating
        if (mode == "folder exists") {
            QVERIFY(!o.lines.contains("SFTP-SMOKE: mkdir OK"));
            // The file inside must survive: a failed run may not clean up a folder it did not
            // create.
            QVERIFY(QFile::exists(m_server.home() + "/prueba-talvorandix/keep"));
            QDir(m_server.home() + "/prueba-talvorandix").removeRecursively();
        }
    }
};

TX_TEST_MAIN_GUI(SFTPSmokeTest)
#include "tst_sftpsmoke.moc"
