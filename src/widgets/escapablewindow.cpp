#include "widgets/escapablewindow.h"

#include "widgets/popupescape.h"

#include <QKeyEvent>

EscapableWindow::EscapableWindow(QWidget *parent, Qt::WindowFlags flags) : QWidget(parent, flags) {}

void EscapableWindow::cancelOperation()
{
    close();
}

bool EscapableWindow::performAction(const QString &action)
{
    if (action != QLatin1String("cancelOperation:"))
        return false;
    cancelOperation();
    return true;
}

void EscapableWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        // The Esc that closed a drop-down list of this window was meant for the list.
        if (!PopupEscape::closedPopup(event))
            close();
        return;
    }
    QWidget::keyPressEvent(event);
}
