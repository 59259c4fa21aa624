#pragma once

#include <QString>

// The words for how a run ended, shared by the command runner and the file-type actions.
namespace RunMessages {

// "Ended by signal 9 (SIGKILL)." in the user's language.
QString signalSentence(int signal);

// The message a run that shows no alert leaves in passing: it finished (its result on the
// clipboard, when its script copies there) or it was stopped.
QString finished(const QString &name, const QString &script);
QString stopped(const QString &name);

} // namespace RunMessages
