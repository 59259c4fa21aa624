#pragma once

#include "model/fileitem.h"

#include <QList>
#include <QString>
#include <QStringList>

// The naming rules of the batch rename window and the two-phase renaming that carries
// them out. Main thread (the renaming is synchronous and short: renames only).
namespace BatchRename {

enum class Mode { findReplace = 0, regularExpression = 1, prefix = 2, suffix = 3, number = 4 };

// Prefix of the hidden name an item waits under between its two moves.
inline constexpr const char *temporaryPrefix = ".tx-rename-";

// The proposed name of the item at index in the batch. Any rule that cannot be applied
// (an invalid pattern or template, a missing group, a number out of range) leaves the
// name as it is.
QString proposal(Mode mode, const QString &name, qsizetype index, const QString &field1,
                 const QString &field2);

// The text after the last "." that is neither the first nor the last character.
QString extensionOf(const QString &name);

// Renames items[i] to proposals[i] where they differ: every such item first leaves its
// name for a hidden temporary one in its own folder, then takes its new name, never
// replacing anything; an item whose new name is taken goes back. Returns the error
// lines, in the order they arose.
QStringList apply(const QList<FileItem> &items, const QStringList &proposals);

// The error line of a name that cannot be given.
QString invalidNameLine(const QString &name);

} // namespace BatchRename
