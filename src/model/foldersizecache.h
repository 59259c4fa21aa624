#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>

// Total sizes of folder trees, answered from memory or computed by a background walk
// that announces its result with "Talvorandix.folderSizeUpdated". One shared instance;
// main thread.
class FolderSizeCache
{
public:
    static constexpr const char *updated = "Talvorandix.folderSizeUpdated";

    static FolderSizeCache &shared();

    // The known total in bytes, or nothing while it is being computed (a walk starts
    // on the first request).
    std::optional<qint64> size(const QUrl &folder);
    // Forgets every total whose path begins with the folder's path, and those of the
    // folders that hold it; a walk of such a folder that is under way will not store
    // its result.
    void invalidate(const QUrl &under);

    // Sums the sizes of everything below path that is not a folder, without following
    // symbolic links or leaving path's file system; unreadable parts count 0. Any thread.
    static qint64 walk(const QString &path);

private:
    FolderSizeCache() = default;
    void finished(const QString &key, quint64 generation, qint64 total);

    QHash<QString, qint64> m_cache;
    QSet<QString> m_pending;
    QHash<QString, quint64> m_generation; // of pending keys, raised by invalidate()
};
