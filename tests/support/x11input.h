#pragma once

#include "support/testsupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QList>
#include <QPoint>
#include <QStringList>
#include <QStyleHints>
#include <QWidget>
#include <QtTest>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <initializer_list>

// The checks that open initTestCase of a test on the Xvfb display of run-tests.sh. Off
// that display the test is skipped; without the window manager that run-tests.sh starts
// the test fails and says why.
#define TX_REQUIRE_X11_DISPLAY()                                                                   \
    do {                                                                                           \
        if (QGuiApplication::platformName() != QLatin1String("xcb"))                               \
            QSKIP("needs the Xvfb display that scripts/run-tests.sh starts");                      \
    } while (false)
#define TX_REQUIRE_WINDOW_MANAGER()                                                                \
    do {                                                                                           \
        TX_REQUIRE_X11_DISPLAY();                                                                  \
        if (qEnvironmentVariableIsEmpty("TX_WINDOW_MANAGER"))                                      \
            QFAIL("no window manager on the display: scripts/run-tests.sh starts openbox");        \
    } while (false)

// main() of a test on the Xvfb display of run-tests.sh.
#define TX_X11_TEST_MAIN(TestClass)                                                                \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        TestSupport::useXvfbDisplay();                                                             \
        TestSupport::isolateEnvironment();                                                         \
        QApplication app(argc, argv);                                                              \
        TestClass test;                                                                            \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return TestSupport::finish(QTest::qExec(&test, argc, argv));                               \
    }

// A second client on the test display that moves the pointer and presses buttons and keys
// through XTest, as a person does, and reads what the window manager reports. The helpers
// that return bool record a failure where it happened and return false for the caller's
// QVERIFY to stop at.
class X11Input
{
public:
    X11Input() = default;
    X11Input(const X11Input &) = delete;
    X11Input &operator=(const X11Input &) = delete;
    ~X11Input() { close(); }

