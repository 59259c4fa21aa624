#pragma once

#include "app/alertpresenter.h"
#include "app/appdelegate.h"
#include "app/dualpaneviewcontroller.h"
#include "app/mainwindowcontroller.h"
#include "pane/filepaneviewcontroller.h"
#include "pane/panetableview.h"
#include "support/testsupport.h"
#include "widgets/windowbehaviour.h"

#include <QApplication>
#include <QMainWindow>

#include <memory>

// The whole windowed application on the test display, started as a launch starts it:
// the window behaviour installed, alerts shown as message boxes, the main window up and
// active. For tests that drive it
// through an X11Input.
class X11App
{
public:
    ~X11App() { stop(); }

    // Returns false (the failure recorded) when the main window does not become active.
    [[nodiscard]] bool start()
    {
        QApplication::setQuitOnLastWindowClosed(false);
        WindowBehaviour::install();
        m_alerts = std::make_unique<MessageBoxAlerts>();
        m_delegate = std::make_unique<AppDelegate>();
        m_delegate->applicationDidFinishLaunching();
        TX_CHECK(QTest::qWaitForWindowActive(mainWindow()));
        return true;
    }
    void stop()
    {
        m_delegate.reset();
        m_alerts.reset();
    }

    AppDelegate &delegate() const { return *m_delegate; }
    QMainWindow *mainWindow() const
    {
        return qobject_cast<QMainWindow *>(m_delegate->mainWindowController()->window());
    }
    FilePaneViewController *activePane() const
    {
        return m_delegate->mainWindowController()->dualPane()->activePane();
    }
    // The list of the active pane.
    PaneTableView *list() const { return activePane()->tableView(); }

private:
    std::unique_ptr<MessageBoxAlerts> m_alerts;
    std::unique_ptr<AppDelegate> m_delegate;
};
