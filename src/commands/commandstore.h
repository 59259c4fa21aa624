#pragma once

#include "commands/customcommand.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

class CommandAsker;

// The stored list of user commands, read fresh on every access and replaced whole on
// every write, the seeding of new and upgraded lists, and the runner. Main thread.
namespace CommandStore {

inline constexpr char changed[] = "Talvorandix.commandsChanged";
inline constexpr char commandsKey[] = "customCommands";
inline constexpr char seedVersionKey[] = "commandsSeedVersion";
inline constexpr char seededKey[] = "commandsSeeded";
inline constexpr char removedSeedsKey[] = "removedSeedCommands";
// Where stored commands that could not be read are kept before anything is written
// over them; a second, different unreadable list takes the key with " 2", and so on.
inline constexpr char unreadableBackupKey[] = "customCommandsUnreadable";

// Seeds or migrates first (once per seed version), then decodes; unreadable or missing
// data reads as an empty list.
QList<CustomCommand> commands();
// Stores the list (an empty one as "[]") and posts "Talvorandix.commandsChanged".
void setCommands(const QList<CustomCommand> &commands);

// Brings the stored list to the current seed version; does nothing once it is current.
// Writes the settings directly and posts nothing. Called by commands().
void seedIfNeeded();

// Runs the command against the panes: asks for the values its script marks, then starts
// it in the background and returns; failures and requested output come later as alerts.
// Without an asker the questions are the modal prompts.
void run(const CustomCommand &command, const QUrl &directory, const QUrl &otherDirectory,
         const QStringList &files);
void run(const CustomCommand &command, const QUrl &directory, const QUrl &otherDirectory,
         const QStringList &files, CommandAsker &asker);

} // namespace CommandStore
