#pragma once

#include <QString>

#include <functional>

// The unattended SFTP exchange of the developer options: logs in, lists ".", creates,
// writes, reads and removes a test folder and file, printing one "SFTP-SMOKE" line per
// step on standard output. Runs on its own worker; finished(status) comes on the main
// thread, 0 after the last line and 1 right after the first error line.
namespace SFTPSmoke {

struct Options {
    QString hostAndPort;
    QString user;
    bool keyMode = false;
    QString keyFile;
    QString password;
};

void start(const Options &options, std::function<void(int status)> finished);

} // namespace SFTPSmoke
