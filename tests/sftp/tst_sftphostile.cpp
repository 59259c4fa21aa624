#include "hostileserverfixture.h"
#include "model/l10n.h"
#include "platform/userdefaults.h"
#include "sftp/sftpbrowserhost.h"
#include "sftp/sftpbrowserwindowcontroller.h"
#include "sftp/sftpclient.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTcpServer>

#include <QtEndian>

#include <future>
#include <thread>

#include <unistd.h>

// Downloads into the test's folder and says yes to deleting; never trusts a new key.
class HostileTestHost : public SFTPBrowserHost
{
public:
    explicit HostileTestHost(const QString &folder) : m_folder(folder) {}
    QString downloadFolder() override { return m_folder; }
    void askTrust(QWidget *, const QString &, qint64, const HostKeyCheck &,
                  Answer<bool> answer) override
    {
        answer(false);
    }
    void confirmDelete(QWidget *, const QString &, const QString &, Answer<bool> answer) override
    {
        answer(true);
    }

private:
    QString m_folder;
};

// The client and the browser against a server that sends what no good server sends:
// names that name other files, listings without end, answers that never come.
class SFTPHostileTest : public QObject
{
    Q_OBJECT

private:
    HostileServerFixture m_server;
    QString m_local;

    bool login(SFTPClient &client, const QString &user = "u")
    {
        m_server.trust();
        return client.connect("127.0.0.1", m_server.port(), user).ok()
               && client.checkHostKey().state == HostKeyCheck::State::known
               && client.authenticatePassword("p").ok() && client.openSFTP().ok();
    }

    std::unique_ptr<SFTPBrowserWindowController> openBrowser()
    {
        m_server.trust();
        auto c = std::make_unique<SFTPBrowserWindowController>(
            std::make_unique<HostileTestHost>(m_local));
        c->showWindow();
        c->hostField->setText("127.0.0.1");
        c->portField->setText(QString::number(m_server.port()));
        c->userField->setText("u");
        c->passField->setText("p");
        QTest::mouseClick(c->connectButton, Qt::LeftButton);
        [&] { QTRY_VERIFY_WITH_TIMEOUT(c->isConnected(), 20000); }();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(c->statusText().contains(" items"), 20000); }();
        return c;
    }

    // The content of the server's "counted" files: each 8-byte word holds its offset.
    static QByteArray counted(qint64 size)
    {
        QByteArray bytes(size, Qt::Uninitialized);
        for (qint64 at = 0; at < size; at += 8) {
            char word[8];
            qToBigEndian(quint64(at), word);
            std::copy_n(word, std::min<qint64>(8, size - at), bytes.data() + at);
        }
        return bytes;
    }

    // Runs one call of the client's on a thread of its own; a call that has not ended
    // after 25 s is ended by aborting the connection, and reads as "did not end".
    static QString bounded(SFTPClient &client, const std::function<Status()> &call)
    {
        std::packaged_task<Status()> task(call);
        std::future<Status> result = task.get_future();
        std::thread worker(std::move(task));
        const bool ended = result.wait_for(std::chrono::seconds(25)) == std::future_status::ready;
        if (!ended)
            client.abort();
        worker.join();
        const Status s = result.get();
        return !ended ? QString("did not end") : s ? QString("ok") : s.error();
    }

    static Status listing(SFTPClient &client, const QByteArray &path)
    {
        const Result<RemoteListing> l = client.list(path);
        return l ? Status() : Status::failure(l.error());
    }

    static int rowOf(SFTPBrowserWindowController &c, const QString &text)
    {
        for (int r = 0; r < c.tableView->model()->rowCount(); ++r) {
            if (c.tableView->model()->index(r, 0).data().toString() == text)
                return r;
        }
        return -1;
    }

