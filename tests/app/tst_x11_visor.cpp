#include "app/visorwindowcontroller.h"
#include "fakevolumesource.h"
#include "support/testsupport.h"
#include "support/x11input.h"

#include <QApplication>
#include <QSignalSpy>
#include <QWidget>

#include <cstdlib>

// The visor's window-manager requests on a real X server: a second client reads the
// panel's EWMH properties and, listening on the root window as a window manager does,
// sees which window the visor asks to activate when it hides.
class X11VisorTest : public QObject
{
    Q_OBJECT

    X11Input m_other;

    // The window of the last _NET_ACTIVE_WINDOW request seen on the root, 0 for none.
    xcb_window_t m_activationRequest = 0;
    void drainEvents()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_other.connection())) {
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                auto *message = reinterpret_cast<xcb_client_message_event_t *>(event);
                if (message->type == m_other.atom("_NET_ACTIVE_WINDOW"))
                    m_activationRequest = message->window;
            }
            std::free(event);
        }
    }

    QString describe(const QList<uint32_t> &atoms)
    {
        QStringList names;
        for (uint32_t a : atoms)
            names << m_other.atomName(a);
        return names.join(' ');
    }
    // The states the visor asks for, as the window manager keeps them: above, out of the
    // task bar, on every desktop, and sticky where the window manager has that state.
    [[nodiscard]] bool verifyPanelStates(xcb_window_t panel)
    {
        QList<xcb_atom_t> wanted{m_other.atom("_NET_WM_STATE_ABOVE"),
                                 m_other.atom("_NET_WM_STATE_SKIP_TASKBAR")};
        const QList<uint32_t> supported = m_other.property(m_other.root(), "_NET_SUPPORTED",
                                                           XCB_ATOM_ATOM);
        if (supported.isEmpty() || supported.contains(m_other.atom("_NET_WM_STATE_STICKY")))
            wanted << m_other.atom("_NET_WM_STATE_STICKY");
        auto hasAll = [&] {
            const QList<uint32_t> states = m_other.property(panel, "_NET_WM_STATE", XCB_ATOM_ATOM);
            for (xcb_atom_t a : wanted)
                if (!states.contains(a))
                    return false;
            return true;
        };
        TX_CHECK2(QTest::qWaitFor(hasAll, 5000),
                  qPrintable(describe(m_other.property(panel, "_NET_WM_STATE", XCB_ATOM_ATOM))));
        TX_CHECK_WAIT(m_other.property(panel, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL)
                          == QList<uint32_t>{0xFFFFFFFF},
                      5000);
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        TX_REQUIRE_X11_DISPLAY();
        installFakeVolumes();
        QVERIFY(m_other.open());
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_other.connection(), m_other.root(), XCB_CW_EVENT_MASK,
                                     &mask);
        xcb_flush(m_other.connection());
    }

    void stickyAboveAndFocusReturns()
    {
        // Another program's window is the active one before the visor shows.
        const xcb_window_t previous = xcb_generate_id(m_other.connection());
        xcb_create_window(m_other.connection(), XCB_COPY_FROM_PARENT, previous, m_other.root(), 0,
                          0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0,
                          nullptr);
        xcb_change_property(m_other.connection(), XCB_PROP_MODE_REPLACE, m_other.root(),
                            m_other.atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1, &previous);
        m_other.sync();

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
        xcb_destroy_window(m_other.connection(), previous);
        xcb_flush(m_other.connection());
    }

    // A window manager withdraws the states when the panel hides; every later show asks
    // for them again.
    void statesComeBackOnEveryShow()
    {
        TX_REQUIRE_WINDOW_MANAGER();
        QTRY_VERIFY(!m_other.property(m_other.root(), "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW)
                         .isEmpty());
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

TX_X11_TEST_MAIN(X11VisorTest)

#include "tst_x11_visor.moc"
