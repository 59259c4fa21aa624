#pragma once

#include <QString>

#include <cstdio>

// Reading a secret line from a process's standard input, before any event loop runs.
namespace TerminalInput {

// One line from input without its line end; empty at end of input. When input is a
// terminal its echo is off while the line is typed, so a password never shows.
QString readSecretLine(FILE *input = stdin);

} // namespace TerminalInput
