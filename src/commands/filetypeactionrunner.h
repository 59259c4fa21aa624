#pragma once

#include "platform/childprocess.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <optional>

// The blocking half of a file-type action's run: "/bin/zsh -c script" in the file's
// folder, standard output dropped, the end of standard error kept for the failure message.
// Runs on a worker thread; the store starts it and shows the alert.
namespace FileTypeActionRunner {

inline constexpr const char *shell = "/bin/zsh";

// The process's own environment ("NAME=value" entries, as bytes) with TX_FILE set to the
// file and TX_APP to this program's executable. Taken on the main thread.
QList<QByteArray> environmentFor(const QString &filePath);

// Runs the script for the file (a PathCodec path) in a process group of its own, standard
// input from /dev/null, and waits for it. Nothing when it exits with 0 or when the wait
// was abandoned (abandon turned true; the script runs on); otherwise the text for the
// alert: the start error's description, or "Code <n>." (or the signal that ended it) and
// the end of standard error. TX_DIR is added to the environment.
std::optional<QString> execute(const QString &script, const QString &filePath,
                               QList<QByteArray> environment, const QByteArray &shellPath = shell,
                               const std::atomic<bool> *abandon = nullptr);

// "The action for .<ext> failed" in the user's language.
QString failureTitle(const QString &ext);

} // namespace FileTypeActionRunner
