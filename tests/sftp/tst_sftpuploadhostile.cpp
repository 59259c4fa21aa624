#include "hostileserverfixture.h"
#include "model/l10n.h"
#include "platform/userdefaults.h"
#include "sftp/sftpbrowserhost.h"
#include "sftp/sftpbrowserwindowcontroller.h"
#include "sftp/sftpclient.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include <fcntl.h>
#include <future>
#include <thread>
#include <unistd.h>

// Uploads the one file it is given; never trusts a new key.
class UploadTestHost : public SFTPBrowserHost
{
public:
    explicit UploadTestHost(const QString &file) : m_file(file) {}
    void chooseUploadFiles(QWidget *, Answer<QStringList> answer) override { answer({m_file}); }
    void askTrust(QWidget *, const QString &, qint64, const HostKeyCheck &,
                  Answer<bool> answer) override
    {
        answer(false);
    }

private:
    QString m_file;
};

// Uploads against a server whose copy-data or writes misbehave: the file under the name
// ends old or new, never a mix, no step waits without end, and each failure says what
// became of the file.
class SFTPUploadHostileTest : public QObject
{
    Q_OBJECT

private:
    static QByteArray pattern(qsizetype size, int seed)
    {
        QByteArray b(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i)
            b[i] = char(i * seed + i / 1000);
        return b;
    }

    static bool login(HostileServerFixture &server, SFTPClient &client, const char *user = "u")
    {
        server.trust();
        return client.connect("127.0.0.1", server.port(), user).ok()
               && client.checkHostKey().state == HostKeyCheck::State::known
               && client.authenticatePassword("p").ok() && client.openSFTP().ok();
    }

    // The folder of a mode with an old file "target.bin" in it.
    static QString prepare(const HostileServerFixture &server, const QString &mode,
                           const QByteArray &old)
    {
        const QString folder = server.uploads() + "/" + mode;
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        TestSupport::writeFile(folder + "/target.bin", old);
        return folder;
    }

    static QStringList entries(const QString &folder)
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden
                                      | QDir::System);
    }

    // Uploads bytes to up/MODE/target.bin on a thread; the result, or nothing when the
    // upload has not ended within `within` ms.
    struct Run {
        std::future<Status> result;
        std::thread thread;
        int fd = -1;
        ~Run()
        {
            if (thread.joinable())
                thread.join();
            if (fd >= 0)
                ::close(fd);
        }
    };

    static void start(Run &run, SFTPClient &client, const QString &local, const QString &mode,
                      const std::atomic_bool &cancel,
                      std::function<void(const QString &)> notice = {})
    {
        run.fd = ::open(local.toUtf8().constData(), O_RDONLY);
        std::promise<Status> promise;
        run.result = promise.get_future();
        const QByteArray remote = "up/" + mode.toUtf8() + "/target.bin";
        // As the browser's worker runs it: under a watch with the cancel flag.
        run.thread = std::thread([&client, &cancel, fd = run.fd, remote, notice,
                                  promise = std::move(promise)]() mutable {
            const SFTPClient::Watch watch(client, &cancel);
            promise.set_value(client.upload(fd, remote, cancel, {}, notice));
        });
    }

    // Whether the upload ended within the time; if not, the server is stopped, which
    // frees the thread that waits for it.
    static bool ends(Run &run, HostileServerFixture &server, int seconds)
    {
        if (run.result.wait_for(std::chrono::seconds(seconds)) == std::future_status::ready)
            return true;
        server.stop();
        return false;
    }

    QString m_local;

