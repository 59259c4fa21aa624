/*
 * Input goes out as XTest requests on its own xcb connection, while QCursor reads the pointer back
 * through Qt's. open() must succeed before anything else is called, since the other methods use
 * the connection, root window and key table it fills in. click() builds on moveTo(), and type()
 * sends each character through tap(). Window queries read properties from the root window.
 */
#pragma once

#include "support/testsupport.h"

#include <QCursor>
#include <QList>
#include <QPoint>
#include <QtTest>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <initializer_list>

// A second client on the test display that moves the pointer and presses buttons and keys
// through XTest, as a person does, and reads what the window manager reports.
class X11Input
{
public:
    bool open()
    {
        m_c = xcb_connect(nullptr, nullptr);
        // xcb_connect returns a connection object even on failure, so the destructor still has one
        // to release.
        if (xcb_connection_has_error(m_c))
            return false;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        m_symbols = xcb_key_symbols_alloc(m_c);
        return m_symbols;
    }
    ~X11Input()
    {
        if (m_symbols)
            xcb_key_symbols_free(m_symbols);
        if (m_c)
            xcb_disconnect(m_c);
    }

    // The server handles one client's requests in order, so this reply proves the earlier ones
    // were processed. It does not show that other clients have reacted yet.
    void sync() { std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }

    // Moves the pointer to a point of the screen in a few steps.
    bool moveTo(QPoint target)
    {
        const QPoint from = QCursor::pos();
        for (int step = 1; step <= 4; ++step) {
            // Multiplying before dividing makes step 4 land exactly on target: from x 100 to 300
            // the stops are 150, 200, 250 and 300.
            const QPoint p = from + (target - from) * step / 4;
            xcb_test_fake_input(m_c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, int16_t(p.x()),
                                int16_t(p.y()), 0);
            xcb_flush(m_c);
            sync();
            // Runs the Qt event loop, so windows of this process can handle the motion between
            // steps.
            QTest::qWait(20);
        }
        TX_CHECK_WAIT(QCursor::pos() == target, 5000);
        return true;
    }
    bool click(QPoint target)
    {
        if (!moveTo(target))
            return false;
        // Button events act at the current pointer position, so the move has to come first.
        xcb_test_fake_input(m_c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, m_root, 0, 0, 0);
        xcb_test_fake_input(m_c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, m_root, 0, 0, 0);
        xcb_flush(m_c);
        sync();
        return true;
    }
    // Presses the key of sym while holding the modifier keys (keysyms) given.
    bool tap(xcb_keysym_t sym, std::initializer_list<xcb_keysym_t> modifiers = {})
    {
        QList<xcb_keycode_t> held;
        for (xcb_keysym_t m : modifiers)
            held << code(m);
        const xcb_keycode_t key = code(sym);
        // Every keycode is looked up before the first press, so a missing key returns false with
        // no modifier left down.
        if (!key || held.contains(0))
            return false;
        for (xcb_keycode_t m : held)
            xcb_test_fake_input(m_c, XCB_KEY_PRESS, m, XCB_CURRENT_TIME, m_root, 0, 0, 0);
        xcb_test_fake_input(m_c, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, m_root, 0, 0, 0);
        xcb_test_fake_input(m_c, XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, m_root, 0, 0, 0);
        // Modifiers come up in reverse order, after the key itself.
        for (auto it = held.crbegin(); it != held.crend(); ++it)
            xcb_test_fake_input(m_c, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, m_root, 0, 0, 0);
        xcb_flush(m_c);
        sync();
        return true;
    }
    // Types printable ASCII, holding Shift for the characters that need it.
    bool type(const QString &text)
    {
        for (QChar ch : text) {
            const xcb_keysym_t sym = ch.unicode();
            const xcb_keycode_t key = code(sym);
            if (!key)
                return false;
            // Column 0 is the keysym without Shift. For 'A' (0x41) it typically holds 'a' (0x61),
            // so they differ and Shift is held.
            const bool shifted = xcb_key_symbols_get_keysym(m_symbols, key, 0) != sym;
            if (!tap(sym, shifted ? std::initializer_list<xcb_keysym_t>{shift}
                                  : std::initializer_list<xcb_keysym_t>{}))
                return false;
        }
        return true;
    }

    // The managed windows as the window manager stacks them, bottom first.
    QList<quintptr> stacking() { return windowList("_NET_CLIENT_LIST_STACKING"); }
    quintptr activeWindow()
    {
        const QList<quintptr> list = windowList("_NET_ACTIVE_WINDOW");
        return list.isEmpty() ? 0 : list.first();
    }

    static constexpr xcb_keysym_t escape = 0xff1b, enter = 0xff0d, down = 0xff54, f2 = 0xffbf,
                                  control = 0xffe3, shift = 0xffe1;

private:
    xcb_keycode_t code(xcb_keysym_t sym)
    {
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(m_symbols, sym);
        // Takes the first keycode that yields the symbol; 0 means none does.
        const xcb_keycode_t c = codes ? codes[0] : 0;
        std::free(codes);
        return c;
    }
    QList<quintptr> windowList(const char *name)
    {
        auto *atomReply = xcb_intern_atom_reply(
            m_c, xcb_intern_atom(m_c, 0, uint16_t(qstrlen(name)), name), nullptr);
        const xcb_atom_t atom = atomReply ? atomReply->atom : 0;
        std::free(atomReply);
        // The limit counts 32-bit units, so at most 4096 windows are read.
        auto *reply = xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 0, m_root, atom, XCB_ATOM_WINDOW, 0, 4096), nullptr);
        QList<quintptr> list;
        // An absent property has type None, which gives an empty list.
        if (reply && reply->type == XCB_ATOM_WINDOW) {
            const auto *ids = static_cast<const xcb_window_t *>(xcb_get_property_value(reply));
            // The length is in bytes: 12 bytes make 3 window ids.
            for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i)
                list << ids[i];
        }
        std::free(reply);
        return list;
    }

    xcb_connection_t *m_c = nullptr;
    xcb_key_symbols_t *m_symbols = nullptr;
    xcb_window_t m_root = 0;
};
