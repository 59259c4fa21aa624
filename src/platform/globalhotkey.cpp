/*
 * Hands out the X11 implementation without checking the session type first.
 */
#include "platform/globalhotkey.h"

#include "platform/linux/x11globalhotkey.h"

std::unique_ptr<GlobalHotKey> GlobalHotKey::create()
{
    return std::make_unique<X11GlobalHotKey>();
}