private Q_SLOTS:
    void initTestCase()
    {
        m_local = TestSupport::root() + "/new.bin";
        TestSupport::writeFile(m_local, pattern(3 * 1024 * 1024 + 7, 7));
    }

    // The person disconnects while the server copies the new content over the file: the
    // commit goes on, and the file ends whole, without its old tail and its temporary.
    void browserDisconnectDuringTheCommit()
    {
        UserDefaults::standard().setValue(L10n::languageOverrideKey, 2);
        L10n::resetForTesting();
        HostileServerFixture server;
        QVERIFY2(server.start(), qPrintable(server.error()));
        const QString folder = prepare(server, "copystall", pattern(5 * 1024 * 1024, 3));
        QFile::copy(m_local, folder + "/../new.bin"); // the name the upload keeps
        server.trust();
        SFTPBrowserWindowController c(
            std::make_unique<UploadTestHost>(server.uploads() + "/new.bin"));
        c.showWindow();
        c.hostField->setText("127.0.0.1");
        c.portField->setText(QString::number(server.port()));
        c.userField->setText("uploader");
        c.passField->setText("p");
        QTest::mouseClick(c.connectButton, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(c.statusText().contains(" items"), 20000);
        int row = -1;
        for (int r = 0; r < c.tableView->model()->rowCount(); ++r) {
            if (c.tableView->model()->index(r, 0).data().toString().contains("copystall"))
                row = r;
        }
        QVERIFY(row >= 0);
        c.tableView->setCurrentIndex(c.tableView->model()->index(row, 0));
        c.openSelection();
        QTRY_VERIFY_WITH_TIMEOUT(c.currentPath() == "copystall"
                                     && c.statusText().contains(" items"),
                                 20000);
        // The file is uploaded under the name of the local one.
        QVERIFY(QFile::rename(folder + "/target.bin", folder + "/new.bin"));
        c.uploadFiles();
        QVERIFY(server.waitForLine("stalling copy"));
        QTest::mouseClick(c.disconnectButton, Qt::LeftButton);
        QCOMPARE(c.statusText(), QString("Disconnected — the server is finishing the replacement "
                                         "of «copystall/new.bin»; this cannot be stopped"));
        QVERIFY(server.waitForLine("copy done"));
        QTRY_COMPARE_WITH_TIMEOUT(entries(folder), QStringList{"new.bin"}, 10000);
        QCOMPARE(TestSupport::readFile(folder + "/new.bin"), TestSupport::readFile(m_local));
    }

    // The server copies the finished temporary over the file for longer than the stall
    // limit, or a cancel comes meanwhile: the commit is waited for, and the old file's
    // longer tail is cut.
    void commitIsNotCut_data()
    {
        QTest::addColumn<bool>("cancelDuringCopy");
        QTest::newRow("the stall limit passes") << false;
        QTest::newRow("cancel") << true;
    }

    void commitIsNotCut()
    {
        QFETCH(bool, cancelDuringCopy);
        HostileServerFixture server;
        QVERIFY2(server.start(), qPrintable(server.error()));
        const QString folder = prepare(server, "copystall", pattern(5 * 1024 * 1024, 3));
        SFTPClient client;
        client.setStallLimit(std::chrono::seconds(1));
        QVERIFY(login(server, client));
        std::atomic_bool cancel = false;
        Run run;
        start(run, client, m_local, "copystall", cancel);
        QVERIFY(server.waitForLine("stalling copy"));
        if (cancelDuringCopy)
            cancel = true;
        QVERIFY(server.waitForLine("copy done"));
        QVERIFY2(ends(run, server, 20), "the upload still waits");
        const Status s = run.result.get();
        QVERIFY2(s.ok(), qPrintable(s.error()));
        QCOMPARE(TestSupport::readFile(folder + "/target.bin"), TestSupport::readFile(m_local));
        QCOMPARE(entries(folder), QStringList{"target.bin"});
    }

    // The connection ends while the server copies: the server still cuts the file to the
    // new size (sent before the copy), and the message says the outcome is not known.
    void connectionLostDuringTheCommit()
    {
        HostileServerFixture server;
        QVERIFY2(server.start(), qPrintable(server.error()));
        const QString folder = prepare(server, "copydrop", pattern(5 * 1024 * 1024, 3));
        SFTPClient client;
        QVERIFY(login(server, client));
        const std::atomic_bool cancel = false;
        Run run;
        start(run, client, m_local, "copydrop", cancel);
        QVERIFY(server.waitForLine("copy done"));
        QVERIFY2(ends(run, server, 20), "the upload still waits");
        const Status s = run.result.get();
        QVERIFY(!s.ok());
        QVERIFY2(s.error().contains("may be incomplete"), qPrintable(s.error()));
        QTRY_COMPARE(TestSupport::readFile(folder + "/target.bin"), TestSupport::readFile(m_local));
    }

    // The copy fails half-way (a full disk): the upload is completed by writing into the
    // file; where that fails too, the message says the file is incomplete, in the
    // server's own words.
    void failedCopy_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("the write into the file succeeds") << "copyfail" << true;
        QTest::newRow("the write into the file fails too") << "copyfailfull" << false;
    }

    void failedCopy()
    {
        QFETCH(QString, mode);
        QFETCH(bool, succeeds);
        HostileServerFixture server;
        QVERIFY2(server.start(), qPrintable(server.error()));
        const QString folder = prepare(server, mode, pattern(5 * 1024 * 1024, 3));
        SFTPClient client;
        QVERIFY(login(server, client));
        const std::atomic_bool cancel = false;
        Run run;
        start(run, client, m_local, mode, cancel);
        QVERIFY2(ends(run, server, 30), "the upload still waits");
        const Status s = run.result.get();
        QCOMPARE(s.ok(), succeeds);
        if (succeeds) {
            QCOMPARE(TestSupport::readFile(folder + "/target.bin"), TestSupport::readFile(m_local));
        } else {
            QVERIFY2(s.error().contains("the remote file is incomplete"), qPrintable(s.error()));
            QVERIFY2(s.error().contains("No space left on device"), qPrintable(s.error()));
        }
        QCOMPARE(entries(folder), QStringList{"target.bin"}); // the temporary is gone
    }

    // The copy's answer carries another request's id: nothing after it can be read in
    // step, so the connection ends, and the message says the file may be incomplete.
    void copyAnswerWithAWrongId()
    {
        HostileServerFixture server;
        QVERIFY2(server.start(), qPrintable(server.error()));
        const QString folder = prepare(server, "wrongid", pattern(5 * 1024 * 1024, 3));
        SFTPClient client;
        QVERIFY(login(server, client));
        const std::atomic_bool cancel = false;
        Run run;
        start(run, client, m_local, "wrongid", cancel);
        QVERIFY2(ends(run, server, 30), "the upload still waits");
        const Status s = run.result.get();
        QVERIFY(!s.ok());
        QVERIFY2(s.error().contains("malformed answer"), qPrintable(s.error()));
        QVERIFY2(s.error().contains("the remote file may be incomplete"), qPrintable(s.error()));
        QCOMPARE(TestSupport::readFile(folder + "/target.bin"), TestSupport::readFile(m_local));
        // Nothing more goes over the connection, on either channel.
        QDir().mkpath(server.uploads() + "/plain");
        const int fd = ::open(m_local.toUtf8().constData(), O_RDONLY);
        const Status again = client.upload(fd, "up/plain/again.txt", cancel);
        ::close(fd);
        QVERIFY2(again.error().contains("malformed answer"), qPrintable(again.error()));
        QVERIFY2(!client.list("up/plain"), "a listing went over the ended connection");
        QVERIFY(!QFile::exists(server.uploads() + "/plain/again.txt"));
    }

    // A step that waits for an answer that never comes ends within the stall limit, or
    // within a second of a cancel; the old file stays as it was.
    void waitingStepEnds_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("cancelIt");
        QTest::addColumn<QString>("expected");
        QTest::newRow("unanswered write, stall limit")
            << "writestall" << false << "stopped answering";
        QTest::newRow("unanswered write, cancel") << "writestall" << true << "cancelled";
        QTest::newRow("unanswered write, keep-alives meanwhile")
            << "writeignored" << false << "stopped answering";
        QTest::newRow("unanswered copy, its own limit")
            << "copyhang" << false << "did not finish putting the new content in place";
    }

    void waitingStepEnds()
    {
        QFETCH(QString, mode);
        QFETCH(bool, cancelIt);
        QFETCH(QString, expected);
        HostileServerFixture server;
        QVERIFY2(server.start(), qPrintable(server.error()));
        const QByteArray old = pattern(1024 * 1024, 3);
        const QString folder = prepare(server, mode, old);
        SFTPClient client;
        client.setStallLimit(std::chrono::milliseconds(1500));
        QVERIFY(login(server, client));
        std::atomic_bool cancel = false;
        Run run;
        start(run, client, m_local, mode, cancel);
        QVERIFY(server.waitForLine(mode == "copyhang" ? "stalling copy" : "stalling write"));
        QElapsedTimer waited;
        waited.start();
        if (cancelIt)
            cancel = true;
        QVERIFY2(ends(run, server, 15), "the upload still waits");
        if (cancelIt)
            QVERIFY2(waited.elapsed() < 1000, qPrintable(QString::number(waited.elapsed())));
        const Status s = run.result.get();
        QVERIFY(!s.ok());
        QVERIFY2(s.error().contains(expected), qPrintable(s.error()));
        if (mode == "copyhang")
            QVERIFY2(s.error().contains("may be incomplete"), qPrintable(s.error()));
        else
            QCOMPARE(TestSupport::readFile(folder + "/target.bin"), old);
    }

    // A commit the server never answers, not even its size change: a cancel does not cut
    // it, and it ends at the stall limit, not at a limit that grows with the file's size
    // (a server that has not begun is given no time for its copy).
    void unansweredCommitEndsAtTheStallLimit()
    {
        HostileServerFixture server;
        QVERIFY2(server.start(), qPrintable(server.error()));
        prepare(server, "commithang", "the old content");
        const QString local = TestSupport::root() + "/large.bin";
        TestSupport::writeFile(local, pattern(24 * 1024 * 1024, 5)); // 24 s more by its size
        SFTPClient client;
        client.setStallLimit(std::chrono::milliseconds(1500));
        QVERIFY(login(server, client));
        std::atomic_bool cancel = false;
        QStringList notices;
        Run run;
        start(run, client, local, "commithang", cancel,
              [&](const QString &text) { notices << text; });
        QVERIFY(server.waitForLine("stalling commit"));
        cancel = true;
        QVERIFY2(ends(run, server, 12), "the upload still waits");
        const Status s = run.result.get();
        QVERIFY(!s.ok());
        QVERIFY2(s.error().contains("did not finish putting the new content in place within 1.5 s"),
                 qPrintable(s.error()));
        QVERIFY2(s.error().contains("may be incomplete"), qPrintable(s.error()));
        QCOMPARE(notices, QStringList{"the server is putting the new content in place; this "
                                      "cannot be stopped"});
    }

    // Our temporaries are aged by the server's clock, not by ours: on a server two days
    // behind, a temporary that another upload writes right now is not stale, one written
    // three days ago is. The names come from the folder's listing in the browser; the
    // upload lists nothing itself.
    void temporariesAgedByTheServersClock()
    {
        HostileServerFixture server;
        QVERIFY2(server.start(), qPrintable(server.error()));
        const QString folder = prepare(server, "behind", "the old content");
        TestSupport::writeFile(folder + "/.tx-upload-00000000000000aa", "live");
        TestSupport::writeFile(folder + "/.tx-upload-00000000000000bb", "left over");
        QVERIFY(SshdFixture::run(
            {"/usr/bin/touch", "-d", "3 days ago", folder + "/.tx-upload-00000000000000bb"}));
        SFTPClient client;
        QVERIFY(login(server, client));
        QVERIFY(client.list("up/behind").ok());
        QCOMPARE(server.countLine("listed up/behind"), 1);
        const std::atomic_bool cancel = false;
        Run run;
        start(run, client, m_local, "behind", cancel);
        QVERIFY2(ends(run, server, 30), "the upload still waits");
        const Status s = run.result.get();
        QVERIFY2(s.ok(), qPrintable(s.error()));
        QCOMPARE(entries(folder), (QStringList{".tx-upload-00000000000000aa", "target.bin"}));
        QCOMPARE(server.countLine("listed up/behind"), 0);
    }

    // A server without copy-data gets the file written into directly, and the caller is
    // told before.
    void serverWithoutCopyIsNamed()
    {
        HostileServerFixture server;
        QVERIFY2(server.start(), qPrintable(server.error()));
        const QString folder = prepare(server, "plain", "the old content");
        SFTPClient client;
        QVERIFY(login(server, client, "nocopy"));
        const std::atomic_bool cancel = false;
        QStringList notices;
        Run run;
        start(run, client, m_local, "plain", cancel, [&](const QString &text) { notices << text; });
        QVERIFY2(ends(run, server, 30), "the upload still waits");
        const Status s = run.result.get();
        QVERIFY2(s.ok(), qPrintable(s.error()));
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices.first().contains("writing into it directly"), qPrintable(notices.first()));
        QCOMPARE(TestSupport::readFile(folder + "/target.bin"), TestSupport::readFile(m_local));
    }
};

TX_TEST_MAIN(SFTPUploadHostileTest)
#include "tst_sftpuploadhostile.moc"
