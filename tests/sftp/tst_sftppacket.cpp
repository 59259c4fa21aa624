#include "sftp/sftppacket.h"
#include "support/testsupport.h"

#include <QTest>

// The packets the client builds and the fields it reads from a server's answer, which may
// be short, or name lengths far past its end.
class SFTPPacketTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void builtPacketsReadBack()
    {
        const QByteArray name("a\0b/", 4);
        const QByteArray packet =
            SFTPPacket(3).u32(7).str(name).u64(0x0102030405060708ULL).str(QByteArray()).done();
        // Length, then exactly what the length counts.
        QCOMPARE(packet.left(4), QByteArray("\0\0\0\x19", 4));
        QCOMPARE(packet.size(), 4 + 0x19);
        const QByteArray body = packet.sliced(4);
        SFTPFields f(body);
        QCOMPARE(f.u8(), quint8(3));
        QCOMPARE(f.u32(), 7u);
        QCOMPARE(f.string(), name);
        QCOMPARE(f.u64(), 0x0102030405060708ULL);
        QCOMPARE(f.string(), QByteArray());
        QVERIFY(f.ok());
        QVERIFY(f.atEnd());
    }

    // Each answer is read as: a byte, a string, a number. Any field past the end spoils the
    // whole answer and reads as empty, and no later read gets past the point of failure.
    void shortAnswersAreBroken_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("string");
        QTest::newRow("whole") << QByteArray("\x65\0\0\0\x02hi\0\0\0\x05", 12) << true
                               << QByteArray("hi");
        QTest::newRow("empty") << QByteArray() << false << QByteArray();
        QTest::newRow("length cut") << QByteArray("\x65\0\0", 3) << false << QByteArray();
        QTest::newRow("string cut") << QByteArray("\x65\0\0\0\x05hi", 8) << false << QByteArray();
        QTest::newRow("length past 4 GiB")
            << QByteArray("\x65\xff\xff\xff\xffhi\0\0\0\x05", 12) << false << QByteArray();
        QTest::newRow("number cut")
            << QByteArray("\x65\0\0\0\x02hi\0\0", 9) << false << QByteArray("hi");
    }
    void shortAnswersAreBroken()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, ok);
        QFETCH(QByteArray, string);
        SFTPFields f(answer);
        f.u8();
        QCOMPARE(f.string(), string);
        const quint32 number = f.u32();
        QCOMPARE(f.ok(), ok);
        QCOMPARE(number, ok ? 5u : 0u);
        QCOMPARE(f.string(), QByteArray());
    }

    // An attribute block as servers send it: the fields its flags name, in their order,
    // with the extended pairs skipped; a block cut short is broken.
    void attributesRead_data()
    {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("hasSize");
        QTest::addColumn<quint32>("type");
        QTest::addColumn<bool>("hasModified");
        // size 5, uid 1 gid 2, mode 0100644, atime 7 mtime 9, one extended pair
        const QByteArray all = SFTPPacket(0)
                                   .u32(0x8000000f)
                                   .u64(5)
                                   .u32(1)
                                   .u32(2)
                                   .u32(0100644)
                                   .u32(7)
                                   .u32(9)
                                   .u32(1)
                                   .str("name")
                                   .str("value")
                                   .u32(0xabcdef01)
                                   .done()
                                   .sliced(5);
        QTest::newRow("every field") << all << true << true << quint32(S_IFREG) << true;
        QTest::newRow("none") << QByteArray(4, '\0') << true << false << 0u << false;
        const QByteArray linkOnly =
            SFTPPacket(0).u32(0x4).u32(0120777).u32(0xabcdef01).done().sliced(5);
        QTest::newRow("permissions only") << linkOnly << true << false << quint32(S_IFLNK) << false;
        QTest::newRow("cut in the times")
            << all.left(4 + 8 + 8 + 4 + 4) << false << true << quint32(S_IFREG) << true;
        QTest::newRow("cut in the extended pairs")
            << all.left(all.size() - 10) << false << true << quint32(S_IFREG) << true;
    }
    void attributesRead()
    {
        QFETCH(QByteArray, block);
        QFETCH(bool, ok);
        QFETCH(bool, hasSize);
        QFETCH(quint32, type);
        QFETCH(bool, hasModified);
        SFTPFields f(block);
        const SFTPAttributes a = readSFTPAttributes(f);
        QCOMPARE(f.ok(), ok);
        QCOMPARE(a.hasSize, hasSize);
        if (hasSize)
            QCOMPARE(a.size, 5u);
        QCOMPARE(a.type(), type);
        QCOMPARE(a.hasModified, hasModified);
        if (hasModified && ok)
            QCOMPARE(a.modified, 9u);
        if (ok && block.size() > 4) // what follows the block is not read
            QCOMPARE(f.u32(), 0xabcdef01u);
    }
};

TX_TEST_MAIN_CORE(SFTPPacketTest)
#include "tst_sftppacket.moc"
