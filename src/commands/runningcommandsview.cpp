/*
 * Shows the shared list of running commands as one row: a status text, a Stop button and a passing
 * message. The constructor lays out the row and subscribes to the shared object, and from then on
 * a change, a message or the end of the message timer ends in a refresh. The refresh rebuilds
 * texts, menu and visibility from the current entries and the message text alone, so it can run at
 * any time and in any order.
 */
#include "commands/runningcommandsview.h"

#include "commands/runningcommands.h"
#include "model/l10n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

RunningCommandsView::RunningCommandsView(QWidget *parent)
    : QWidget(parent), m_status(new QLabel(this)), m_message(new QLabel(this)),
      m_stop(new QToolButton(this)), m_messageTimer(new QTimer(this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 2);
    row->setSpacing(6);
    for (QLabel *label : {m_status, m_message}) {
        label->setTextFormat(Qt::PlainText);
        QFont f = label->font();
        f.setPointSizeF(10);
        label->setFont(f);
    }
    m_message->setForegroundRole(QPalette::PlaceholderText);
    m_stop->setText(L10n::tr(QStringLiteral("Detener"), QStringLiteral("Stop")));
    m_stop->setIcon(QIcon::fromTheme(QStringLiteral("process-stop")));
    m_stop->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_stop->setAutoRaise(true);
    m_menu = new QMenu(this);
    row->addWidget(m_status);
    row->addWidget(m_stop);
    row->addWidget(m_message, 1);

    m_messageTimer->setSingleShot(true);
    m_messageTimer->setInterval(messageMs);
    connect(m_messageTimer, &QTimer::timeout, this, [this] {
        m_message->clear();
        refresh();
    });
    // One command stops at a click; with several, the click opens the list to choose from.
    connect(m_stop, &QToolButton::clicked, this, [] {
        // The list is read at the click, not captured earlier. With no entry left the click does
        // nothing, and first() is reached only when exactly one exists.
        RunningCommands &running = RunningCommands::shared();
        if (running.entries().size() == 1)
            running.stop(running.entries().first().id);
    });
    RunningCommands &running = RunningCommands::shared();
    connect(&running, &RunningCommands::changed, this, &RunningCommandsView::refresh);
    connect(&running, &RunningCommands::message, this, &RunningCommandsView::showMessage);
    refresh();
}

void RunningCommandsView::showMessage(const QString &text)
{
    m_message->setText(text);
    // Starting a running timer restarts it, so a second message arriving 4 s after the first stays
    // its own full 6 s, until second 10.
    m_messageTimer->start();
    refresh();
}

void RunningCommandsView::refresh()
{
    const QList<RunningCommands::Entry> &entries = RunningCommands::shared().entries();
    QMenu *menu = m_menu;
    // The actions belong to the menu, so clearing it also deletes those of the previous refresh.
    // Without this each change would add the whole list again.
    menu->clear();
    // Without a menu the press reaches the clicked handler, which stops the single command.
    m_stop->setMenu(entries.size() > 1 ? menu : nullptr);
    if (entries.size() == 1) {
        m_status->setText(
            L10n::tr(QStringLiteral("Ejecutando «%1»…"), QStringLiteral("Running “%1”…"))
                .arg(entries.first().name));
        m_stop->setToolTip(L10n::tr(QStringLiteral("Detener el comando y lo que haya iniciado"),
                                    QStringLiteral("Stop the command and whatever it started")));
    } else if (entries.size() > 1) {
        m_status->setText(
            L10n::tr(QStringLiteral("%1 comandos en marcha"), QStringLiteral("%1 commands running"))
                .arg(entries.size()));
        m_stop->setPopupMode(QToolButton::InstantPopup);
        m_stop->setToolTip(L10n::tr(QStringLiteral("Elegir qué comando detener"),
                                    QStringLiteral("Choose which command to stop")));
        for (const RunningCommands::Entry &e : entries) {
            // The id is copied because the menu action may fire long after this loop, when the
            // reference to the entry no longer holds.
            const quint64 id = e.id;
            menu->addAction(
                L10n::tr(QStringLiteral("Detener «%1»"), QStringLiteral("Stop “%1”")).arg(e.name),
                this, [id] { RunningCommands::shared().stop(id); });
        }
        menu->addSeparator();
        menu->addAction(L10n::tr(QStringLiteral("Detener todos"), QStringLiteral("Stop all")), this,
                        [] { RunningCommands::shared().stopAll(); });
    }
    m_status->setVisible(!entries.isEmpty());
    m_stop->setVisible(!entries.isEmpty());
    // Visibility follows the text, not isVisible(), which is false for a child while this widget
    // itself is hidden.
    m_message->setVisible(!m_message->text().isEmpty());
    setVisible(!entries.isEmpty() || !m_message->text().isEmpty());
}
