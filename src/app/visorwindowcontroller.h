#pragma once

#include "widgets/commandresponder.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>

class DualPaneViewController;
class QPropertyAnimation;
class QWidget;

// The visor: a second, independent dual-pane browser in a frameless panel that slides up
// from the bottom of the screen under the mouse, covering 45 % of its usable height. It
// floats above other windows on every desktop, hides on Esc or a close request and gives
// the keyboard back to the window that had it. Made once, then shown and hidden.
// Main thread.
class VisorWindowController : public QObject, public CommandResponder
{
    Q_OBJECT
public:
    struct Frames {
        QRect hidden; // just below the usable area's bottom edge
        QRect visible; // the bottom strip of the usable area
    };

    VisorWindowController();
    ~VisorWindowController() override;

    // The frames for a mouse position, given each screen's usable area (Qt coordinates,
    // y down): the screen holding the mouse, else the primary one, else the first.
    // Nothing when there is no screen.
    static std::optional<Frames> frames(const QPoint &mouse, const QList<QRect> &screens,
                                        int primaryIndex);
    // 45 % of a height, rounded half away from zero.
    static int visorHeight(int usableHeight);

    QWidget *window() const { return m_panel; }
    DualPaneViewController *dualPane() const { return m_dualPane; }
    bool isShown() const { return m_isShown; }

    void show();
    void hide();

    // CommandResponder: "performClose:" hides the visor.
    bool performAction(const QString &action) override;

Q_SIGNALS:
    // The slide of show() or hide() has ended.
    void slideFinished();

private:
    std::optional<Frames> currentFrames() const;

    DualPaneViewController *m_dualPane;
    QWidget *m_panel;
    QPropertyAnimation *m_slide;
    quintptr m_previousWindow = 0;
    bool m_isShown = false;
};
