#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The windowed application's options for its developers, read once from the argument
// list (program path included), whole arguments compared exactly. Passwords never come
// from the command line: they are read from standard input when the options are parsed,
// which happens before the event loop starts.
struct DeveloperOptions {
    struct SftpSmoke {
        QString hostAndPort, user, keyFile; // keyFile set in key mode
        QString password; // password mode only
        bool keyMode = false;
    };
    struct ShowSftp {
        QString host, user, password;
    };

    std::optional<SftpSmoke> sftpSmoke;
    bool uiTest = false;
    bool showVisor = false;
    std::optional<ShowSftp> showSftp;
    bool showPreview = false;
    bool demoTransfer = false;

    bool any() const;

    // readPassword gives one line of standard input (TerminalInput::readSecretLine).
    static DeveloperOptions parse(const QStringList &arguments,
                                  const std::function<QString()> &readPassword);
};
