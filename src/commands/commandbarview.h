#pragma once

#include "commands/customcommand.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
#include <QLabel>
class QToolButton;

// The strip of command buttons under the panes, grouped into labelled sections, with a
// gear that opens the editor and a handle that collapses it. Rebuilds itself on
// "Talvorandix.commandsChanged" and follows "showCommandBar". Main thread.
class CommandBarView : public QWidget
{
    Q_OBJECT
public:
    static constexpr char visibilityChanged[] = "commandBarVisibilityChanged";
    static constexpr char showKey[] = "showCommandBar";
    static constexpr char styleKey[] = "commandBarStyle";

    struct Section {
        QString title;
        std::optional<QColor> accent;
        QList<CustomCommand> commands;
    };

    CommandBarView();

    std::function<void(const CustomCommand &)> onRun;
    std::function<void()> onEdit;

    // Stored "showCommandBar"; anything but a stored Boolean reads as visible.
    static bool isBarVisible();
    static void setBarVisible(bool visible); // stores, then posts the change
    // Stored "commandBarStyle": 1 is the colourful style, anything else the subtle one.
    static bool usesColors();
    static void setUsesColors(bool colorful); // stores, then every bar rebuilds

    // Which command goes into which section, in order, in the language of the moment.
    static QList<Section> sections(QList<CustomCommand> commands);

    const QList<QAbstractButton *> &buttons() const { return m_buttons; }
    const QList<CustomCommand> &buttonCommands() const { return m_buttonCommands; }
    // The section headers; each one's accessible name is its whole title, its text the
    // title as it fits the cell.
    QList<QLabel *> headers() const;
    QLabel *hintLabel() const { return m_hintLabel; }
    QToolButton *gear() const { return m_gear; }
    QToolButton *handle() const { return m_handle; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void applyVisibility();
    void layoutGrid();
    QAbstractButton *makeButton(const CustomCommand &command, bool colorful, const QColor &accent);
    void runClicked(QAbstractButton *sender);

    QList<QAbstractButton *> m_buttons;
    QList<CustomCommand> m_buttonCommands;
    QList<QPair<QWidget *, bool>> m_gridItems;
    QPointer<QLabel> m_hintLabel;
    QToolButton *m_gear;
    QToolButton *m_handle;
};
