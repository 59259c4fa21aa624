#include "platform/pathcodec.h"
#include "platform/platformtext.h"
#include "platform/userdefaults.h"
#include "support/testsupport.h"

#include <QDate>
#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sys/mount.h>
#include <sys/stat.h>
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
            d.setValue(QStringLiteral("list"),
                       QStringList{QStringLiteral("a"), QStringLiteral("b")});
            d.setValue(QStringLiteral("data"), QByteArray("\x00\x01", 2));
        }
        UserDefaults d(path);
        QCOMPARE(d.boolValue(QStringLiteral("b")), std::optional<bool>(true));
        QCOMPARE(d.integerValue(QStringLiteral("i")), std::optional<qint64>(7));
        QCOMPARE(d.stringValue(QStringLiteral("s")), std::optional<QString>(QStringLiteral("07")));
        QVERIFY(d.contains(QStringLiteral("empty")));
        QCOMPARE(d.stringListValue(QStringLiteral("empty")),
                 std::optional<QStringList>(QStringList{}));
        QCOMPARE(d.stringListValue(QStringLiteral("list"))->size(), 2);
        QCOMPARE(d.dataValue(QStringLiteral("data")),
                 std::optional<QByteArray>(QByteArray("\x00\x01", 2)));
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
        const QByteArray damaged = R"({"start": {"type": "string", "value": "/srv"}})"
                                   "\x01";
        QVERIFY(TestSupport::writeFile(path, damaged));
        QStringList told;
        UserDefaults::setProblemHandler([&](const QString &message, const QString &details) {
            told << message + QLatin1Char('|') + details;
        });
        const auto reset = qScopeGuard([] { UserDefaults::setProblemHandler({}); });
        told.clear(); // what earlier cases met before a handler was installed
        const QString aside = path + QStringLiteral(".damaged-")
                              + QDate::currentDate().toString(Qt::ISODate);
        {
            UserDefaults d(path);
            QVERIFY(!d.contains(QStringLiteral("start")));
            d.setValue(QStringLiteral("x"), 1);
        }
        QCOMPARE(TestSupport::readFile(aside), damaged);
        QCOMPARE(
            told,
            QStringList{
                QStringLiteral("The settings file could not be read|“defaults.json” is damaged: "
                               "it was kept as “")
                + aside + QStringLiteral("”, and the program started with the default settings.")});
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

    // Files the load must neither wait on nor read whole: each is moved aside as damaged
    // and the program starts with the defaults.
    void unusableFilesAreDamaged_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("link to /dev/zero") << "zero";
        QTest::newRow("folder") << "folder";
        QTest::newRow("8 GiB, sparse") << "huge";
    }
    void unusableFilesAreDamaged()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        const QByteArray name = PathCodec::encode(path);
        mode_t expected = 0;
        if (kind == u"fifo") {
            QCOMPARE(::mkfifo(name.constData(), 0644), 0);
            expected = S_IFIFO;
        } else if (kind == u"zero") {
            QCOMPARE(::symlink("/dev/zero", name.constData()), 0);
            expected = S_IFLNK;
        } else if (kind == u"folder") {
            QCOMPARE(::mkdir(name.constData(), 0755), 0);
            expected = S_IFDIR;
        } else {
            QVERIFY(TestSupport::writeFile(path, "{}"));
            QCOMPARE(::truncate(name.constData(), off_t(8) << 30), 0);
            expected = S_IFREG;
        }
        QStringList told;
        UserDefaults::setProblemHandler(
            [&](const QString &message, const QString &) { told << message; });
        const auto reset = qScopeGuard([] { UserDefaults::setProblemHandler({}); });
        told.clear();
        {
            UserDefaults d(path);
            d.setValue(QStringLiteral("x"), 1);
        }
        const QByteArray aside = PathCodec::encode(path + QStringLiteral(".damaged-")
                                                   + QDate::currentDate().toString(Qt::ISODate));
        struct stat st;
        QCOMPARE(::lstat(aside.constData(), &st), 0);
        QCOMPARE(st.st_mode & S_IFMT, expected);
        QCOMPARE(UserDefaults(path).integerValue(QStringLiteral("x")), std::optional<qint64>(1));
        QCOMPARE(told, QStringList{QStringLiteral("The settings file could not be read")});
    }

    // The message about a damaged file is worded in the interface language, which is read
    // from the very settings being loaded: the load must be over before it is told.
    void damagedStandardFileToldAfterItsLoad()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        QVERIFY(TestSupport::writeFile(path, "{ damaged"));
        const QString original = UserDefaults::standard().fileName();
        QStringList told;
        UserDefaults::setProblemHandler(
            [&](const QString &message, const QString &) { told << message; });
        // Undecided, the language is decided as the message is worded, from the settings.
        PlatformText::resetForTesting();
        const auto reset = qScopeGuard([&] {
            PlatformText::resetForTesting();
            UserDefaults::setProblemHandler({});
            UserDefaults::setStandardPath(original);
        });
        told.clear();
        UserDefaults::setStandardPath(path);
        QVERIFY(!UserDefaults::standard().contains(QStringLiteral("x")));
        QCOMPARE(told, QStringList{QStringLiteral("The settings file could not be read")});
    }

    // A value without its type wrapper (a hand-edited list) reads as absent under every
    // type, survives writes of other keys unchanged, and copies as the same JSON.
    void unwrappedValuesKeepTheirJson()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        const QByteArray list = R"([{"name": "Mine", "script": "ls -l"}, 2.5, null])";
        const QByteArray badInt = R"({"type": "int", "value": "seven"})";
        QVERIFY(TestSupport::writeFile(path, R"({"customCommands": )" + list + R"(, "bare": "text",
            "badInt": )" + badInt + R"(, "s": {"type": "string", "value": "ok"}})"));
        {
            UserDefaults d(path);
            QCOMPARE(d.stringValue(QStringLiteral("s")),
                     std::optional<QString>(QStringLiteral("ok")));
            for (const char *key : {"customCommands", "bare", "badInt"}) {
                const QString k = QLatin1String(key);
                QVERIFY2(d.contains(k), key);
                QVERIFY2(!d.stringValue(k) && !d.dataValue(k) && !d.integerValue(k)
                             && !d.stringListValue(k),
                         key);
            }
            QCOMPARE(d.value(QStringLiteral("bare")).value<UserDefaults::Undecoded>().json,
                     QByteArray("\"text\""));
            d.setValue(QStringLiteral("copy"), d.value(QStringLiteral("customCommands")));
        }
        const QJsonObject root = QJsonDocument::fromJson(TestSupport::readFile(path)).object();
        const QJsonArray original = QJsonDocument::fromJson(list).array();
        QCOMPARE(root.value(u"customCommands"), QJsonValue(original));
        QCOMPARE(root.value(u"copy"), QJsonValue(original));
        QCOMPARE(root.value(u"bare"), QJsonValue(QStringLiteral("text")));
        QCOMPARE(root.value(u"badInt"), QJsonValue(QJsonDocument::fromJson(badInt).object()));
    }

    void failedWriteReported()
    {
        QTemporaryDir dir;
        const QString mount = dir.filePath(QStringLiteral("volume"));
        QVERIFY(QDir().mkpath(mount));
        if (::geteuid() != 0
            || ::mount("tmpfs", QFile::encodeName(mount).constData(), "tmpfs", 0, "size=1m") != 0)
            QSKIP("needs permission to mount a tmpfs");
        const auto unmount = qScopeGuard(
            [&] { ::umount2(QFile::encodeName(mount).constData(), MNT_DETACH); });
        const QString path = mount + QStringLiteral("/defaults.json");
        {
            UserDefaults d(path);
            d.setValue(QStringLiteral("kept"), true);
        }
        QCOMPARE(::mount("tmpfs", QFile::encodeName(mount).constData(), "tmpfs",
                         MS_REMOUNT | MS_RDONLY, nullptr),
                 0);
        QStringList told;
        UserDefaults::setProblemHandler([&](const QString &message, const QString &details) {
            told << message + QLatin1Char('|') + details;
        });
        const auto reset = qScopeGuard([] { UserDefaults::setProblemHandler({}); });
        told.clear();
        UserDefaults d(path);
        d.setValue(QStringLiteral("new"), 1);
        d.setValue(QStringLiteral("newer"), 2); // still failing: told once
        QCOMPARE(told, QStringList{QStringLiteral("The settings could not be saved|«") + path
                                   + QStringLiteral("»: the file could not be written")});
        QCOMPARE(UserDefaults(path).boolValue(QStringLiteral("kept")), std::optional<bool>(true));
    }
};

TX_TEST_MAIN_GUI(UserDefaultsTest)
#include "tst_userdefaults.moc"
