/*
 * Pipes the text as UTF-8 into an external clipboard program and waits for it to exit. Session
 * variables and the installed programs decide which one runs; failures return as a ToolError with
 * code 10, success as true.
 */
#include "tools/clipboardtext.h"

#include "model/l10n.h"

#include <QProcess>
#include <QStandardPaths>

namespace ClipboardText {

namespace {

constexpr int helperTimeoutMs = 10'000;

ToolError unavailable(const QString &why)
{
    return ToolError::tool(10, why);
}

} // namespace

ToolResult<bool> set(const QString &text)
{
    QString program;
    QStringList arguments;
    // A Wayland session without wl-copy still reaches the xclip branch when DISPLAY is set too.
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && !QStandardPaths::findExecutable(QStringLiteral("wl-copy")).isEmpty()) {
        program = QStringLiteral("wl-copy");
        arguments = {QStringLiteral("--type"), QStringLiteral("text/plain;charset=utf-8")};
    } else if (!qEnvironmentVariableIsEmpty("DISPLAY")
               && !QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty()) {
        program = QStringLiteral("xclip");
        arguments = {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                     QStringLiteral("-in")};
    } else {
        return unavailable(L10n::tr(
            QStringLiteral("sin sesión gráfica (con xclip o wl-copy) el texto no se copió"),
            QStringLiteral("the text was not copied: no graphical session with xclip or wl-copy")));
    }

    QProcess helper;
    // The helper's serving child inherits these: pointing them at /dev/null keeps a
    // caller that reads our output from waiting for that child to end.
    helper.setStandardOutputFile(QProcess::nullDevice());
    helper.setStandardErrorFile(QProcess::nullDevice());
    helper.start(QStandardPaths::findExecutable(program), arguments);
    const ToolError failed = unavailable(L10n::tr(QStringLiteral("%1 no pudo copiar el texto"),
                                                  QStringLiteral("%1 could not copy the text"))
                                             .arg(program));
    // Starting and finishing each get their own 10 seconds, so a slow helper can block the caller
    // for nearly 20.
    if (!helper.waitForStarted(helperTimeoutMs))
        return failed;
    helper.write(text.toUtf8());
    // The helper reads until end of input; with the channel left open it would keep waiting and
    // run into the timeout.
    helper.closeWriteChannel();
    if (!helper.waitForFinished(helperTimeoutMs)) {
        helper.kill();
        // Collects the killed process before the QProcess is destroyed.
        helper.waitForFinished();
        return failed;
    }
    // After a crash the exit code means nothing, so the status is tested first.
    if (helper.exitStatus() != QProcess::NormalExit || helper.exitCode() != 0)
        return failed;
    return true;
}

} // namespace ClipboardText
