#pragma once

#include "model/fileitem.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// The naming rules of the batch rename window and the two-phase renaming that carries
// them out. Main thread (the renaming is synchronous and short: renames only).
namespace BatchRename {

enum class Mode { findReplace = 0, regularExpression = 1, prefix = 2, suffix = 3, number = 4 };

// Prefix of the hidden name an item waits under between its two moves.
inline constexpr const char *temporaryPrefix = ".tx-rename-";

// A rule with its two fields, prepared once for a whole batch: a pattern is compiled
// once. Usable on any thread; one thread at a time.
class Rule
{
public:
    Rule(Mode mode, QString field1, QString field2);
    ~Rule();
    Rule(const Rule &) = delete;
    Rule &operator=(const Rule &) = delete;

    // The proposed name of the item at index in the batch. Any rule that cannot be
    // applied (an invalid pattern or template, a missing group, a number out of range)
    // leaves the name as it is. None when the pattern ran out of time on this name: a
    // user's pattern can take exponential time, so every match is bounded.
    std::optional<QString> apply(const QString &name, qsizetype index) const;

private:
    struct Compiled;
    Mode m_mode;
    QString m_field1;
    QString m_field2;
    std::unique_ptr<Compiled> m_compiled; // modes other than a regular expression: none
};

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
