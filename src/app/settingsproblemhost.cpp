/*
 * Writes a settings problem to standard error at once, then has a warning posted from the main
 * thread.
 */
#include "app/settingsproblemhost.h"

#include "platform/alert.h"
#include "platform/dispatch.h"

#include <QCoreApplication>

#include <cstdio>

void SettingsProblemHost::tell(const Problem &problem)
{
    std::fprintf(stderr, "talvorandix: %s: %s\n", qPrintable(problem.message),
                 qPrintable(problem.details));
    std::fflush(stderr);
    // The texts are copied, since problem may be gone when this runs.
    Dispatch::onMain(qApp, [message = problem.message, details = problem.details] {
        Alerts::postWarning(message, details);
    });
}
