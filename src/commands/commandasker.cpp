/*
 * Hands the question to CommandPrompt and returns its answer unchanged.
 */
#include "commands/commandasker.h"

#include "commands/commandprompt.h"

CommandAsker::~CommandAsker() = default;

std::optional<QString> CommandAsker::ask(const QString &commandName, bool secret)
{
    return CommandPrompt::ask(commandName, secret);
}
