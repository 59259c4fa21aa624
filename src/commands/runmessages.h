#pragma once

#include <QString>

// The words for how a run ended, shared by the command runner and the file-type actions.
namespace RunMessages {

// "Ended by signal 9 (SIGKILL)." in the user's language.
QString signalSentence(int signal);

} // namespace RunMessages
