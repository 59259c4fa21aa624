/*
 * Turns the argument list into a set of options by looking for each flag on its own; a flag whose
 * values run past the end of the list leaves its option unset, and the password is then not asked
 * for.
 */
#include "app/developeroptions.h"

bool DeveloperOptions::any() const
{
    return sftpSmoke || uiTest || showVisor || showSftp || showPreview || demoTransfer;
}

DeveloperOptions DeveloperOptions::parse(const QStringList &arguments,
                                         const std::function<QString()> &readPassword)
{
    DeveloperOptions options;
    const qsizetype n = arguments.size();

    const bool keyMode = arguments.contains(QStringLiteral("--sftp-smoke-key"));
    qsizetype k = -1;
    for (qsizetype i = 0; i < n && k < 0; ++i) {
        if (arguments.at(i) == QLatin1String("--sftp-smoke")
            || arguments.at(i) == QLatin1String("--sftp-smoke-key"))
            k = i;
    }
    // With the program path, the flag, a host and a user, n is 4 and k is 1, so 1 + 2 < 4 holds;
    // without the user n is 3 and it fails.
    if (k >= 0 && k + (keyMode ? 3 : 2) < n) {
        SftpSmoke smoke;
        smoke.keyMode = keyMode;
        smoke.hostAndPort = arguments.at(k + 1);
        smoke.user = arguments.at(k + 2);
        if (keyMode)
            smoke.keyFile = arguments.at(k + 3);
        else
            smoke.password = readPassword();
        options.sftpSmoke = smoke;
    }

    options.uiTest = arguments.contains(QStringLiteral("--ui-test"));
    options.showVisor = arguments.contains(QStringLiteral("--show-visor"));

    const qsizetype s = arguments.indexOf(QStringLiteral("--show-sftp"));
    // Read after the smoke test's password: when both options need one, standard input must supply
    // the lines in this order.
    if (s >= 0 && s + 2 < n)
        options.showSftp = ShowSftp{arguments.at(s + 1), arguments.at(s + 2), readPassword()};

    options.showPreview = arguments.contains(QStringLiteral("--show-preview"));
    options.demoTransfer = arguments.contains(QStringLiteral("--demo-transfer"));
    return options;
}
