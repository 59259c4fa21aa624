#include "app/visorwindowcontroller.h"
#include "fakevolumesource.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QSignalSpy>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

// The visor's window-manager requests on a real X server: a second client reads the
// panel's EWMH properties and, listening on the root window as a window manager does,
// sees which window the visor asks to activate when it hides.
class X11VisorTest : public QObject
{
    Q_OBJECT

    xcb_connection_t *m_other = nullptr;
    xcb_window_t m_root = 0;

    xcb_atom_t atom(const char *name)
    {
        auto *reply = xcb_intern_atom_reply(
            m_other, xcb_intern_atom(m_other, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return a;
    }
    QList<uint32_t> property(xcb_window_t window, const char *name, xcb_atom_t type)
    {
        auto *reply = xcb_get_property_reply(
            m_other, xcb_get_property(m_other, 0, window, atom(name), type, 0, 32), nullptr);
        QList<uint32_t> values;
        if (reply) {
            const auto *data = static_cast<const uint32_t *>(xcb_get_property_value(reply));
            for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i)
                values << data[i];
        }
        std::free(reply);
        return values;
    }
    // The window of the last _NET_ACTIVE_WINDOW request seen on the root, 0 for none.
    xcb_window_t m_activationRequest = 0;
    void drainEvents()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_other)) {
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                auto *message = reinterpret_cast<xcb_client_message_event_t *>(event);
                if (message->type == atom("_NET_ACTIVE_WINDOW"))
                    m_activationRequest = message->window;
            }
            std::free(event);
        }
    }

    QString describe(const QList<uint32_t> &atoms)
    {
        QStringList names;
        for (uint32_t a : atoms) {
            auto *reply = xcb_get_atom_name_reply(m_other, xcb_get_atom_name(m_other, a), nullptr);
            if (reply)
                names << QString::fromLatin1(xcb_get_atom_name_name(reply),
                                             xcb_get_atom_name_name_length(reply));
            std::free(reply);
        }
        return names.join(' ');
    }
    // The states the visor asks for, as the window manager keeps them: above, out of the
    // task bar, on every desktop, and sticky where the window manager has that state.
    [[nodiscard]] bool verifyPanelStates(xcb_window_t panel)
    {
        QList<xcb_atom_t> wanted{atom("_NET_WM_STATE_ABOVE"), atom("_NET_WM_STATE_SKIP_TASKBAR")};
        const QList<uint32_t> supported = property(m_root, "_NET_SUPPORTED", XCB_ATOM_ATOM);
        if (supported.isEmpty() || supported.contains(atom("_NET_WM_STATE_STICKY")))
            wanted << atom("_NET_WM_STATE_STICKY");
        auto hasAll = [&] {
            const QList<uint32_t> states = property(panel, "_NET_WM_STATE", XCB_ATOM_ATOM);
            for (xcb_atom_t a : wanted)
                if (!states.contains(a))
                    return false;
            return true;
        };
        TX_CHECK2(QTest::qWaitFor(hasAll, 5000),
                  qPrintable(describe(property(panel, "_NET_WM_STATE", XCB_ATOM_ATOM))));
        TX_CHECK_WAIT(property(panel, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL)
                          == QList<uint32_t>{0xFFFFFFFF},
                      5000);
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("TX_XVFB_DISPLAY"))
            QSKIP("TX_XVFB_DISPLAY is not set: run through scripts/run-tests.sh to get an Xvfb");
        installFakeVolumes();
        m_other = xcb_connect(qgetenv("TX_XVFB_DISPLAY").constData(), nullptr);
        QVERIFY(!xcb_connection_has_error(m_other));
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_other)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_other, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_other);
    }

    void cleanupTestCase()
    {
        if (m_other)
            xcb_disconnect(m_other);
    }

    void stickyAboveAndFocusReturns()
    {
        // Another program's window is the active one before the visor shows.
        const xcb_window_t previous = xcb_generate_id(m_other);
        xcb_create_window(m_other, XCB_COPY_FROM_PARENT, previous, m_root, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_change_property(m_other, XCB_PROP_MODE_REPLACE, m_root, atom("_NET_ACTIVE_WINDOW"),
                            XCB_ATOM_WINDOW, 32, 1, &previous);
        std::free(xcb_get_input_focus_reply(m_other, xcb_get_input_focus(m_other), nullptr));

        VisorWindowController visor;
        QSignalSpy slid(&visor, &VisorWindowController::slideFinished);
        visor.show();
        QVERIFY(slid.wait());
        const auto panel = xcb_window_t(visor.window()->winId());

        QVERIFY(verifyPanelStates(panel));

        drainEvents();
        m_activationRequest = 0;
        visor.hide();
        QTRY_VERIFY((drainEvents(), m_activationRequest == previous));
        QVERIFY(slid.wait());
        QVERIFY(!visor.window()->isVisible());
        xcb_destroy_window(m_other, previous);
        xcb_flush(m_other);
    }

    // A window manager withdraws the states when the panel hides; every later show asks
    // for them again.
    void statesComeBackOnEveryShow()
    {
        if (qEnvironmentVariableIsEmpty("TX_WINDOW_MANAGER"))
            QFAIL("no window manager on the display: scripts/run-tests.sh starts openbox");
        QTRY_VERIFY(!property(m_root, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW).isEmpty());
        VisorWindowController visor;
        QSignalSpy slid(&visor, &VisorWindowController::slideFinished);
        for (int round = 0; round < 3; ++round) {
            visor.show();
            QVERIFY(slid.wait());
            QVERIFY(verifyPanelStates(xcb_window_t(visor.window()->winId())));
            visor.hide();
            QVERIFY(slid.wait());
            QVERIFY(!visor.window()->isVisible());
        }
    }
};

int main(int argc, char **argv)
{
    TestSupport::useXvfbDisplay();
    TestSupport::isolateEnvironment();
    QApplication app(argc, argv);
    X11VisorTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_x11_visor.moc"
