#include "widgets/escapablewindow.h"

#include <QKeyEvent>

EscapableWindow::EscapableWindow(QWidget *parent, Qt::WindowFlags flags) : QWidget(parent, flags)
{
}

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
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}
