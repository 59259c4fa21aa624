#pragma once

#include <QWidget>

class QLabel;
class QMenu;
class QTimer;
class QToolButton;

// A thin line under the command bar while scripts run: which command runs (or how many),
// a Stop button that ends it with its children (a menu to pick one when several run), and
// for a few seconds the message of a run that ended without an alert. Hidden when there
// is nothing to say. Main thread.
class RunningCommandsView : public QWidget
{
    Q_OBJECT
public:
    // How long the message of a finished run stays.
    static constexpr int messageMs = 6000;

    explicit RunningCommandsView(QWidget *parent);

    QLabel *statusLabel() const { return m_status; }
    QLabel *messageLabel() const { return m_message; }
    QToolButton *stopButton() const { return m_stop; }

private:
    void refresh();
    void showMessage(const QString &text);

    QLabel *m_status;
    QLabel *m_message;
    QToolButton *m_stop;
    QMenu *m_menu;
    QTimer *m_messageTimer;
};
