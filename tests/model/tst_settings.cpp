/*
 * Checks how stored or supplied settings become usable values: the language, the two start
 * folders, the hot key and the hidden-files switch. The language decision gets its inputs as
 * arguments, while the start folders and hot key are read back after bad values are put in
 * UserDefaults::standard() or passed to a setter, and must come out as a fallback. A QSignalSpy on
 * the shared NotificationCenter counts the posts that setters make.
 */
#include "model/l10n.h"
#include "model/settings.h"
#include "platform/notificationcenter.h"
#include "platform/userdefaults.h"
#include "support/testsupport.h"

#include <QDir>
#include <QGuiApplication>
#include <QSignalSpy>

class SettingsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void language_data()
    {
        QTest::addColumn<qint64>("override");
        QTest::addColumn<QStringList>("languages");
        QTest::addColumn<bool>("spanish");
        const QStringList en{QStringLiteral("en-US")}, es{QStringLiteral("es-ES")};
        // Overrides 1 and 2 win over the language list, which is why these rows pair each with the
        // opposite language. Other numbers, such as 3, -1 and 0, leave the decision to the list.
        QTest::newRow("override Spanish") << qint64(1) << en << true;
        QTest::newRow("override English") << qint64(2) << es << false;
        QTest::newRow("3 is automatic") << qint64(3) << es << true;
        QTest::newRow("-1 is automatic") << qint64(-1) << en << false;
        // The first entry that is Spanish or English decides: "fr" is passed over and "es" gives
        // true, while "en-GB" ahead of "es" gives false. A list with neither, or an empty one,
        // gives false.
        QTest::newRow("French then Spanish")
            << qint64(0) << QStringList{QStringLiteral("fr"), QStringLiteral("es")} << true;
        QTest::newRow("en-GB then Spanish")
            << qint64(0) << QStringList{QStringLiteral("en-GB"), QStringLiteral("es")} << false;
        QTest::newRow("Portuguese alone")
            << qint64(0) << QStringList{QStringLiteral("pt-BR")} << false;
        QTest::newRow("upper case ES-MX")
            << qint64(0) << QStringList{QStringLiteral("ES-MX")} << true;
        // "C" is passed over and does not count as English; "es_ES.UTF-8" counts as Spanish
        // despite the underscore and the encoding suffix.
        QTest::newRow("POSIX locale names")
            << qint64(0) << QStringList{QStringLiteral("C"), QStringLiteral("es_ES.UTF-8")} << true;
        QTest::newRow("nothing") << qint64(0) << QStringList{} << false;
    }
    void language()
    {
        QFETCH(qint64, override);
        QFETCH(QStringList, languages);
        QFETCH(bool, spanish);
        QCOMPARE(L10n::decideSpanish(override, languages), spanish);
    }

    void startFolders()
    {
        auto &d = UserDefaults::standard();
        const QString home = QDir::homePath();
        // Written straight to the store, as a folder deleted since it was chosen would appear
        // there.
        d.setValue(QLatin1String(AppSettings::leftStartPathKey), home + QStringLiteral("/gone"));
        QCOMPARE(AppSettings::leftStartURL(), QUrl::fromLocalFile(home));
        const QString file = home + QStringLiteral("/plain.txt");
        QVERIFY(TestSupport::writeFile(file));
        // The path exists but is no folder, so existence alone must not be enough.
        AppSettings::setLeftStartURL(QUrl::fromLocalFile(file));
        QCOMPARE(AppSettings::leftStartURL(), QUrl::fromLocalFile(home));
        AppSettings::setRightStartURL(QUrl::fromLocalFile(file));
        // The right side tries Downloads before home, unlike the left. The folder must already
        // exist here, as this test creates it only at its end.
        QCOMPARE(AppSettings::rightStartURL(),
                 QUrl::fromLocalFile(home + QStringLiteral("/Downloads")));

        d.remove(QLatin1String(AppSettings::rightStartPathKey));
        QCOMPARE(AppSettings::rightStartURL(),
                 QUrl::fromLocalFile(home + QStringLiteral("/Downloads")));
        // With Downloads gone too, the last fallback is home.
        QVERIFY(QDir(home + QStringLiteral("/Downloads")).removeRecursively());
        QCOMPARE(AppSettings::rightStartURL(), QUrl::fromLocalFile(home));
        // Restored because later tests run in the same home folder.
        QDir().mkpath(home + QStringLiteral("/Downloads"));
    }

    void hotKeyRawValues()
    {
        auto &d = UserDefaults::standard();
        for (qint64 raw : {7, -1}) {
            d.setValue(QLatin1String(AppSettings::visorHotKeyKey), raw);
            QCOMPARE(AppSettings::visorHotKey(), VisorHotKey::optionSpace);
        }
        // Created after the raw writes, so the count covers only the setter's post.
        QSignalSpy spy(&NotificationCenter::shared(), &NotificationCenter::posted);
        AppSettings::setVisorHotKey(VisorHotKey::f13);
        QCOMPARE(AppSettings::visorHotKey(), VisorHotKey::f13);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), QLatin1String(AppSettings::changed));
        // An unknown number converts to an empty optional; the fallback to optionSpace belongs to
        // the getter.
        QVERIFY(!visorHotKeyFromRaw(4));
        QCOMPARE(visorHotKeyFromRaw(2), std::optional(VisorHotKey::controlOptionSpace));
    }

    void showHiddenPostsEvenWhenUnchanged()
    {
        QSignalSpy spy(&NotificationCenter::shared(), &NotificationCenter::posted);
        ViewSettings::setShowHiddenFiles(false);
        // Repeats the value just set, so nothing changes, yet a second post is expected. Listeners
        // cannot take a post as proof of a change.
        ViewSettings::setShowHiddenFiles(false);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(1).at(0).toString(), QLatin1String(ViewSettings::showHiddenChanged));
        QVERIFY(!ViewSettings::showHiddenFiles());
        ViewSettings::setShowHiddenFiles(true);
        QVERIFY(ViewSettings::showHiddenFiles());
    }
};

TX_TEST_MAIN_GUI(SettingsTest)
#include "tst_settings.moc"
