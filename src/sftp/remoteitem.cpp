/*
 * Turns the entries a server lists into the items the browser shows, and does the path arithmetic
 * on remote names. Names stay raw bytes for paths and requests; displayName() decodes them for
 * showing and sorting only, as bytes that are not UTF-8 would not survive the way back.
 */
#include "sftp/remoteitem.h"

#include <QCollator>

#include <algorithm>
#include <limits>

RemoteItem RemoteItem::from(const RemoteEntry &entry)
{
    RemoteItem item;
    item.name = entry.name;
    // The mask keeps the file-type bits: 0040755 gives 0040000, a folder, while a symbolic link's
    // 0120777 does not. Without permissions the entry counts as no folder.
    item.isDirectory = entry.hasPermissions && (entry.permissions & 0170000) == 0040000;
    // A size beyond the signed range is held at its maximum instead of turning negative.
    if (entry.hasSize)
        item.size = entry.size > quint64(std::numeric_limits<qint64>::max())
                        ? std::numeric_limits<qint64>::max()
                        : qint64(entry.size);
    return item;
}

QString RemoteItem::displayName() const
{
    // A NUL would end the text where it stands; show it as its own symbol.
    return QString::fromUtf8(name).replace(QChar(0), QChar(0x2400));
}

namespace RemotePaths {

QByteArray child(const QByteArray &folder, const QByteArray &name)
{
    return folder == "." ? name : folder + '/' + name;
}

QByteArray parent(const QByteArray &path)
{
    QList<QByteArray> pieces = path.split('/');
    // Doubled and trailing slashes leave empty pieces; without them "a//b/" has the parent "a".
    pieces.removeAll(QByteArray());
    if (pieces.size() < 2)
        return ".";
    pieces.removeLast();
    return pieces.join('/');
}

bool isSafeLocalName(const QByteArray &name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/')
           && !name.contains('\0');
}

QList<RemoteItem> displayOrder(const QList<RemoteEntry> &entries)
{
    struct Keyed {
        // Each sort key is made once per item, because collating the names anew at every
        // comparison would be far slower.
        RemoteItem item;
        QCollatorSortKey key;
    };
    // The C locale has no collation rules of its own (code points): borrow English's.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<Keyed> keyed;
    keyed.reserve(entries.size());
    for (const RemoteEntry &e : entries) {
        if (e.name == "." || e.name == "..")
            continue;
        RemoteItem item = RemoteItem::from(e);
        QCollatorSortKey key = collator.sortKey(item.displayName());
        keyed.push_back({std::move(item), std::move(key)});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        if (a.item.isDirectory != b.item.isDirectory)
            return a.item.isDirectory;
        return a.key.compare(b.key) < 0;
    });
    QList<RemoteItem> items;
    items.reserve(qsizetype(keyed.size()));
    for (Keyed &k : keyed)
        items.append(std::move(k.item));
    return items;
}

} // namespace RemotePaths
