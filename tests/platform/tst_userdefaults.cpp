#include "platform/userdefaults.h"
#include "support/testsupport.h"

#include <QDate>
#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <sys/mount.h>
#include <unistd.h>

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

    void damagedFileKeptAside()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        const QByteArray damaged = R"({"start": {"type": "string", "value": "/srv"}})" "\x01";
        QVERIFY(TestSupport::writeFile(path, damaged));
        QStringList told;
        UserDefaults::setProblemHandler([&](const QString &message, const QString &details) {
            told << message + QLatin1Char('|') + details;
        });
        const auto reset = qScopeGuard([] { UserDefaults::setProblemHandler({}); });
        told.clear();   // what earlier cases met before a handler was installed
        const QString aside = path + QStringLiteral(".damaged-") + QDate::currentDate().toString(Qt::ISODate);
        {
            UserDefaults d(path);
            QVERIFY(!d.contains(QStringLiteral("start")));
            d.setValue(QStringLiteral("x"), 1);
        }
        QCOMPARE(TestSupport::readFile(aside), damaged);
        QCOMPARE(told, QStringList{QStringLiteral("The settings file could not be read|“defaults.json” is damaged: "
                                                  "it was kept as “") + aside
                                   + QStringLiteral("”, and the program started with the default settings.")});
        UserDefaults again(path);
        QCOMPARE(again.integerValue(QStringLiteral("x")), std::optional<qint64>(1));
        QCOMPARE(told.size(), 1);

        // Damaged again the same day: the first copy kept aside stays as it is.
        QVERIFY(TestSupport::writeFile(path, "garbage"));
        UserDefaults third(path);
        QCOMPARE(TestSupport::readFile(aside), damaged);
        QCOMPARE(TestSupport::readFile(aside + QStringLiteral("-2")), QByteArray("garbage"));
        QCOMPARE(told.size(), 2);
    }

    void failedWriteReported()
    {
        QTemporaryDir dir;
        const QString mount = dir.filePath(QStringLiteral("volume"));
        QVERIFY(QDir().mkpath(mount));
        if (::geteuid() != 0
            || ::mount("tmpfs", QFile::encodeName(mount).constData(), "tmpfs", 0, "size=1m") != 0)
            QSKIP("needs permission to mount a tmpfs");
        const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(mount).constData(), MNT_DETACH); });
        const QString path = mount + QStringLiteral("/defaults.json");
        {
            UserDefaults d(path);
            d.setValue(QStringLiteral("kept"), true);
        }
        QCOMPARE(::mount("tmpfs", QFile::encodeName(mount).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0);
        QStringList told;
        UserDefaults::setProblemHandler([&](const QString &message, const QString &details) {
            told << message + QLatin1Char('|') + details;
        });
        const auto reset = qScopeGuard([] { UserDefaults::setProblemHandler({}); });
        told.clear();
        UserDefaults d(path);
        d.setValue(QStringLiteral("new"), 1);
        d.setValue(QStringLiteral("newer"), 2);   // still failing: told once
        QCOMPARE(told, QStringList{QStringLiteral("The settings could not be saved|«") + path
                                   + QStringLiteral("»: the file could not be written")});
        QCOMPARE(UserDefaults(path).boolValue(QStringLiteral("kept")), std::optional<bool>(true));
    }
};

TX_TEST_MAIN_GUI(UserDefaultsTest)
#include "tst_userdefaults.moc"
