#pragma once

#include "platform/result.h"

#include <QByteArray>
#include <QList>
#include <QString>

class QProcess;

// Child processes whose arguments and working folder are file names given as bytes.
// QProcess turns QString arguments and its working directory into bytes lossily (a name
// that is not valid UTF-8 would name another file), so these pass the bytes themselves.
namespace ByteCommand {

// Sets up process so that its start() runs program (found on PATH) with exactly these
// argument bytes, inside workingFolder when not empty, with standard output on
// outputFD when it is not -1 (the caller closes it after start). The QProcess keeps
// its pipes, signals and exit status; the child inherits this environment. The child
// exits with 126 when it cannot enter the folder and 127 when the program cannot run.
// False when the program is not on PATH.
bool prepare(QProcess &process, const QString &program, const QList<QByteArray> &arguments,
             const QByteArray &workingFolder, int outputFD = -1);

// Starts program detached inside workingFolder (bytes) with no arguments, in a session of
// its own with no descriptor of ours (see ChildProcess); what it prints is dropped and it
// is reaped in the background. Main thread.
Status startDetached(const QString &program, const QByteArray &workingFolder);

inline constexpr int cannotEnterFolder = 126;
inline constexpr int cannotRun = 127;

} // namespace ByteCommand
