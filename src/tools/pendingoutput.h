#pragma once

#include "tools/toolerror.h"

#include <QByteArray>
#include <QString>

// One new output file of a tool, written under a hidden temporary name in its final
// folder and moved to a free name only when complete, so that a failed run leaves no
// half-written file and an existing file is never replaced. The temporary is removed
// when the object dies unpublished. Any thread; one object per thread.
class PendingOutput
{
public:
    // Creates the temporary (O_EXCL, no symlink followed) in folder.
    static ToolResult<PendingOutput> create(const QString &folder);

    PendingOutput(PendingOutput &&other) noexcept;
    PendingOutput &operator=(PendingOutput &&other) = delete;
    PendingOutput(const PendingOutput &) = delete;
    ~PendingOutput();

    // The open descriptor of the temporary; stays owned by this object.
    int fd() const { return m_fd; }
    const QString &temporaryPath() const { return m_tempPath; }

    // Ends writing: closes the descriptor so that many finished outputs can wait to be
    // published without holding one each.
    void finishWriting();

    // Writes all of bytes at the current offset.
    ToolResult<bool> write(const QByteArray &bytes);
    // Moves the complete temporary to the first free name for wantedName in the folder
    // (FileOperations::uniqueDestination, then the next free name whenever another file
    // takes it first) and returns the full path written.
    ToolResult<QString> publish(const QString &wantedName);

    // Convenience: bytes written to a free name for wantedName in folder.
    static ToolResult<QString> writeFile(const QString &folder, const QString &wantedName,
                                         const QByteArray &bytes);

    // Prefix of our temporaries (hidden; a UUID follows). Temporaries left by a run that
    // was killed are removed from a folder the first time a run writes there, once they
    // are a day old (no run of ours takes that long).
    static constexpr const char *temporaryPrefix = ".tx-output-";

    // Makes SIGINT and SIGTERM remove every temporary of this process that is not yet
    // published, then end the process by that signal as usual. For tool runs (the process
    // is about to end anyway); signals that are ignored stay ignored.
    static void removeTemporariesOnSignals();

private:
    PendingOutput(QString folder, QString tempPath, int fd, void *registration);
    void discard();

    QString m_folder;
    QString m_tempPath;
    int m_fd = -1;
    void *m_registration = nullptr; // this temporary's entry for the signal handler
};
