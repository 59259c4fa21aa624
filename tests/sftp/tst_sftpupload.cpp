#include "sftp/sftpclient.h"
#include "sshdfixture.h"

#include <QGuiApplication>

#include <fcntl.h>
#include <future>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// Uploads against a real sshd where the file system or the name gets in the way: a full
// disk, a FIFO under the name, temporaries that an upload cut off left behind.
class SFTPUploadTest : public QObject
{
    Q_OBJECT

private:
    SshdFixture m_server;
    QString m_mount;

    bool login(SFTPClient &client)
    {
        m_server.trustServer();
        return client.connect("127.0.0.1", m_server.port(), m_server.user()).ok()
               && client.checkHostKey().state == HostKeyCheck::State::known
               && client.authenticatePassword(m_server.password()).ok() && client.openSFTP().ok();
    }

    static QByteArray pattern(qsizetype size, int seed)
    {
        QByteArray b(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i)
            b[i] = char(i * seed + i / 1000);
        return b;
    }

    static QStringList entries(const QString &folder)
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden
                                      | QDir::System);
    }

    // A fresh folder in the server's home, owned by its user.
    QString folder(const QString &name)
    {
        const QString f = m_server.home() + "/" + name;
        QDir(f).removeRecursively();
        QDir().mkpath(f);
        SshdFixture::run({"/bin/chown", m_server.user() + ":" + m_server.user(), f});
        return f;
    }

    // Uploads the local file as the browser's worker does (under a watch with the cancel
    // flag); the result, or a failure when it has not ended within the time.
    Status upload(SFTPClient &client, const QString &local, const QByteArray &remote,
                  int seconds = 30)
    {
        const int fd = ::open(local.toUtf8().constData(), O_RDONLY);
        std::atomic_bool cancel = false;
        auto result = std::async(std::launch::async, [&] {
            const SFTPClient::Watch watch(client, &cancel);
            return client.upload(fd, remote, cancel);
        });
        const bool ended = result.wait_for(std::chrono::seconds(seconds))
                           == std::future_status::ready;
        if (!ended)
            client.abort();
        const Status s = result.get();
        ::close(fd);
        return ended ? s : Status::failure("the upload still waits: " + s.error());
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!m_server.start())
            QSKIP(qPrintable(m_server.error()));
    }

    void cleanup()
    {
        if (!m_mount.isEmpty())
            ::umount2(m_mount.toUtf8().constData(), MNT_DETACH);
        m_mount.clear();
    }

    // Every byte arrives in its place, whatever the size: a request holds a little less
    // than 64 KiB, so that it fills whole channel packets, and the file's offsets fall
    // anywhere within pages; a megabyte or more of them are in flight.
    void uploadArrivesWhole_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("replacing");
        for (const qint64 size : {qint64(0), qint64(1), qint64(65535), qint64(65536), qint64(65537),
                                  qint64(5 * 1024 * 1024 + 17)}) {
            QTest::addRow("%lld bytes, new", qlonglong(size)) << size << false;
            QTest::addRow("%lld bytes, over a file", qlonglong(size)) << size << true;
        }
    }

    void uploadArrivesWhole()
    {
        QFETCH(qint64, size);
        QFETCH(bool, replacing);
        const QString f = folder("whole");
        if (replacing)
            m_server.putFile("whole/target.bin", pattern(size / 2 + 100, 5));
        const QByteArray content = pattern(size, 11);
        const QString local = m_server.dir() + "/whole.bin";
        QVERIFY(TestSupport::writeFile(local, content));
        SFTPClient client;
        QVERIFY(login(client));
        const Status s = upload(client, local, "whole/target.bin");
        QVERIFY2(s.ok(), qPrintable(s.error()));
        QVERIFY(TestSupport::readFile(f + "/target.bin") == content);
        QCOMPARE(entries(f), QStringList{"target.bin"});
    }

    // Replacing a file on a nearly full disk: the temporary takes the new size again, so
    // the server's copy over the old file runs out of space part-way. The temporary is
    // removed and the file written into: it ends new, never a mix. Where even the
    // temporary does not fit, the old file stays untouched.
    void nearlyFullDisk_data()
    {
        QTest::addColumn<int>("oldKiB");
        QTest::addColumn<int>("newKiB");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("the copy runs out of space") << 2048 << 3072 << true;
        QTest::newRow("the temporary does not fit") << 2048 << 4096 << false;
    }

    void nearlyFullDisk()
    {
        QFETCH(int, oldKiB);
        QFETCH(int, newKiB);
        QFETCH(bool, succeeds);
        const passwd *account = ::getpwnam(m_server.user().toUtf8().constData());
        QVERIFY(account);
        m_mount = folder("small");
        const QByteArray options = QString("size=5632k,mode=0755,uid=%1,gid=%2")
                                       .arg(account->pw_uid)
                                       .arg(account->pw_gid)
                                       .toUtf8();
        if (::mount("tmpfs", m_mount.toUtf8().constData(), "tmpfs", 0, options.constData()) != 0)
            QSKIP("this machine does not allow mounting a tmpfs");
        const QByteArray old = pattern(oldKiB * 1024, 3);
        m_server.putFile("small/target.bin", old);
        const QString local = m_server.dir() + "/new.bin";
        TestSupport::writeFile(local, pattern(newKiB * 1024, 7));

        SFTPClient client;
        QVERIFY(login(client));
        const Status s = upload(client, local, "small/target.bin");
        QCOMPARE(s.ok(), succeeds);
        QCOMPARE(TestSupport::readFile(m_mount + "/target.bin"),
                 succeeds ? TestSupport::readFile(local) : old);
        QCOMPARE(entries(m_mount), QStringList{"target.bin"});
    }

    // Opening a FIFO for writing waits for a reader that never comes: the upload refuses
    // it at once.
    void fifoUnderTheName()
    {
        const QString f = folder("fifo");
        QCOMPARE(::mkfifo((f + "/target.bin").toUtf8().constData(), 0666), 0);
        SshdFixture::run({"/bin/chown", "-R", m_server.user() + ":" + m_server.user(), f});
        const QString local = m_server.dir() + "/small.txt";
        TestSupport::writeFile(local, "new bytes");
        SFTPClient client;
        client.setStallLimit(std::chrono::seconds(3));
        QVERIFY(login(client));
        const Status s = upload(client, local, "fifo/target.bin", 10);
        // Frees a server that did open it and waits there.
        const int reader = ::open((f + "/target.bin").toUtf8().constData(), O_RDONLY | O_NONBLOCK);
        if (reader >= 0)
            ::close(reader);
        QVERIFY(!s.ok());
        QVERIFY2(s.error().contains("not a regular file"), qPrintable(s.error()));
        QCOMPARE(entries(f), QStringList{"target.bin"});
        QVERIFY(client.list("fifo").ok()); // the connection is still there
    }

    // A local file that is cut, or written, while it is sent is not the file the user
    // chose: the upload fails and says why, and the remote name keeps what it had.
    void localFileChangesDuringTheUpload_data()
    {
        QTest::addColumn<bool>("replacing");
        QTest::addColumn<QString>("change");
        QTest::newRow("cut to 400,000 bytes, over a file") << true << "cut";
        QTest::newRow("cut to 400,000 bytes, a new name") << false << "cut";
        QTest::newRow("rewritten at the same size, over a file") << true << "rewrite";
        // As an editor that keeps the date: size and modification time as they were.
        QTest::newRow("rewritten at the same size, times put back, over a file")
            << true << "rewrite, times put back";
        QTest::newRow("rewritten at the same size, times put back, a new name")
            << false << "rewrite, times put back";
    }

    void localFileChangesDuringTheUpload()
    {
        QFETCH(bool, replacing);
        QFETCH(QString, change);
        const QString f = folder("changing");
        const QByteArray old = pattern(100000, 3);
        if (replacing)
            m_server.putFile("changing/target.bin", old);
        const QString local = m_server.dir() + "/changing.bin";
        TestSupport::writeFile(local, pattern(3000000, 7));
        const int fd = ::open(local.toUtf8().constData(), O_RDWR);
        QVERIFY(fd >= 0);
        SFTPClient client;
        QVERIFY(login(client));
        const std::atomic_bool cancel = false;
        bool changed = false;
        const Status s = client.upload(fd, "changing/target.bin", cancel, [&](qint64) {
            if (changed)
                return;
            changed = true;
            struct stat before {};
            QCOMPARE(::fstat(fd, &before), 0);
            if (change == "cut") {
                QCOMPARE(::ftruncate(fd, 400000), 0);
            } else {
                QCOMPARE(::pwrite(fd, "new", 3, 0), 3);
                const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
                const timespec kept[2] = {before.st_atim, before.st_mtim};
                QCOMPARE(::futimens(fd, change == "rewrite" ? old : kept), 0);
            }
        });
        ::close(fd);
        QVERIFY(changed);
        QVERIFY(!s.ok());
        QVERIFY2(s.error().contains("the local file changed while it was being uploaded; the "
                                    "remote file is left as it was"),
                 qPrintable(s.error()));
        QCOMPARE(entries(f), replacing ? QStringList{"target.bin"} : QStringList());
        if (replacing)
            QCOMPARE(TestSupport::readFile(f + "/target.bin"), old);
        QVERIFY(client.list("changing").ok()); // the connection is still there
    }

    // Temporaries of ours that nothing wrote to for over a day are removed at the next
    // upload into their folder that the browser listed; nothing else is, whatever its name
    // or age.
    void staleTemporariesAreSwept()
    {
        const QString f = folder("sweep");
        const QStringList files{".tx-upload-0123456789abcdef",
                                ".tx-upload-00000000000000aa",
                                ".tx-upload-zz",
                                ".tx-upload-0123456789abcdef0",
                                ".tx-upload-",
                                "keep.txt"};
        for (const QString &name : files)
            TestSupport::writeFile(f + "/" + name, "left over");
        QDir().mkpath(f + "/.tx-upload-00000000000000bb");
        SshdFixture::run({"/bin/chown", "-R", m_server.user() + ":" + m_server.user(), f});
        const QStringList aged = QStringList{files} << ".tx-upload-00000000000000bb";
        for (const QString &name : aged) {
            if (name != ".tx-upload-00000000000000aa") // else written just now
                QVERIFY(SshdFixture::run({"/usr/bin/touch", "-d", "2 days ago", f + "/" + name}));
        }
        const QString local = m_server.dir() + "/small.txt";
        TestSupport::writeFile(local, "new bytes");
        SFTPClient client;
        QVERIFY(login(client));
        QVERIFY(client.list("sweep").ok()); // as the browser shows the folder
        const Status s = upload(client, local, "sweep/new.txt");
        QVERIFY2(s.ok(), qPrintable(s.error()));
        QStringList expected = QStringList{files} << ".tx-upload-00000000000000bb"
                                                  << "new.txt";
        expected.removeOne(".tx-upload-0123456789abcdef");
        expected.sort();
        QStringList left = entries(f);
        left.sort();
        QCOMPARE(left, expected);
    }
};

TX_TEST_MAIN_GUI(SFTPUploadTest)
#include "tst_sftpupload.moc"
