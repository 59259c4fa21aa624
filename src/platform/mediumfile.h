#pragma once

#include <QIODevice>
#include <QString>

#include <atomic>
#include <memory>

// A regular file read for a view (a preview, the viewer) on a medium that may stop
// answering: a share that hangs, a mount that no longer replies. Every system call on the
// file runs on a thread of its medium's own (at most threadsPerMedium of them, kept a
// while for the next file); the reader waits for each answer only until its cancel flag
// is set or the end of the process begins, and then gives up with a read error, leaving
// the call to finish (or never) where it is. While the medium's threads are all held,
// a new file there waits its turn in the same way. Those threads touch nothing but the
// calls' own state, and the end of the process never waits for them.
// Read-only and random access; used on one thread at a time.
class MediumFile : public QIODevice
{
    Q_OBJECT
public:
    // Threads that may wait on one medium at once, however many files are read there.
    static constexpr int threadsPerMedium = 2;

    ~MediumFile() override;

    // Opens path, a regular file only (a FIFO or a device is refused without waiting for
    // a writer); nullptr when it cannot be opened, when no thread could be made for the
    // call, or when cancel is set or the end of the process begins before the medium
    // answers. cancel, when given, must outlive the file.
    static std::unique_ptr<MediumFile> openFile(const QString &path,
                                                const std::atomic<bool> *cancel = nullptr);

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_size; }
    // Whether a read was given up because of cancel or the end of the process.
    bool gaveUp() const;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    struct Channel;
    MediumFile(std::shared_ptr<Channel> channel, qint64 size);

    std::shared_ptr<Channel> m_channel;
    const std::atomic<bool> *m_cancel = nullptr;
    qint64 m_size = 0;
};
