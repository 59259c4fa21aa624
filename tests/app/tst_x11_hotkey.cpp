#include "app/apppreferenceshost.h"
#include "app/commandrouter.h"
#include "app/hotkeymanager.h"
#include "commands/preferenceswindowcontroller.h"
#include "model/settings.h"
#include "support/testsupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <cstdlib>

namespace {
constexpr xcb_keysym_t keySpace = 0x0020;
constexpr xcb_keysym_t keyAltL = 0xffe9;
constexpr xcb_keysym_t keyControlL = 0xffe3;
constexpr xcb_keysym_t keyCapsLock = 0xffe5;
constexpr xcb_keysym_t keyF13 = 0xffca;
} // namespace

// The visor hot key end to end on a real X server: a second client presses keys with
// XTest and competes for grabs.
class X11HotKeyTest : public QObject
{
    Q_OBJECT

    xcb_connection_t *m_other = nullptr; // the second client
    xcb_key_symbols_t *m_symbols = nullptr;
    xcb_window_t m_root = 0;
    int m_presses = 0;

    xcb_keycode_t code(xcb_keysym_t sym)
    {
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(m_symbols, sym);
        const xcb_keycode_t result = codes ? codes[0] : 0;
        std::free(codes);
        return result;
    }
    void fake(uint8_t type, xcb_keycode_t keycode)
    {
        xcb_test_fake_input(m_other, type, keycode, XCB_CURRENT_TIME, m_root, 0, 0, 0);
    }
    // Presses the modifiers, taps the key, releases the modifiers.
    void press(QList<xcb_keysym_t> modifiers, xcb_keysym_t key)
    {
        for (xcb_keysym_t m : modifiers)
            fake(XCB_KEY_PRESS, code(m));
        fake(XCB_KEY_PRESS, code(key));
        fake(XCB_KEY_RELEASE, code(key));
        for (xcb_keysym_t m : modifiers)
            fake(XCB_KEY_RELEASE, code(m));
        xcb_flush(m_other);
    }
    // A round trip: everything this client sent has been processed by the server.
    void sync()
    {
        std::free(xcb_get_input_focus_reply(m_other, xcb_get_input_focus(m_other), nullptr));
    }
    Status choose(VisorHotKey key)
    {
        AppSettings::setVisorHotKey(key); // registers again at once
        return HotKeyManager::shared().lastStatus();
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("TX_XVFB_DISPLAY"))
            QSKIP("TX_XVFB_DISPLAY is not set: run through scripts/run-tests.sh to get an Xvfb");
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        m_other = xcb_connect(qgetenv("TX_XVFB_DISPLAY").constData(), nullptr);
        QVERIFY(!xcb_connection_has_error(m_other));
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_other)).data->root;
        m_symbols = xcb_key_symbols_alloc(m_other);
        QVERIFY(code(keySpace) && code(keyAltL) && code(keyControlL));
        HotKeyManager::shared().onHotKey = [this] { ++m_presses; };
        QVERIFY(HotKeyManager::shared().isAvailable());
    }

    void cleanupTestCase()
    {
        if (m_symbols)
            xcb_key_symbols_free(m_symbols);
        if (m_other)
            xcb_disconnect(m_other);
    }

    void pressCallsBack()
    {
        m_presses = 0;
        QVERIFY(choose(VisorHotKey::optionSpace).ok());
        press({keyAltL}, keySpace);
        QTRY_COMPARE(m_presses, 1);
        // Applying the same setting again leaves one grab: one press, one call.
        QVERIFY(HotKeyManager::shared().applyCurrentSetting().ok());
        press({keyAltL}, keySpace);
        QTRY_COMPARE(m_presses, 2);
    }

    void capsLockDoesNotMatter()
    {
        m_presses = 0;
        QVERIFY(choose(VisorHotKey::optionSpace).ok());
        press({}, keyCapsLock); // Caps Lock on
        press({keyAltL}, keySpace);
        press({}, keyCapsLock); // and off again
        QTRY_COMPARE(m_presses, 1);
    }

    void afterAChangeOnlyTheNewKeyWorks()
    {
        m_presses = 0;
        QVERIFY(choose(VisorHotKey::optionSpace).ok());
        QVERIFY(choose(VisorHotKey::controlSpace).ok());
        // Events arrive in order: once the Control-Space call is in, an Alt-Space call
        // would have come first.
        press({keyAltL}, keySpace);
        press({keyControlL}, keySpace);
        QTRY_COMPARE(m_presses, 1);
        QCoreApplication::processEvents();
        QCOMPARE(m_presses, 1);

        QVERIFY(choose(VisorHotKey::controlOptionSpace).ok());
        press({keyControlL}, keySpace);
        press({keyControlL, keyAltL}, keySpace);
        QTRY_COMPARE(m_presses, 2);
        QCoreApplication::processEvents();
        QCOMPARE(m_presses, 2);
    }

    void functionKeyAlone()
    {
        if (!code(keyF13)) {
            // Xvfb's default map has no F13: give it a free keycode, as a keyboard with
            // the key would have.
            const xcb_setup_t *setup = xcb_get_setup(m_other);
            auto *reply = xcb_get_keyboard_mapping_reply(
                m_other,
                xcb_get_keyboard_mapping(m_other, setup->min_keycode,
                                         setup->max_keycode - setup->min_keycode + 1),
                nullptr);
            QVERIFY(reply);
            const int per = reply->keysyms_per_keycode;
            const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(reply);
            xcb_keycode_t free = 0;
            for (int k = setup->max_keycode; k >= setup->min_keycode && !free; --k) {
                bool empty = true;
                for (int i = 0; i < per; ++i)
                    empty = empty && syms[(k - setup->min_keycode) * per + i] == 0;
                if (empty)
                    free = xcb_keycode_t(k);
            }
            std::free(reply);
            QVERIFY(free);
            QList<xcb_keysym_t> mapping(per, 0);
            mapping[0] = keyF13;
            xcb_change_keyboard_mapping(m_other, 1, free, uint8_t(per), mapping.constData());
            sync();
            xcb_key_symbols_free(m_symbols);
            m_symbols = xcb_key_symbols_alloc(m_other);
            QTRY_VERIFY(code(keyF13));
        }
        m_presses = 0;
        QVERIFY(choose(VisorHotKey::f13).ok());
        press({}, keyF13);
        QTRY_COMPARE(m_presses, 1);
    }

    void combinationHeldByAnotherClientIsReported()
    {
        // The other client grabs Control-Space first.
        QVERIFY(choose(VisorHotKey::optionSpace).ok());
        xcb_void_cookie_t cookie = xcb_grab_key_checked(m_other, 1, m_root, XCB_MOD_MASK_CONTROL,
                                                        code(keySpace), XCB_GRAB_MODE_ASYNC,
                                                        XCB_GRAB_MODE_ASYNC);
        QVERIFY(!xcb_request_check(m_other, cookie)); // a round trip too

        const Status refused = choose(VisorHotKey::controlSpace);
        QVERIFY(!refused.ok());
        QCOMPARE(refused.error(), QStringLiteral("Could not register the Visor hot key: another "
                                                 "program already uses that combination."));
        QVERIFY(!HotKeyManager::shared().lastStatus().ok());

        // Once it lets go, the same choice takes and works.
        xcb_ungrab_key(m_other, code(keySpace), m_root, XCB_MOD_MASK_CONTROL);
        sync(); // requests of two clients are not ordered: wait for the server
        m_presses = 0;
        QVERIFY(HotKeyManager::shared().applyCurrentSetting().ok());
        press({keyControlL}, keySpace);
        QTRY_COMPARE(m_presses, 1);
    }

    // The settings window says why the chosen combination did not take, and stops saying
    // it once a choice takes.
    void settingsWindowShowsARefusedCombination()
    {
        const CommandRouter router;
        PreferencesWindowController settings(std::make_unique<AppPreferencesHost>(router));
        QVERIFY(choose(VisorHotKey::optionSpace).ok());
        settings.showWindow();
        QVERIFY(settings.hotKeyStatus()->isHidden());

        xcb_void_cookie_t cookie = xcb_grab_key_checked(m_other, 1, m_root, XCB_MOD_MASK_CONTROL,
                                                        code(keySpace), XCB_GRAB_MODE_ASYNC,
                                                        XCB_GRAB_MODE_ASYNC);
        QVERIFY(!xcb_request_check(m_other, cookie));
        QComboBox *popup = settings.hotKeyPopup();
        popup->setFocus();
        QTest::keyClick(popup, Qt::Key_Down); // Alt+Space to Ctrl+Space
        QCOMPARE(AppSettings::visorHotKey(), VisorHotKey::controlSpace);
        QVERIFY(settings.hotKeyStatus()->isVisible());
        QCOMPARE(settings.hotKeyStatus()->text(),
                 QStringLiteral("Could not register the Visor hot key: another program already "
                                "uses that combination."));

        xcb_ungrab_key(m_other, code(keySpace), m_root, XCB_MOD_MASK_CONTROL);
        sync();
        QTest::keyClick(popup, Qt::Key_Down); // Ctrl+Alt+Space is free
        QCOMPARE(AppSettings::visorHotKey(), VisorHotKey::controlOptionSpace);
        QVERIFY(settings.hotKeyStatus()->isHidden());
        settings.cancelOperation();
    }
};

int main(int argc, char **argv)
{
    TestSupport::useXvfbDisplay();
    TestSupport::isolateEnvironment();
    QApplication app(argc, argv);
    X11HotKeyTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_x11_hotkey.moc"
