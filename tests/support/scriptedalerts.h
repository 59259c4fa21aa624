#pragma once

#include "platform/alert.h"

#include <QList>

// Answers alerts while it exists, from a script (the index of the button chosen, 0 when
// the script is used up), and keeps every request.
class ScriptedAlerts : public AlertPresenter
{
public:
    QList<int> answers;
    QList<AlertRequest> requests;

    int present(const AlertRequest &request) override
    {
        requests.append(request);
        return answers.isEmpty() ? 0 : answers.takeFirst();
    }
};
