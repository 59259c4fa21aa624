#include "platform/sftpkeychain.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

#include <cstdio>

// Runs against the unlocked gnome-keyring that run-tests.sh starts in its private D-Bus
// session; outside it the tests that write secrets skip, so a developer's own keyring is
// never touched. secret-tool stands in for "another program using the same items".
class SFTPKeychainTest : public QObject
{
    Q_OBJECT

    static QString freshAccount()
    {
        return QStringLiteral("tester-%1@127.0.0.1")
            .arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    }

    struct Run {
        int exitCode = -1;
        QByteArray out;
    };
    static Run secretTool(const QStringList &args, const QByteArray &input = {})
    {
        QProcess p;
        p.start(QStringLiteral("secret-tool"), args);
        p.write(input);
        p.closeWriteChannel();
        p.waitForFinished(20000);
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                p.readAllStandardOutput()};
    }
    static bool storeWithTool(const QString &account, const QByteArray &secret,
                              const QStringList &extra = {})
    {
        return secretTool(QStringList{QStringLiteral("store"), QStringLiteral("--label=by tool"),
                                      QStringLiteral("service"),
                                      QString::fromLatin1(SFTPKeychain::service),
                                      QStringLiteral("account"), account}
                              + extra,
                          secret)
                   .exitCode
               == 0;
    }
    static QByteArray lookupWithTool(const QString &account)
    {
        return secretTool({QStringLiteral("lookup"), QStringLiteral("service"),
                           QString::fromLatin1(SFTPKeychain::service), QStringLiteral("account"),
                           account})
            .out;
    }
    // The object paths of the account's items, in the store's order.
    static QStringList itemPaths(const QString &account)
    {
        const QByteArray out = secretTool({QStringLiteral("search"), QStringLiteral("--all"),
                                           QStringLiteral("service"),
                                           QString::fromLatin1(SFTPKeychain::service),
                                           QStringLiteral("account"), account})
                                   .out;
        QStringList paths;
        static const QRegularExpression line(QStringLiteral("^\\[(.+)\\]$"),
                                             QRegularExpression::MultilineOption);
        for (auto it = line.globalMatch(QString::fromUtf8(out)); it.hasNext();)
            paths << it.next().captured(1);
        return paths;
    }

