/*
 * Chooses the clipboard the program uses: the one installed through setSystem, or else the
 * desktop's, made on first need and never deleted.
 */
#include "platform/clipboard.h"

Clipboard *makeDesktopClipboard(); // linux/clipboard.cpp

namespace {
Clipboard *&installedClipboard()
{
    static Clipboard *c = nullptr;
    return c;
}
} // namespace

Clipboard &Clipboard::system()
{
    if (installedClipboard())
        return *installedClipboard();
    static Clipboard *desktop = makeDesktopClipboard();
    return *desktop;
}

void Clipboard::setSystem(Clipboard *clipboard)
{
    installedClipboard() = clipboard;
}
