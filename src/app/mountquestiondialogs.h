#pragma once

#include "platform/servermounter.h"

// Answers a server mount's questions with our own dialogs: credentials (user, domain,
// password, anonymous access) and choices such as accepting a certificate. Called on the
// mounting worker; the dialogs run on the main thread while the worker waits.
class MountQuestionDialogs final : public MountInteraction
{
public:
    std::optional<PasswordReply> askPassword(const PasswordRequest &request) override;
    int askQuestion(const QString &message, const QStringList &choices) override;
};
