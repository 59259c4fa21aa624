/*
 * Stores connection lists through SFTPConnectionStore and reads them back, checking the decoded
 * fields and the raw JSON bytes under its one UserDefaults key. The table-driven test writes its
 * own JSON straight to that key, bypassing the store's writer, so it can feed forms the writer
 * would not produce. One bad entry must make the list read as empty while the stored bytes stay
 * untouched.
 */
#include "platform/userdefaults.h"
#include "sftp/sftpconnection.h"
#include "support/testsupport.h"

#include <QGuiApplication>

// Saved connections: the strict stored form and its round trip.
class SFTPConnectionStoreTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before every test function and every data row, so no stored list leaks
    // from one into the next.
    void init() { UserDefaults::standard().remove(SFTPConnectionStore::defaultsKey); }

    void roundTripKeepsOrderAndOptionalKey()
    {
        SFTPConnection a;
        a.name = "  spaced ";
        a.host = "example.org";
        a.port = 2222;
        a.user = "ana";
        SFTPConnection b;
        b.name = "key";
        b.host = "h";
        b.user = "u";
        b.usesKey = true;
        b.keyPath = "/home/u/.ssh/id ed25519";
        SFTPConnectionStore::setConnections({a, b});
        const QByteArray stored = *UserDefaults::standard().dataValue(
            SFTPConnectionStore::defaultsKey);
        QCOMPARE(stored.count("keyPath"), 1); // absent key path: no key at all
        // Ids are written in upper case without braces; decode() has a row showing that lower case
        // is read too.
        QVERIFY(stored.contains(a.id.toString(QUuid::WithoutBraces).toUpper().toUtf8()));
        const QList<SFTPConnection> back = SFTPConnectionStore::connections();
        QCOMPARE(back.size(), 2);
        QCOMPARE(back[0].id, a.id);
        QCOMPARE(back[0].name, a.name);
        QCOMPARE(back[0].port, 2222);
        QVERIFY(!back[0].keyPath);
        QCOMPARE(back[1].keyPath, b.keyPath);
        QVERIFY(back[1].usesKey);
        // The account is user@host only: the port, 2222 here, is not part of it.
        QCOMPARE(back[0].keychainAccount(), QString("ana@example.org"));

        SFTPConnectionStore::setConnections({});
        // Saving no connections stores an empty array; the key is not removed.
        QCOMPARE(*UserDefaults::standard().dataValue(SFTPConnectionStore::defaultsKey),
                 QByteArray("[]"));
    }

    void decode_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("count"); // -1: the whole list reads as empty
        // The closing brace is left off so that each row can append further fields before ending
        // the object.
        const QByteArray good =
            R"({"id":"6f1c1a5e-0b1f-4c55-9a36-1b7f3a9e2c10","name":"n","host":"h","port":22,"user":"u","usesKey":false)";
        QTest::newRow("lower-case id, no keyPath") << good + "}" << 1;
        QTest::newRow("null keyPath") << good + R"(,"keyPath":null})" << 1;
        QTest::newRow("unknown keys ignored") << good + R"(,"extra":[1]})" << 1;
        QTest::newRow("port as string")
            << QByteArray(good).replace("\"port\":22", "\"port\":\"22\"") + "}" << -1;
        QTest::newRow("fractional port")
            << QByteArray(good).replace("\"port\":22", "\"port\":22.5") + "}" << -1;
        QTest::newRow("missing usesKey")
            << QByteArray(good).replace(",\"usesKey\":false", "") + "}" << -1;
        QTest::newRow("bad id") << QByteArray(good).replace("6f1c", "zz1c") + "}" << -1;
        QTest::newRow("keyPath number") << good + R"(,"keyPath":3})" << -1;
        QTest::newRow("not an array") << good + "}" << -2;
    }

    void decode()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, count);
        // Count -2 stores the bare object; other rows are wrapped in an array. Both negative
        // counts then expect size 0.
        const QByteArray data = count == -2 ? json : "[" + json + "]";
        UserDefaults::standard().setValue(SFTPConnectionStore::defaultsKey, data);
        QCOMPARE(SFTPConnectionStore::connections().size(), count < 0 ? 0 : count);
        // A list that does not decode is left stored as it was.
        QCOMPARE(*UserDefaults::standard().dataValue(SFTPConnectionStore::defaultsKey), data);
    }

    void missingOrNotData()
    {
        // init() has removed the key, so this reads a missing value.
        QVERIFY(SFTPConnectionStore::connections().isEmpty());
        UserDefaults::standard().setValue(SFTPConnectionStore::defaultsKey, QString("[]"));
        QVERIFY(SFTPConnectionStore::connections().isEmpty());
    }
};

TX_TEST_MAIN_GUI(SFTPConnectionStoreTest)
#include "tst_sftpconnectionstore.moc"
