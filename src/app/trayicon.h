#pragma once

#include <QObject>

#include <functional>

class QMenu;
class QSystemTrayIcon;

// The program's icon in the desktop's system tray, where there is one: a click or its
// menu brings the main window back, and its menu quits. Owned by the application
// delegate; main thread.
class TrayIcon : public QObject
{
    Q_OBJECT
public:
    TrayIcon(std::function<void()> showMainWindow, QObject *parent = nullptr);
    ~TrayIcon() override;

    // Whether the icon is shown (false when the desktop offers no tray).
    bool isInstalled() const { return m_icon != nullptr; }
    QMenu *menu() const { return m_menu; }

private:
    std::function<void()> m_showMainWindow;
    QSystemTrayIcon *m_icon = nullptr;
    QMenu *m_menu = nullptr;
};
