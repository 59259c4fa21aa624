#pragma once

#include <QString>

#include <optional>

// Asks for the values a command's script marks before it runs. The default shows the
// modal CommandPrompt; tests answer instead. Main thread.
class CommandAsker
{
public:
    virtual ~CommandAsker();

    // The text exactly as typed; nothing on Cancel or an empty field.
    virtual std::optional<QString> ask(const QString &commandName, bool secret);
};
