/*
 * An event filter on the window drives a single-shot timer. Moves and resizes restart it; its
 * timeout, a hide or a close ends in save(), which stops the timer first, so a write still pending
 * from a drag is not repeated after the window has gone.
 */
#include "widgets/windowframe.h"

#include "platform/userdefaults.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

WindowFrame::WindowFrame(QWidget *window, const QString &key, QObject *parent)
    : QObject(parent), m_window(window), m_key(key), m_saveTimer(new QTimer(this))
{
    // A drag sends a move per pixel; one write after the drag is enough.
    m_saveTimer->setSingleShot(true);
    m_saveTimer->setInterval(400);
    connect(m_saveTimer, &QTimer::timeout, this, &WindowFrame::save);
    m_window->installEventFilter(this);
}

bool WindowFrame::restore()
{
    const std::optional<QByteArray> saved = UserDefaults::standard().dataValue(m_key);
    return saved && m_window->restoreGeometry(*saved);
}

void WindowFrame::save()
{
    m_saveTimer->stop();
    UserDefaults::standard().setValue(m_key, m_window->saveGeometry());
}

bool WindowFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            // Moves and resizes before the window is visible, such as those restoreGeometry()
            // causes, start no timer.
            if (m_window->isVisible())
                m_saveTimer->start();
            break;
        case QEvent::Hide:
        case QEvent::Close:
            save();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}
