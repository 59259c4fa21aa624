#pragma once

#include "tools/toolerror.h"

#include <QString>

// Puts plain text on the desktop clipboard from a process that exits right after:
// wl-copy under Wayland, else xclip under X11. Both keep serving the text in a
// background process of their own once the call returns.
namespace ClipboardText {

ToolResult<bool> set(const QString &text);

} // namespace ClipboardText
