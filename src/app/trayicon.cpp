/*
 * Puts an icon with a two-entry menu in the system tray and passes its clicks to the callback
 * given at construction. The constructor builds everything or, without a tray, nothing, and both
 * pointers then stay null. The callback is called unchecked, so it must not be empty.
 */
#include "app/trayicon.h"

#include "model/l10n.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>

TrayIcon::TrayIcon(std::function<void()> showMainWindow, QObject *parent)
    : QObject(parent), m_showMainWindow(std::move(showMainWindow))
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_menu = new QMenu;
    QAction *show = m_menu->addAction(
        L10n::tr(QStringLiteral("Mostrar Talvorandix"), QStringLiteral("Show Talvorandix")));
    connect(show, &QAction::triggered, this, [this] { m_showMainWindow(); });
    m_menu->addSeparator();
    QAction *quit = m_menu->addAction(
        L10n::tr(QStringLiteral("Salir de Talvorandix"), QStringLiteral("Quit Talvorandix")));
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit);

    QIcon icon = QIcon::fromTheme(QStringLiteral("system-file-manager"));
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
    m_icon = new QSystemTrayIcon(icon, this);
    m_icon->setToolTip(QStringLiteral("Talvorandix"));
    m_icon->setContextMenu(m_menu);
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick)
            m_showMainWindow();
    });
    m_icon->show();
}

// The menu has no parent and the tray icon does not own it; without a tray this deletes null,
// which does nothing.
TrayIcon::~TrayIcon()
{
    delete m_menu;
}