private Q_SLOTS:
    void init()
    {
        if (!qEnvironmentVariableIsSet("TX_TEST_KEYRING")
            && QString::fromLatin1(QTest::currentTestFunction())
                   != QLatin1String("unavailableStoreIsAnError"))
            QSKIP("needs the private secret store that scripts/run-tests.sh starts");
    }

    void roundTripKeepsTheSecretExactly_data()
    {
        QTest::addColumn<QString>("secret");
        QTest::newRow("plain") << QStringLiteral("sk-ant-api03-abc");
        QTest::newRow("blanks kept") << QStringLiteral("  pass word \t\n");
        QTest::newRow("non-ASCII") << QStringLiteral("contraseña ü 🔑");
        QTest::newRow("byte-order mark kept") << QStringLiteral("\uFEFFkey");
        QTest::newRow("markers") << QStringLiteral("%1 %s \\n \"'");
    }
    void roundTripKeepsTheSecretExactly()
    {
        QFETCH(QString, secret);
        const QString account = freshAccount();
        QVERIFY(SFTPKeychain::save(secret, account).ok());
        const auto loaded = SFTPKeychain::load(account);
        QVERIFY2(loaded.ok(), qPrintable(loaded.error()));
        QCOMPARE(loaded.value(), std::optional<QString>(secret));
        // Other programs see the same bytes under the same attributes.
        QCOMPARE(lookupWithTool(account), secret.toUtf8());
        QCOMPARE(itemPaths(account).size(), 1);
    }

    void itemOfAnotherProgramIsReadAndReplacedInPlace()
    {
        const QString account = freshAccount();
        QVERIFY(storeWithTool(account, "from the terminal"));
        const QStringList before = itemPaths(account);
        QCOMPARE(before.size(), 1);
        QCOMPARE(SFTPKeychain::load(account).value(),
                 std::optional<QString>(QStringLiteral("from the terminal")));

        QVERIFY(SFTPKeychain::save(QStringLiteral("second"), account).ok());
        // Same item, new secret: the old secret was never gone before the new one was in.
        QCOMPARE(itemPaths(account), before);
        QCOMPARE(lookupWithTool(account), QByteArray("second"));
        QCOMPARE(SFTPKeychain::load(account).value(),
                 std::optional<QString>(QStringLiteral("second")));
    }

    void savingLeavesOneItemPerAccount()
    {
        const QString account = freshAccount();
        QVERIFY(storeWithTool(account, "one"));
        // A second item of the same account, told apart only by an extra attribute.
        QVERIFY(storeWithTool(account, "two", {QStringLiteral("extra"), QStringLiteral("x")}));
        QCOMPARE(itemPaths(account).size(), 2);
        QVERIFY(SFTPKeychain::save(QStringLiteral("three"), account).ok());
        QCOMPARE(itemPaths(account).size(), 1);
        QCOMPARE(SFTPKeychain::load(account).value(),
                 std::optional<QString>(QStringLiteral("three")));
    }

    void emptySaveAndRemoveLeaveNoItem()
    {
        const QString account = freshAccount();
        QVERIFY(SFTPKeychain::save(QStringLiteral("k"), account).ok());
        QVERIFY(SFTPKeychain::save(QString(), account).ok());
        QVERIFY(itemPaths(account).isEmpty());
        const auto none = SFTPKeychain::load(account);
        QVERIFY(none.ok());
        QCOMPARE(none.value(), std::nullopt);

        QVERIFY(SFTPKeychain::save(QStringLiteral("k"), account).ok());
        QVERIFY(SFTPKeychain::remove(account).ok());
        QVERIFY(itemPaths(account).isEmpty());
        // Nothing to remove is no error either.
        QVERIFY(SFTPKeychain::remove(account).ok());
        QVERIFY(SFTPKeychain::save(QString(), account).ok());
    }

    void accountsAreKeptApart()
    {
        const QString a = freshAccount();
        const QString b = freshAccount();
        QVERIFY(SFTPKeychain::save(QStringLiteral("for a"), a).ok());
        QVERIFY(SFTPKeychain::save(QStringLiteral("for b"), b).ok());
        QVERIFY(SFTPKeychain::remove(a).ok());
        QCOMPARE(SFTPKeychain::load(a).value(), std::nullopt);
        QCOMPARE(SFTPKeychain::load(b).value(), std::optional<QString>(QStringLiteral("for b")));
    }

    void bytesThatAreNotUtf8ReadAsNoSecret()
    {
        const QString account = freshAccount();
        QVERIFY(storeWithTool(account, QByteArray("a\xff\xfe"
                                                  "b")));
        const auto loaded = SFTPKeychain::load(account);
        QVERIFY(loaded.ok());
        QCOMPARE(loaded.value(), std::nullopt);
    }

    // A session bus without a secret store: every call is an error the user can read, and
    // a load is never mistaken for "no key". libsecret keeps its first bus connection for
    // the life of the process, so the calls run in a child started on a dead bus address.
    void unavailableStoreIsAnError()
    {
        QTemporaryDir dir;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-bus")));
        env.insert(QStringLiteral("TX_KEYCHAIN_CHILD"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 0);
        const QStringList lines = QString::fromUtf8(child.readAllStandardOutput())
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        for (const QString &line : lines) {
            QVERIFY2(line.contains(QLatin1String("failed: No secret store is running (such as ")),
                     qPrintable(line));
            QVERIFY2(!line.contains(QLatin1String("s3cret")), qPrintable(line));
        }
    }
};

// The child of unavailableStoreIsAnError: one line per call.
static int runChild()
{
    const QString account = QStringLiteral("child@127.0.0.1");
    auto line = [](const char *what, bool ok, const QString &error) {
        std::printf("%s %s: %s\n", what, ok ? "ok" : "failed", error.toUtf8().constData());
    };
    const Status saved = SFTPKeychain::save(QStringLiteral("s3cret"), account);
    line("save", saved.ok(), saved.error());
    const auto loaded = SFTPKeychain::load(account);
    line("load", loaded.ok(), loaded.ok() ? QString() : loaded.error());
    const Status removed = SFTPKeychain::remove(account);
    line("remove", removed.ok(), removed.error());
    return 0;
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("TX_KEYCHAIN_CHILD"))
        return runChild();
    TestSupport::isolateEnvironment();
    QCoreApplication app(argc, argv);
    SFTPKeychainTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return TestSupport::finish(QTest::qExec(&tc, argc, argv));
}

#include "tst_sftpkeychain.moc"