private Q_SLOTS:
    void initTestCase()
    {
        UserDefaults::standard().setValue(L10n::languageOverrideKey, 2);
        L10n::resetForTesting();
        if (!m_server.start())
            QSKIP(qPrintable(m_server.error()));
        m_local = TestSupport::root() + "/local";
        QDir().mkpath(m_local);
    }

    void recordedKeyTypeIsAskedFor()
    {
        // A server with two keys shows the one of the type recorded, not its first one:
        // else a trusted server would read as one with a key of another type.
        HostileServerFixture twoKeys;
        QVERIFY2(twoKeys.start({"ed25519", "rsa"}), qPrintable(twoKeys.error()));
        twoKeys.trust(1);
        SFTPClient client;
        QVERIFY(client.connect("127.0.0.1", twoKeys.port(), "u").ok());
        const HostKeyCheck check = client.checkHostKey();
        QCOMPARE(int(check.state), int(HostKeyCheck::State::known));
        QCOMPARE(check.keyType, QString("ssh-rsa"));
    }

    void namesKeepEveryByte()
    {
        SFTPClient client;
        QVERIFY(login(client));
        const Result<RemoteListing> listing = client.list(".");
        QVERIFY2(listing.ok(), qPrintable(listing.error()));
        QByteArrayList names;
        for (const RemoteEntry &e : listing->entries)
            names << e.name;
        QVERIFY2(names.contains(QByteArray("evil\0.txt", 9)), names.join(' ').constData());
        QVERIFY(names.contains("a/b"));
        QVERIFY(names.contains(QByteArray()));
        QVERIFY(!listing->truncated);
        // A path with a NUL never reaches the server: it would name the file before it.
        const std::atomic_bool cancel = false;
        QVERIFY(!client.download(QByteArray("evil\0.txt", 9), -1, cancel).ok());
        QVERIFY(!client.removeFile(QByteArray("evil\0.txt", 9)).ok());
        QVERIFY(client.list(".")->entries.size() == listing->entries.size()); // "evil" still there
    }

    void endlessListingStopsAtItsBound()
    {
        SFTPClient client;
        QVERIFY(login(client));
        const Result<RemoteListing> listing = client.list("many", 3000);
        QVERIFY2(listing.ok(), qPrintable(listing.error()));
        QVERIFY(listing->truncated);
        QVERIFY(listing->entries.size() >= 3000 && listing->entries.size() < 3100);
        // The connection is still in step: the next request gets its own answer.
        QVERIFY(client.list(".").ok());
    }

    void stalledServerEndsTheCall_data()
    {
        QTest::addColumn<QByteArray>("what");
        QTest::newRow("listing") << QByteArray("hang");
        QTest::newRow("read") << QByteArray("stall.bin");
    }

    void stalledServerEndsTheCall()
    {
        QFETCH(QByteArray, what);
        SFTPClient client;
        client.setStallLimit(std::chrono::milliseconds(1500));
        QVERIFY(login(client));
        QString error;
        if (what == "hang") {
            error = client.list(what).error();
        } else {
            const std::atomic_bool cancel = false;
            QTemporaryFile file;
            QVERIFY(file.open());
            error = client.download(what, file.handle(), cancel).error();
        }
        QVERIFY2(error.contains("stopped answering"), qPrintable(error));
        QVERIFY(!client.list(".").ok()); // that connection is finished
    }

    // A download whose bytes keep coming, but a byte at a time, ends as one that stopped
    // does (it ran for good: every byte, or every one-byte answer, was progress), and says
    // why; a slow but steady link still gets the whole file (downloadGetsEveryByte).
    void tricklingDownloadEnds_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("an answer sent a byte every 0.5 s") << QByteArray("trickle.bin");
        QTest::newRow("one-byte answers every 0.5 s") << QByteArray("drip.bin");
    }
    void tricklingDownloadEnds()
    {
        QFETCH(QByteArray, file);
        SFTPClient client;
        client.setStallLimit(std::chrono::milliseconds(1500));
        QVERIFY(login(client));
        QTemporaryFile local;
        QVERIFY(local.open());
        const std::atomic_bool cancel = false;
        const QString result = bounded(client, [&] {
            return client.download(file, local.handle(), cancel);
        });
        QVERIFY2(result.contains("the server sends too slowly (under 1024 bytes a second for "
                                 "1.5 s): connection closed"),
                 qPrintable(result));
    }

    void cancelEndsAReadThatWaits()
    {
        SFTPClient client;
        QVERIFY(login(client));
        std::atomic_bool cancel = false;
        QTemporaryFile file;
        QVERIFY(file.open());
        Status result;
        std::thread worker([&] { result = client.download("stall.bin", file.handle(), cancel); });
        QVERIFY(m_server.waitForLine("stalling read")); // the read now waits for its answer
        cancel = true;
        worker.join();
        QVERIFY(!result.ok());
        QVERIFY2(result.error().contains("cancelled"), qPrintable(result.error()));
    }

    void droppedConnectionFails()
    {
        SFTPClient client;
        QVERIFY(login(client));
        const std::atomic_bool cancel = false;
        QTemporaryFile file;
        QVERIFY(file.open());
        QVERIFY(!client.download("drop.bin", file.handle(), cancel).ok());
        QVERIFY(!client.list(".").ok());
    }

    // Reads answered short, a server's own read limit, sizes that are not the file's, a
    // link so slow that one answer takes longer than the stall limit to arrive, a slow
    // link under the floor of pace that the usual limit asks.
    void downloadGetsEveryByte_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("error"); // empty: the whole file arrives
        QTest::addColumn<int>("stallMs"); // 0: the usual limit
        const qint64 mib = 1024 * 1024;
        // More than a download asks for at once, so that reads are sent after short answers.
        QTest::newRow("reads answered short")
            << "u" << QByteArray("short.bin") << 5 * mib + 777 << QString() << 0;
        QTest::newRow("server's read limit")
            << "limited" << QByteArray("counted.bin") << mib + 777 << QString() << 0;
        QTest::newRow("size given as 0")
            << "u" << QByteArray("nosize.bin") << mib + 777 << QString() << 0;
        QTest::newRow("ends before its size")
            << "u" << QByteArray("shrunk.bin") << mib + 777
            << "the file ended after 524,676 bytes, but the server had reported 2,098,706" << 0;
        QTest::newRow("2 KB/s, an answer takes 3 s")
            << "u" << QByteArray("slow.bin") << qint64(6000) << QString() << 1500;
        QTest::newRow("9 KB/s under the usual limit")
            << "u" << QByteArray("paced.bin") << qint64(36000) << QString() << 0;
    }

    void downloadGetsEveryByte()
    {
        QFETCH(QString, user);
        QFETCH(QByteArray, file);
        QFETCH(qint64, size);
        QFETCH(QString, error);
        QFETCH(int, stallMs);
        SFTPClient client;
        if (stallMs > 0)
            client.setStallLimit(std::chrono::milliseconds(stallMs));
        QVERIFY(login(client, user));
        QTemporaryFile local;
        QVERIFY(local.open());
        const std::atomic_bool cancel = false;
        const QString result = bounded(client, [&] {
            return client.download(file, local.handle(), cancel);
        });
        if (error.isEmpty()) {
            QCOMPARE(result, QString("ok"));
            QCOMPARE(local.readAll(), counted(size));
        } else {
            QVERIFY2(result.contains(error), qPrintable(result));
        }
        QVERIFY(client.list(".").ok()); // every answer was collected: the next one is its own
    }

    // How long one read may be is the server's to say: a client connected again, to a server
    // with a lower limit, asks again rather than using the first server's answer.
    void readLimitAskedAgainAfterReconnecting()
    {
        SFTPClient client;
        const std::atomic_bool cancel = false;
        QVERIFY(login(client));
        QTemporaryFile first;
        QVERIFY(first.open());
        QCOMPARE(bounded(client,
                         [&] { return client.download("counted.bin", first.handle(), cancel); }),
                 QString("ok"));
        client.disconnect();
        QVERIFY(login(client, "limited"));
        QTemporaryFile second;
        QVERIFY(second.open());
        QCOMPARE(bounded(client,
                         [&] { return client.download("counted.bin", second.handle(), cancel); }),
                 QString("ok"));
        QCOMPARE(second.readAll(), counted(1024 * 1024 + 777));
    }

    // After an answer that cannot be read, nothing on the connection can be trusted: it
    // ends, and the error says why.
    void malformedAnswerEndsTheConnection_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("listing: status without its code") << "list" << QByteArray("nocode");
        QTest::newRow("listing: entries missing") << "list" << QByteArray("broken");
        QTest::newRow("listing: oversized answer") << "list" << QByteArray("oversized");
        QTest::newRow("read: status without its code") << "download" << QByteArray("nocode.bin");
        QTest::newRow("read: more than asked for") << "download" << QByteArray("toolong.bin");
        QTest::newRow("read: bytes after its data") << "download" << QByteArray("padded.bin");
        QTest::newRow("write: status without its code") << "upload" << QByteArray("nocode/up.bin");
    }

    void malformedAnswerEndsTheConnection()
    {
        QFETCH(QString, call);
        QFETCH(QByteArray, path);
        SFTPClient client;
        QVERIFY(login(client));
        QTemporaryFile local;
        QVERIFY(local.open());
        local.write(QByteArray(100000, 'u'));
        local.seek(0);
        const std::atomic_bool cancel = false;
        const QString result = bounded(client, [&] {
            if (call == "list")
                return listing(client, path);
            if (call == "download")
                return client.download(path, local.handle(), cancel);
            ::lseek(local.handle(), 0, SEEK_SET);
            return client.upload(local.handle(), path, cancel);
        });
        QVERIFY2(result.contains("malformed answer from the server: connection closed"),
                 qPrintable(result));
        const Result<RemoteListing> after = client.list(".");
        QVERIFY(!after.ok());
        QVERIFY2(after.error().contains("malformed answer"), qPrintable(after.error()));
    }

    // Progress of a listing is an answer that adds entries, not bytes on the socket.
    void listingWithoutProgressStalls_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("answers without entries") << QByteArray("empty");
        QTest::newRow("keep-alive messages only") << QByteArray("ignored");
        QTest::newRow("an answer trickling in") << QByteArray("trickle");
    }

    void listingWithoutProgressStalls()
    {
        QFETCH(QByteArray, path);
        SFTPClient client;
        client.setStallLimit(std::chrono::milliseconds(1500));
        QVERIFY(login(client));
        const QString result = bounded(client, [&] { return listing(client, path); });
        QVERIFY2(result.contains("stopped answering"), qPrintable(result));
    }

    // A server that takes the connection and never says a word: a cancel ends the wait
    // for its greeting at once, not at the library's own 30 s time-out.
    void abortEndsAConnectThatWaits()
    {
        QTcpServer silent; // the kernel accepts; nothing is ever sent
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        SFTPClient client;
        std::future<Status> connected = std::async(std::launch::async, [&] {
            return client.connect("127.0.0.1", silent.serverPort(), "u");
        });
        QVERIFY(connected.wait_for(std::chrono::milliseconds(500)) == std::future_status::timeout);
        client.abort();
        QVERIFY2(connected.wait_for(std::chrono::seconds(5)) == std::future_status::ready,
                 "the connect still waits");
        const Status s = connected.get();
        QVERIFY2(s.error().contains("cancelled"), qPrintable(s.error()));
    }

    void browserRefusesRowsThatNameAnotherFile()
    {
        auto c = openBrowser();
        const QString nulRow = QString("evil") + QChar(0x2400) + ".txt";
        const int row = rowOf(*c, nulRow);
        QVERIFY2(row >= 0, "the row with a NUL is shown whole");
        QVERIFY(rowOf(*c, "a/b") >= 0);
        QVERIFY(rowOf(*c, "..") < 0);

        c->tableView->clearSelection();
        c->tableView->selectRow(row);
        c->downloadSelection();
        QTRY_VERIFY_WITH_TIMEOUT(c->statusText().startsWith("Error: "), 15000);
        QVERIFY2(c->statusText().contains(nulRow), qPrintable(c->statusText()));
        QVERIFY(QDir(m_local).entryList(QDir::Files | QDir::Hidden).isEmpty());

        c->tableView->clearSelection();
        c->tableView->selectRow(rowOf(*c, nulRow));
        c->deleteSelection();
        QTRY_VERIFY_WITH_TIMEOUT(c->statusText().contains(" items — Error: 1 of 1 not deleted"),
                                 15000);
        QVERIFY(rowOf(*c, "evil") >= 0); // the file before the NUL is still there
    }

    void browserShowsWhereAListingWasCut()
    {
        auto c = openBrowser();
        c->maxListingEntries = 2000;
        c->tableView->setCurrentIndex(
            c->tableView->model()->index(rowOf(*c, QString("📁 many")), 0));
        c->openSelection();
        QTRY_VERIFY_WITH_TIMEOUT(c->statusText().contains("listing cut after 2,0"), 20000);
        QVERIFY(c->tableView->model()->rowCount() >= 2000);
    }

    void browserShowsThatAMalformedAnswerEndedTheConnection()
    {
        auto c = openBrowser();
        c->tableView->setCurrentIndex(
            c->tableView->model()->index(rowOf(*c, QString("📁 broken")), 0));
        c->openSelection();
        const QString ended =
            "Error: «broken»: malformed answer from the server: connection closed";
        QTRY_COMPARE_WITH_TIMEOUT(c->statusText(), ended, 15000);
        QVERIFY(rowOf(*c, "fine.txt") >= 0); // the rows of the folder listed last stay
        // Nothing more goes over that connection, and the reason stays the one shown.
        c->refresh();
        QTRY_COMPARE_WITH_TIMEOUT(
            c->statusText(),
            QString("Error: «.»: malformed answer from the server: connection closed"), 15000);
    }

    void browserDisconnectEndsAStalledListing()
    {
        // The connection's threads (its worker and watchdog) must end with it; before,
        // the worker waited for the stalled server for ever.
        const auto threads = [] {
            return QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
        };
        auto c = openBrowser();
        const qsizetype connected = threads();
        c->tableView->setCurrentIndex(
            c->tableView->model()->index(rowOf(*c, QString("📁 hang")), 0));
        c->openSelection();
        QVERIFY(m_server.waitForLine("stalling listing"));
        c->disconnectClicked();
        QCOMPARE(c->statusText(), QString("Disconnected"));
        QTRY_VERIFY_WITH_TIMEOUT(threads() <= connected - 2, 20000);
    }
};

TX_TEST_MAIN(SFTPHostileTest)
#include "tst_sftphostile.moc"
