/*
 * Asks the X11 window manager to change how windows are shown, and reads back which window is
 * active or focused. Each function fetches Qt's xcb connection afresh and does nothing, or returns
 * 0, without one. Requests for windows already on screen go through sendToRoot as client messages,
 * while makeStickyPanel and keepAbove write properties directly on a window not yet shown. The
 * functions that change something end with a flush, because xcb only buffers such requests. The
 * window manager may ignore them, and no result is reported.
 */
#include "platform/windowhints.h"

#include "platform/linux/x11connection.h"

#include <QWindow>

#include <cstdlib>

namespace WindowHints {

namespace {

// The message names the target in its window field but is delivered to the root window. The event
// mask picks out the clients listening for substructure changes there, which is how a window
// manager receives it. The caller must flush.
void sendToRoot(xcb_connection_t *c, xcb_window_t window, xcb_atom_t type,
                const uint32_t (&data)[5])
{
    xcb_client_message_event_t event = {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    for (int i = 0; i < 5; ++i)
        event.data.data32[i] = data[i];
    xcb_send_event(c, 0, X11Connection::root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
}

} // namespace

void makeStickyPanel(QWindow *window)
{
    xcb_connection_t *c = X11Connection::connection();
    if (!c || !window)
        return;
    // winId() creates the native window if there is none yet, so the properties below have
    // something to be set on even before the first show.
    const auto id = xcb_window_t(window->winId());
    const xcb_atom_t wmState = X11Connection::atom("_NET_WM_STATE");
    const xcb_atom_t states[] = {X11Connection::atom("_NET_WM_STATE_STICKY"),
                                 X11Connection::atom("_NET_WM_STATE_ABOVE"),
                                 X11Connection::atom("_NET_WM_STATE_SKIP_TASKBAR"),
                                 X11Connection::atom("_NET_WM_STATE_SKIP_PAGER")};
    const uint32_t allDesktops = 0xFFFFFFFF;
    // A window manager reads these properties when the window is mapped and owns them afterwards,
    // so a visible window has to ask by message instead.
    if (!window->isVisible()) {
        // Before mapping, the properties themselves are the request.
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, wmState, XCB_ATOM_ATOM, 32, 4, states);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, X11Connection::atom("_NET_WM_DESKTOP"),
                            XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
    } else {
        // One _NET_WM_STATE message carries at most two states, so the four go out in pairs:
        // sticky with above, then skip-taskbar with skip-pager. The leading 1 means add, and the
        // later 1 marks a normal application as the source.
        for (int i = 0; i < 4; i += 2)
            sendToRoot(c, id, wmState, {1, states[i], states[i + 1], 1, 0});
        sendToRoot(c, id, X11Connection::atom("_NET_WM_DESKTOP"), {allDesktops, 1, 0, 0, 0});
    }
    xcb_flush(c);
}

void keepAbove(QWindow *window, bool above)
{
    xcb_connection_t *c = X11Connection::connection();
    if (!c || !window)
        return;
    const auto id = xcb_window_t(window->winId());
    const xcb_atom_t wmState = X11Connection::atom("_NET_WM_STATE");
    const xcb_atom_t aboveState = X11Connection::atom("_NET_WM_STATE_ABOVE");
    if (window->isVisible()) {
        sendToRoot(c, id, wmState, {above ? 1u : 0u, aboveState, 0, 1, 0});
    } else if (above) {
        // Appending keeps states already in the list, such as those makeStickyPanel wrote;
        // replacing would drop them.
        xcb_change_property(c, XCB_PROP_MODE_APPEND, id, wmState, XCB_ATOM_ATOM, 32, 1,
                            &aboveState);
    }
    xcb_flush(c);
}

void askForAttention(QWindow *window)
{
    xcb_connection_t *c = X11Connection::connection();
    // The request exists only as a message about a mapped window, so a hidden one is skipped.
    if (!c || !window || !window->isVisible())
        return;
    sendToRoot(c, xcb_window_t(window->winId()), X11Connection::atom("_NET_WM_STATE"),
               {1, X11Connection::atom("_NET_WM_STATE_DEMANDS_ATTENTION"), 0, 1, 0});
    xcb_flush(c);
}

quintptr activeWindow()
{
    xcb_connection_t *c = X11Connection::connection();
    if (!c)
        return 0;
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        c,
        xcb_get_property(c, 0, X11Connection::root(), X11Connection::atom("_NET_ACTIVE_WINDOW"),
                         XCB_ATOM_WINDOW, 0, 1),
        nullptr);
    quintptr id = 0;
    // The type and length are checked before the value is read, since an absent property still
    // yields a reply, with type None and no data.
    if (reply && reply->type == XCB_ATOM_WINDOW && xcb_get_property_value_length(reply) >= 4)
        id = *static_cast<xcb_window_t *>(xcb_get_property_value(reply));
    std::free(reply);
    return id;
}

quintptr keyboardFocus()
{
    xcb_connection_t *c = X11Connection::connection();
    if (!c)
        return 0;
    xcb_get_input_focus_reply_t *reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c),
                                                                   nullptr);
    // None and PointerRoot name no window.
    const quintptr id = reply && reply->focus > XCB_INPUT_FOCUS_POINTER_ROOT ? reply->focus : 0;
    std::free(reply);
    return id;
}

void activateWindow(quintptr nativeId)
{
    xcb_connection_t *c = X11Connection::connection();
    if (!c || !nativeId)
        return;
    // Source 2: a pager-like request, which window managers honour without focus stealing
    // prevention getting in the way.
    sendToRoot(c, xcb_window_t(nativeId), X11Connection::atom("_NET_ACTIVE_WINDOW"),
               {2, XCB_CURRENT_TIME, 0, 0, 0});
    xcb_flush(c);
}

} // namespace WindowHints
