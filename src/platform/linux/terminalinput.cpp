/*
 * Reads one line from a stream as UTF-8 text, turning echo off meanwhile if the stream is a
 * terminal.
 */
#include "platform/terminalinput.h"

#include <QByteArray>

#include <termios.h>
#include <unistd.h>

namespace TerminalInput {

QString readSecretLine(FILE *input)
{
    const int fd = fileno(input);
    termios saved{};
    const bool terminal = isatty(fd) && tcgetattr(fd, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL; // the user still sees the line end
        // TCSAFLUSH also discards input typed but not yet read, so keys pressed while echo was on
        // don't join the secret.
        tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    QByteArray line;
    for (int c = std::fgetc(input); c != EOF && c != '\n'; c = std::fgetc(input))
        line.append(char(c));
    if (terminal)
        tcsetattr(fd, TCSAFLUSH, &saved);
    if (line.endsWith('\r'))
        line.chop(1);
    // Immediate end of input and a blank line both give an empty string.
    return QString::fromUtf8(line);
}

} // namespace TerminalInput
