#pragma once

#include <QObject>
#include <QString>

// Watches one folder for changes of its entries and for its own removal or renaming.
// Owned by its user; lives on the main thread, where changed() is emitted. Events are
// not coalesced here: the user debounces.
class FolderWatcher : public QObject
{
    Q_OBJECT
public:
    explicit FolderWatcher(QObject *parent = nullptr);
    ~FolderWatcher() override;

    // Replaces any earlier watch. False (and not watching) when the folder cannot be
    // watched: gone, not a folder, no permission, or the system's watch limit reached.
    bool watch(const QString &path);
    void stop();
    // False after stop() and once the watched folder itself has been removed.
    bool isWatching() const { return m_wd >= 0; }
    QString path() const { return m_path; }

Q_SIGNALS:
    void changed();

private:
    friend class InotifyHub;
    void deliver(int wd, bool watchEnded);

    QString m_path;
    int m_wd = -1;
};
