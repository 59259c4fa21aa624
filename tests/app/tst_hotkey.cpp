/*
 * Checks how the stored hot key number turns into a key with modifiers, and that the manager
 * reports a failure when there is no X server. Each row stores or removes the setting, reads it
 * back through AppSettings and passes the result to keyFor().
 */
#include "app/hotkeymanager.h"
#include "platform/userdefaults.h"
#include "support/testsupport.h"

#include <QGuiApplication>

// The hot key's choices, and a session without X (the offscreen platform).
class HotKeyTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keys_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("absent") << QVariant() << int(Qt::Key_Space) << int(Qt::AltModifier);
        QTest::newRow("0") << QVariant(0) << int(Qt::Key_Space) << int(Qt::AltModifier);
        QTest::newRow("1") << QVariant(1) << int(Qt::Key_Space) << int(Qt::ControlModifier);
        QTest::newRow("2") << QVariant(2) << int(Qt::Key_Space)
                           << int(Qt::ControlModifier | Qt::AltModifier);
        QTest::newRow("3") << QVariant(3) << int(Qt::Key_F13) << int(Qt::NoModifier);
        // A number without a meaning of its own, such as 9, gives the same Alt+Space as 0 or no
        // value.
        QTest::newRow("9") << QVariant(9) << int(Qt::Key_Space) << int(Qt::AltModifier);
    }

    void keys()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        // An invalid QVariant means nothing is stored, so the key is removed; a number left by an
        // earlier row would otherwise be read.
        if (stored.isValid())
            UserDefaults::standard().setValue(QString::fromLatin1(AppSettings::visorHotKeyKey),
                                              stored);
        else
            UserDefaults::standard().remove(QString::fromLatin1(AppSettings::visorHotKeyKey));
        const auto [k, m] = HotKeyManager::keyFor(AppSettings::visorHotKey());
        QCOMPARE(k, key);
        QCOMPARE(int(m), modifiers);
    }

    void unavailableWithoutX()
    {
        QVERIFY(!HotKeyManager::shared().isAvailable());
        // Applying the setting must return an error that names X11, not succeed silently.
        const Status status = HotKeyManager::shared().applyCurrentSetting();
        QVERIFY(!status.ok());
        QVERIFY(status.error().contains(QStringLiteral("X11")));
    }
};

TX_TEST_MAIN_GUI(HotKeyTest)
#include "tst_hotkey.moc"
