#pragma once

#include <xcb/xcb.h>

// Qt's own xcb connection and screen root, or null when the platform is not xcb.
namespace X11Connection {
xcb_connection_t *connection();
xcb_window_t root();
xcb_atom_t atom(const char *name);
} // namespace X11Connection
