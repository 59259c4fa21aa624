/*
 * Takes the window through a fixed list of layout toggles and prints its state after each step. A
 * chain of single-shot timers drives it: runNextStep() toggles, a first timer reports, a second
 * calls runNextStep() again, until the list is used up and the finished callback runs. The timers
 * have the walk as their context, so deleting it ends the chain.
 */
#include "app/layoutwalk.h"

#include <QTimer>

#include <cstdio>
#include <optional>

namespace {

enum Toggle { sidebars = 1, preview = 2, single = 4 };

struct Step {
    const char *name;
    QList<Toggle> actions;
};

// The steps are relative, each starting from the layout the previous one left, so their order
// matters. Each toggle occurs four times in all, which brings a complete walk back to the layout
// it began with.
const QList<Step> &steps()
{
    static const QList<Step> list{
        {"inicio", {}},
        {"ocultar-barras", {sidebars}},
        {"mostrar-barras", {sidebars}},
        {"abrir-ojo", {preview}},
        {"cerrar-ojo", {preview}},
        {"panel-unico", {single}},
        {"dos-paneles", {single}},
        {"unico-y-sin-barras", {single, sidebars}},
        {"ojo-en-unico", {preview}},
        {"restaurar-todo", {preview, sidebars, single}},
    };
    return list;
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

QString LayoutWalk::reportLine(const QString &step, const State &s)
{
    // Each arg() fills the lowest markers left, so the calls must follow the numbering: five
    // single ones take %1 to %5, the three flags %6 to %8, the last two %9 and %10.
    return QStringLiteral("UITEST %1: left=%2 right=%3 lsb=%4 rsb=%5 sidebars=%6 preview=%7 "
                          "single=%8 outer=%9 inner=%10")
        .arg(step)
        .arg(s.left)
        .arg(s.right)
        .arg(s.leftSidebar)
        .arg(s.rightSidebar)
        .arg(flag(s.sidebars), flag(s.preview), flag(s.single))
        .arg(s.outer)
        .arg(s.inner);
}

QStringList LayoutWalk::stepNames()
{
    QStringList names;
    for (const Step &step : steps())
        names << QLatin1String(step.name);
    return names;
}

LayoutWalk::LayoutWalk(std::function<std::optional<Subject>()> subject,
                       std::function<void()> finished, QObject *parent)
    : QObject(parent), m_subject(std::move(subject)), m_finished(std::move(finished))
{
}

void LayoutWalk::start(int delayMs)
{
    QTimer::singleShot(delayMs, this, [this] { runNextStep(); });
}

// Timings are fixed delays (0.5 s to settle, 0.3 s between steps), not animation waits.
void LayoutWalk::runNextStep()
{
    if (m_next >= steps().size()) {
        m_finished();
        return;
    }
    // Advanced before the step runs, so a step without a subject still counts: its toggles are
    // skipped and the walk goes on.
    const Step &step = steps().at(m_next++);
    if (const std::optional<Subject> subject = m_subject()) {
        for (Toggle t : step.actions) {
            if (t == sidebars)
                subject->toggleSidebars();
            else if (t == preview)
                subject->togglePreview();
            else
                subject->toggleSinglePane();
        }
    }
    const QString name = QLatin1String(step.name);
    QTimer::singleShot(500, this, [this, name] {
        // Asked again because the container can go away during the half second; then no line is
        // printed for this step.
        if (const std::optional<Subject> subject = m_subject()) {
            std::fprintf(stdout, "%s\n", qPrintable(reportLine(name, subject->state())));
            // Standard output is buffered in blocks when it is a pipe; flushing lets a reader see
            // each line as its step ends.
            std::fflush(stdout);
        }
        QTimer::singleShot(300, this, [this] { runNextStep(); });
    });
}
