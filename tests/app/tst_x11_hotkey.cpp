#include "app/apppreferenceshost.h"
#include "app/commandrouter.h"
#include "app/hotkeymanager.h"
#include "commands/preferenceswindowcontroller.h"
#include "model/settings.h"
#include "support/testsupport.h"
#include "support/x11input.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>

#include <cstdlib>

namespace {
constexpr xcb_keysym_t keyCapsLock = 0xffe5;
constexpr xcb_keysym_t keyF13 = 0xffca;
} // namespace

// The visor hot key end to end on a real X server: a second client presses keys with
// XTest and competes for grabs.
class X11HotKeyTest : public QObject
{
    Q_OBJECT

    X11Input m_input; // the second client
    int m_presses = 0;

    Status choose(VisorHotKey key)
    {
        AppSettings::setVisorHotKey(key); // registers again at once
        return HotKeyManager::shared().lastStatus();
    }

private Q_SLOTS:
    void initTestCase()
    {
        TX_REQUIRE_X11_DISPLAY();
        QVERIFY(m_input.open());
        HotKeyManager::shared().onHotKey = [this] { ++m_presses; };
        QVERIFY(HotKeyManager::shared().isAvailable());
    }

    void pressCallsBack()
    {
        m_presses = 0;
        QVERIFY(choose(VisorHotKey::optionSpace).ok());
        QVERIFY(m_input.tap(X11Input::space, {X11Input::alt}));
        QTRY_COMPARE(m_presses, 1);
        // Applying the same setting again leaves one grab: one press, one call.
        QVERIFY(HotKeyManager::shared().applyCurrentSetting().ok());
        QVERIFY(m_input.tap(X11Input::space, {X11Input::alt}));
        QTRY_COMPARE(m_presses, 2);
    }

    void capsLockDoesNotMatter()
    {
        m_presses = 0;
        QVERIFY(choose(VisorHotKey::optionSpace).ok());
        QVERIFY(m_input.tap(keyCapsLock)); // Caps Lock on
        QVERIFY(m_input.tap(X11Input::space, {X11Input::alt}));
        QVERIFY(m_input.tap(keyCapsLock)); // and off again
        QTRY_COMPARE(m_presses, 1);
    }

    void afterAChangeOnlyTheNewKeyWorks()
    {
        m_presses = 0;
        QVERIFY(choose(VisorHotKey::optionSpace).ok());
        QVERIFY(choose(VisorHotKey::controlSpace).ok());
        // Events arrive in order: once the Control-Space call is in, an Alt-Space call
        // would have come first.
        QVERIFY(m_input.tap(X11Input::space, {X11Input::alt}));
        QVERIFY(m_input.tap(X11Input::space, {X11Input::control}));
        QTRY_COMPARE(m_presses, 1);
        QCoreApplication::processEvents();
        QCOMPARE(m_presses, 1);

        QVERIFY(choose(VisorHotKey::controlOptionSpace).ok());
        QVERIFY(m_input.tap(X11Input::space, {X11Input::control}));
        QVERIFY(m_input.tap(X11Input::space, {X11Input::control, X11Input::alt}));
        QTRY_COMPARE(m_presses, 2);
        QCoreApplication::processEvents();
        QCOMPARE(m_presses, 2);
    }

    void functionKeyAlone()
    {
        if (!m_input.code(keyF13)) {
            // Xvfb's default map has no F13: give it a free keycode, as a keyboard with
            // the key would have.
            const xcb_setup_t *setup = xcb_get_setup(m_input.connection());
            auto *reply = xcb_get_keyboard_mapping_reply(
                m_input.connection(),
                xcb_get_keyboard_mapping(m_input.connection(), setup->min_keycode,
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
            xcb_change_keyboard_mapping(m_input.connection(), 1, free, uint8_t(per),
                                        mapping.constData());
            m_input.sync();
            m_input.reloadKeymap();
            QTRY_VERIFY(m_input.code(keyF13));
        }
        m_presses = 0;
        QVERIFY(choose(VisorHotKey::f13).ok());
        QVERIFY(m_input.tap(keyF13));
        QTRY_COMPARE(m_presses, 1);
    }

    void combinationHeldByAnotherClientIsReported()
    {
        // The other client grabs Control-Space first.
        QVERIFY(choose(VisorHotKey::optionSpace).ok());
        xcb_void_cookie_t cookie = xcb_grab_key_checked(m_input.connection(), 1, m_input.root(),
                                                        XCB_MOD_MASK_CONTROL,
                                                        m_input.code(X11Input::space),
                                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        QVERIFY(!xcb_request_check(m_input.connection(), cookie)); // a round trip too

        const Status refused = choose(VisorHotKey::controlSpace);
        QVERIFY(!refused.ok());
        QCOMPARE(refused.error(), QStringLiteral("Could not register the Visor hot key: another "
                                                 "program already uses that combination."));
        QVERIFY(!HotKeyManager::shared().lastStatus().ok());

        // Once it lets go, the same choice takes and works.
        xcb_ungrab_key(m_input.connection(), m_input.code(X11Input::space), m_input.root(),
                       XCB_MOD_MASK_CONTROL);
        m_input.sync(); // requests of two clients are not ordered: wait for the server
        m_presses = 0;
        QVERIFY(HotKeyManager::shared().applyCurrentSetting().ok());
        QVERIFY(m_input.tap(X11Input::space, {X11Input::control}));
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

        xcb_void_cookie_t cookie = xcb_grab_key_checked(m_input.connection(), 1, m_input.root(),
                                                        XCB_MOD_MASK_CONTROL,
                                                        m_input.code(X11Input::space),
                                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        QVERIFY(!xcb_request_check(m_input.connection(), cookie));
        QComboBox *popup = settings.hotKeyPopup();
        popup->setFocus();
        QTest::keyClick(popup, Qt::Key_Down); // Alt+Space to Ctrl+Space
        QCOMPARE(AppSettings::visorHotKey(), VisorHotKey::controlSpace);
        QVERIFY(settings.hotKeyStatus()->isVisible());
        QCOMPARE(settings.hotKeyStatus()->text(),
                 QStringLiteral("Could not register the Visor hot key: another program already "
                                "uses that combination."));

        xcb_ungrab_key(m_input.connection(), m_input.code(X11Input::space), m_input.root(),
                       XCB_MOD_MASK_CONTROL);
        m_input.sync();
        QTest::keyClick(popup, Qt::Key_Down); // Ctrl+Alt+Space is free
        QCOMPARE(AppSettings::visorHotKey(), VisorHotKey::controlOptionSpace);
        QVERIFY(settings.hotKeyStatus()->isHidden());
        settings.cancelOperation();
    }
};

TX_X11_TEST_MAIN(X11HotKeyTest)

#include "tst_x11_hotkey.moc"