    // Connects to the display of this process (DISPLAY).
    [[nodiscard]] bool open()
    {
        close();
        m_c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_c))
            return false;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        m_symbols = xcb_key_symbols_alloc(m_c);
        return m_symbols;
    }
    void close()
    {
        if (m_symbols)
            xcb_key_symbols_free(m_symbols);
        m_symbols = nullptr;
        if (m_c)
            xcb_disconnect(m_c);
        m_c = nullptr;
    }
    xcb_connection_t *connection() const { return m_c; }
    xcb_window_t root() const { return m_root; }

    // A round trip: everything this client sent has been handled by the server.
    void sync() { std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }

    // Moves the pointer to a point of the screen in a few steps, as a hand does (a menu
    // bar sees each step as its own motion).
    [[nodiscard]] bool moveTo(QPoint target)
    {
        const QPoint from = QCursor::pos();
        for (int step = 1; step <= 4; ++step) {
            const QPoint p = from + (target - from) * step / 4;
            xcb_test_fake_input(m_c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, int16_t(p.x()),
                                int16_t(p.y()), 0);
            xcb_flush(m_c);
            sync();
            QTest::qWait(20);
        }
        // Waited for, then compared, so that a failure shows where the pointer is.
        (void)QTest::qWaitFor([&] { return QCursor::pos() == target; }, 5000);
        TX_COMPARE(QCursor::pos(), target);
        return true;
    }
    // A single click. One press near the last press and within the double-click interval
    // would make the two a double click, whatever window each went to (the first click of a
    // test row on its new window meets the last click of the row before, and opens the
    // file under it): as a person clicking twice means two single clicks, this one lets
    // the rest of the interval pass first.
    [[nodiscard]] bool click(QPoint target)
    {
        TX_CHECK(moveTo(target));
        const QStyleHints *hints = QGuiApplication::styleHints();
        LastPress &last = lastPress();
        const QPoint apart = target - last.at;
        if (last.since.isValid() && qAbs(apart.x()) <= hints->mouseDoubleClickDistance()
            && qAbs(apart.y()) <= hints->mouseDoubleClickDistance()) {
            const qint64 left = hints->mouseDoubleClickInterval() - last.since.elapsed();
            if (left >= 0)
                QTest::qWait(int(left) + 1);
        }
        xcb_test_fake_input(m_c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, m_root, 0, 0, 0);
        xcb_test_fake_input(m_c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, m_root, 0, 0, 0);
        xcb_flush(m_c);
        sync();
        // Started once the server has the press, so the time counted from here is never
        // longer than the time between the presses' own timestamps.
        last.at = target;
        last.since.start();
        return true;
    }
    // Clicks the centre of a widget.
    [[nodiscard]] bool click(const QWidget *w) { return click(w->mapToGlobal(w->rect().center())); }
    // Clicks the centre of a row of a view, once the view has laid it out.
    [[nodiscard]] bool clickRow(QAbstractItemView *view, int row)
    {
        const QModelIndex index = view->model()->index(row, 0, view->rootIndex());
        TX_CHECK_WAIT(view->visualRect(index).isValid(), 5000);
        return click(view->viewport()->mapToGlobal(view->visualRect(index).center()));
    }
    // Presses or releases the key of sym alone.
    [[nodiscard]] bool key(xcb_keysym_t sym, bool press)
    {
        const xcb_keycode_t key = code(sym);
        TX_CHECK2(key, qPrintable(QStringLiteral("no key for keysym 0x%1").arg(sym, 0, 16)));
        xcb_test_fake_input(m_c, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, key, XCB_CURRENT_TIME,
                            m_root, 0, 0, 0);
        xcb_flush(m_c);
        sync();
        return true;
    }
    // Presses the key of sym while holding the modifier keys (keysyms) given.
    [[nodiscard]] bool tap(xcb_keysym_t sym, std::initializer_list<xcb_keysym_t> modifiers = {})
    {
        for (xcb_keysym_t m : modifiers)
            TX_CHECK(key(m, true));
        TX_CHECK(key(sym, true));
        TX_CHECK(key(sym, false));
        for (auto it = std::rbegin(modifiers); it != std::rend(modifiers); ++it)
            TX_CHECK(key(*it, false));
        return true;
    }
    // Types printable ASCII, holding Shift for the characters that need it.
    [[nodiscard]] bool type(const QString &text)
    {
        for (QChar ch : text) {
            const xcb_keysym_t sym = ch.unicode();
            const xcb_keycode_t key = code(sym);
            TX_CHECK2(key, qPrintable(QStringLiteral("no key types %1").arg(ch)));
            const bool shifted = xcb_key_symbols_get_keysym(m_symbols, key, 0) != sym;
            TX_CHECK(tap(sym, shifted ? std::initializer_list<xcb_keysym_t>{shift}
                                      : std::initializer_list<xcb_keysym_t>{}));
        }
        return true;
    }
    // The key that types sym, 0 when the keyboard has none.
    xcb_keycode_t code(xcb_keysym_t sym)
    {
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(m_symbols, sym);
        const xcb_keycode_t c = codes ? codes[0] : 0;
        std::free(codes);
        return c;
    }
    // Reads the keyboard's mapping again, after a client changed it.
    void reloadKeymap()
    {
        if (m_symbols)
            xcb_key_symbols_free(m_symbols);
        m_symbols = xcb_key_symbols_alloc(m_c);
    }

    xcb_atom_t atom(const char *name)
    {
        auto *reply = xcb_intern_atom_reply(m_c,
                                            xcb_intern_atom(m_c, 0, uint16_t(qstrlen(name)), name),
                                            nullptr);
        const xcb_atom_t a = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return a;
    }
    QString atomName(xcb_atom_t a)
    {
        auto *reply = xcb_get_atom_name_reply(m_c, xcb_get_atom_name(m_c, a), nullptr);
        QString name;
        if (reply)
            name = QString::fromLatin1(xcb_get_atom_name_name(reply),
                                       xcb_get_atom_name_name_length(reply));
        std::free(reply);
        return name;
    }
    // The 32-bit values of a window's property (windows, atoms, cardinals).
    QList<uint32_t> property(xcb_window_t window, const char *name, xcb_atom_t type)
    {
        auto *reply = xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 0, window, atom(name), type, 0, 4096), nullptr);
        QList<uint32_t> values;
        if (reply && reply->type == type && reply->format == 32) {
            const auto *data = static_cast<const uint32_t *>(xcb_get_property_value(reply));
            for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i)
                values << data[i];
        }
        std::free(reply);
        return values;
    }

    // The managed windows as the window manager stacks them, bottom first.
    QList<quintptr> stacking()
    {
        QList<quintptr> list;
        for (uint32_t w : property(m_root, "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW))
            list << w;
        return list;
    }
    // The window manager stacks the first window above the second.
    bool above(const QWidget *upper, const QWidget *lower)
    {
        const QList<quintptr> stack = stacking();
        const qsizetype u = stack.indexOf(upper->winId()), l = stack.indexOf(lower->winId());
        return u >= 0 && l >= 0 && u > l;
    }
    quintptr activeWindow()
    {
        const QList<uint32_t> list = property(m_root, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
        return list.isEmpty() ? 0 : list.first();
    }
    // The window manager and Qt both have the window as the active one.
    bool isActive(const QWidget *window)
    {
        return activeWindow() == window->winId() && window->isActiveWindow();
    }
    // Waits until the window is the active one.
    [[nodiscard]] bool waitActive(const QWidget *window, int timeoutMs = 5000)
    {
        TX_CHECK_WAIT(isActive(window), timeoutMs);
        return true;
    }

    static constexpr xcb_keysym_t escape = 0xff1b, enter = 0xff0d, space = 0x0020, down = 0xff54,
                                  f2 = 0xffbf, control = 0xffe3, shift = 0xffe1, alt = 0xffe9;

private:
    // The last press of any X11Input of the process: Qt pairs presses application-wide.
    struct LastPress {
        QPoint at;
        QElapsedTimer since;
    };
    static LastPress &lastPress()
    {
        static LastPress last;
        return last;
    }

    xcb_connection_t *m_c = nullptr;
    xcb_key_symbols_t *m_symbols = nullptr;
    xcb_window_t m_root = 0;
};
