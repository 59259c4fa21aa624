#include "sftp/sftppacket.h"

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
};

QTEST_GUILESS_MAIN(SFTPPacketTest)
#include "tst_sftppacket.moc"
