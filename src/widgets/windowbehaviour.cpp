#include "widgets/windowbehaviour.h"

#include "widgets/dialogfocus.h"
#include "widgets/modalfront.h"
#include "widgets/popupescape.h"
#include "widgets/windowkeyboard.h"

#include <QApplication>

void WindowBehaviour::install()
{
    // The filters are children of the application object: they go with it, and a later
    // application object gets its own.
    if (!qApp || qApp->findChild<PopupEscape *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    // The filter installed last sees an event first. None of them takes an event but
    // WindowKeyboard, which takes the Tab that leaves a row of fields; the order is the one
    // in which a window being shown is looked at: ModalFront, then DialogFocus, which notes
    // where the keyboard was, then WindowKeyboard, which names the window's field.
    qApp->installEventFilter(new WindowKeyboard(qApp));
    qApp->installEventFilter(new DialogFocus(qApp));
    qApp->installEventFilter(new ModalFront(qApp));
    qApp->installEventFilter(new PopupEscape(qApp));
}
