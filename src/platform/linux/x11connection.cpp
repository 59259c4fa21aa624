/*
 * Gives the other X11 code access to the connection Qt already holds, so no second one is opened.
 * Both root and atom go through connection and return XCB_NONE without it. The connection belongs
 * to Qt and must not be closed by callers.
 */
#include "platform/linux/x11connection.h"

#include <QGuiApplication>

#include <cstdlib>
#include <cstring>

namespace X11Connection {

xcb_connection_t *connection()
{
    auto *app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return app ? app->connection() : nullptr;
}

xcb_window_t root()
{
    xcb_connection_t *c = connection();
    if (!c)
        return XCB_NONE;
    // Qt opens the display's default screen; its root is the first one's.
    const xcb_setup_t *setup = xcb_get_setup(c);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    return it.rem ? it.data->root : XCB_NONE;
}

// Waits for the server on every call, as nothing is cached. The 0 passed to the request makes the
// server create a name it does not know yet.
xcb_atom_t atom(const char *name)
{
    xcb_connection_t *c = connection();
    if (!c)
        return XCB_NONE;
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    if (!reply)
        return XCB_NONE;
    const xcb_atom_t result = reply->atom;
    std::free(reply);
    return result;
}

} // namespace X11Connection
