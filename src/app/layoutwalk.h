#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// The developer walk through the main window's layouts (--ui-test): ten toggling steps,
// one "UITEST " report line each on standard output, then the process ends with 0.
// Main thread.
class LayoutWalk : public QObject
{
    Q_OBJECT
public:
    struct State {
        int left = 0, right = 0; // pane widths
        int leftSidebar = -1, rightSidebar = -1; // -1 while out of the layout
        bool sidebars = false, preview = false, single = false;
        int outer = 0, inner = 0; // views arranged in each split
    };
    // What the walk needs of a container; empty functions when there is none.
    struct Subject {
        std::function<void()> toggleSidebars, togglePreview, toggleSinglePane;
        std::function<State()> state;
    };

    static QString reportLine(const QString &step, const State &state);
    static QStringList stepNames();

    // subject is asked afresh for every step (the container may be gone).
    LayoutWalk(std::function<std::optional<Subject>()> subject, std::function<void()> finished,
               QObject *parent = nullptr);
    void start(int delayMs = 1500);

private:
    void runNextStep();

    std::function<std::optional<Subject>()> m_subject;
    std::function<void()> m_finished;
    int m_next = 0;
};
