#include "transfers/renamepreview.h"

#include "platform/pathcodec.h"

#include <dirent.h>

namespace RenamePreview {

namespace {

QString folderOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// A proposal that apply refuses outright is not a name that can collide.
bool isName(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/'));
}

} // namespace

FolderNames readFolders(const QList<FileItem> &items)
{
    FolderNames folders;
    QSet<QString> tried;
    for (const FileItem &item : items) {
        const QString folder = folderOf(item.path());
        if (tried.contains(folder))
            continue;
        tried.insert(folder);
        DIR *dir = ::opendir(PathCodec::encode(folder).constData());
        if (!dir)
            continue;
        QSet<QString> &names = folders[folder];
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names.insert(PathCodec::decode(name));
        }
        ::closedir(dir);
    }
    return folders;
}

Result compute(const QList<FileItem> &items, BatchRename::Mode mode, const QString &field1,
               const QString &field2, const FolderNames &folders,
               const std::function<bool()> &stale)
{
    Result result;
    const BatchRename::Rule rule(mode, field1, field2);
    result.proposals.reserve(items.size());
    result.status.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (stale())
            return result;
        const QString &name = items.at(i).name;
        const std::optional<QString> proposal = rule.apply(name, i);
        result.proposals.append(proposal.value_or(name));
        result.status.append(!proposal           ? Status::timedOut
                             : *proposal == name ? Status::unchanged
                                                 : Status::renamed);
    }

    // What each folder holds once the batch has moved its items away: its entries, less
    // the names the batch frees, plus the batch's names that stay.
    QHash<QString, QSet<QString>> occupied;
    QHash<QString, QHash<QString, int>> targets;
    QList<QString> itemFolders;
    itemFolders.reserve(items.size());
    for (const FileItem &item : items)
        itemFolders.append(folderOf(item.path()));
    for (auto it = folders.cbegin(); it != folders.cend(); ++it)
        occupied.insert(it.key(), it.value());
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (result.status.at(i) == Status::renamed && isName(result.proposals.at(i))) {
            occupied[itemFolders.at(i)].remove(items.at(i).name);
            ++targets[itemFolders.at(i)][result.proposals.at(i)];
        }
    }
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (result.status.at(i) != Status::renamed || !isName(result.proposals.at(i)))
            occupied[itemFolders.at(i)].insert(items.at(i).name);
    }
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (stale())
            return result;
        Status &status = result.status[i];
        const QString &proposal = result.proposals.at(i);
        if (status == Status::renamed && isName(proposal)
            && (occupied.value(itemFolders.at(i)).contains(proposal)
                || targets.value(itemFolders.at(i)).value(proposal) > 1))
            status = Status::collision;
        result.changed += status == Status::renamed;
        result.collisions += status == Status::collision;
        result.timedOut += status == Status::timedOut;
    }
    return result;
}

} // namespace RenamePreview
