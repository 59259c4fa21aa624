#pragma once

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class CommandRouter;
class QAction;
class QMenu;
class QMenuBar;
class QWidget;

// The application's menus, built once in the launch language. Every item sends its
// action name through the command router; validation runs the same chain when a menu
// opens. The same menus serve every window's menu bar, and the items' shortcuts are
// attached to each top-level window so that they work in windows without a menu bar.
// Owned by the application delegate; main thread.
class MainMenu : public QObject
{
    Q_OBJECT
public:
    // One row of a menu; an empty action is a separator.
    struct Entry {
        QString spanish, english;
        QString action;
        QKeySequence key;
        QKeySequence alternateKey; // a second key for the same command, never shown
    };
    struct Menu {
        QString spanish, english;
        QList<Entry> entries;
    };
    // The menus in bar order: application, File, Edit, View, Go, Tools, Window.
    static const QList<Menu> &layout();

    explicit MainMenu(const CommandRouter &router, QObject *parent = nullptr);
    ~MainMenu() override;

    const QList<QMenu *> &menus() const { return m_menus; }
    QList<QAction *> actions() const;
    QAction *action(const QString &actionName) const;

    // A menu bar holding the shared menus, owned by parent.
    QMenuBar *createMenuBar(QWidget *parent) const;
    // Makes the items' shortcuts work while window is active (idempotent).
    void attachShortcuts(QWidget *window) const;

private:
    void listWindows(QMenu *windowMenu);

    const CommandRouter &m_router;
    QList<QMenu *> m_menus;
    std::vector<std::unique_ptr<QMenu>> m_owned;
    QList<QAction *> m_windowItems;
};
