#include "platform/userdefaults.h"
#include "support/testsupport.h"

#include <QGuiApplication>
#include <QTemporaryDir>

class UserDefaultsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void typesSurviveAReload()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        {
            UserDefaults d(path);
            d.setValue(QStringLiteral("b"), true);
            d.setValue(QStringLiteral("i"), qint64(7));
            d.setValue(QStringLiteral("s"), QStringLiteral("07"));
            d.setValue(QStringLiteral("empty"), QStringList{});
            d.setValue(QStringLiteral("list"), QStringList{QStringLiteral("a"), QStringLiteral("b")});
            d.setValue(QStringLiteral("data"), QByteArray("\x00\x01", 2));
        }
        UserDefaults d(path);
        QCOMPARE(d.boolValue(QStringLiteral("b")), std::optional<bool>(true));
        QCOMPARE(d.integerValue(QStringLiteral("i")), std::optional<qint64>(7));
        QCOMPARE(d.stringValue(QStringLiteral("s")), std::optional<QString>(QStringLiteral("07")));
        QVERIFY(d.contains(QStringLiteral("empty")));
        QCOMPARE(d.stringListValue(QStringLiteral("empty")), std::optional<QStringList>(QStringList{}));
        QCOMPARE(d.stringListValue(QStringLiteral("list"))->size(), 2);
        QCOMPARE(d.dataValue(QStringLiteral("data")), std::optional<QByteArray>(QByteArray("\x00\x01", 2)));
        // A value read with another type is absent, not converted.
        QVERIFY(!d.boolValue(QStringLiteral("i")));
        QVERIFY(!d.integerValue(QStringLiteral("s")));
    }

    void removeAndCorruptFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        QVERIFY(TestSupport::writeFile(path, "{ not json"));
        UserDefaults d(path);
        QVERIFY(!d.contains(QStringLiteral("x")));
        d.setValue(QStringLiteral("x"), 1);
        d.remove(QStringLiteral("x"));
        QVERIFY(!d.contains(QStringLiteral("x")));
    }
};

TX_TEST_MAIN_GUI(UserDefaultsTest)
#include "tst_userdefaults.moc"
