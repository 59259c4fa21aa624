#pragma once

#include "commands/customcommand.h"

#include <QList>
#include <QString>

// The ready-made commands a new user starts with, in groups tied to seed versions. Built
// afresh in the interface language of the moment, each with a fresh id. Scripts rely on
// the runner's contract: paths in "$@" (and TX_FILES), tx-unique/pbcopy/pbpaste/open on
// the runner's PATH.
namespace SeedCommands {

inline constexpr int currentVersion = 9;
inline constexpr int firstSeedCount = 7;

// Seeds by their number 1 to 40 in the full list.
CustomCommand seed(int number);
QString name(int number); // in the interface language
QString nameIn(int number, bool spanish);
QString script(int number);

QList<CustomCommand> firstSeeds(); // 1 to 7
QList<CustomCommand> laterGroups(); // 8 to 40: versions 3, 4, 5 and 6
QList<CustomCommand> fullList(); // 1 to 40

} // namespace SeedCommands
