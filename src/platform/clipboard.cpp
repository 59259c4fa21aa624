#include "platform/clipboard.h"

Clipboard *makeDesktopClipboard();   // linux/clipboard.cpp

namespace {
Clipboard *&installed()
{
    static Clipboard *c = nullptr;
    return c;
}
} // namespace

Clipboard &Clipboard::system()
{
    if (installed())
        return *installed();
    static Clipboard *desktop = makeDesktopClipboard();
    return *desktop;
}

void Clipboard::setSystem(Clipboard *clipboard)
{
    installed() = clipboard;
}
