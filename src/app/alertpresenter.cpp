#include "app/alertpresenter.h"

#include "model/l10n.h"
#include "platform/alert.h"
#include "widgets/dialogfocus.h"
#include "widgets/modalfront.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

MessageBoxAlerts::MessageBoxAlerts()
{
    DialogFocus::install();
    ModalFront::install();
}

int MessageBoxAlerts::present(const AlertRequest &request)
{
    QMessageBox box(QApplication::activeWindow());
    switch (request.style) {
    case AlertRequest::Style::informational:
        box.setIcon(QMessageBox::Information);
        break;
    case AlertRequest::Style::warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case AlertRequest::Style::critical:
        box.setIcon(QMessageBox::Critical);
        break;
    }
    box.setText(request.message);
    box.setInformativeText(request.informativeText);
    const QStringList titles = request.buttons.isEmpty()
                                   ? QStringList{L10n::tr(QStringLiteral("Aceptar"),
                                                          QStringLiteral("OK"))}
                                   : request.buttons;
    QList<QAbstractButton *> buttons;
    for (int i = 0; i < titles.size(); ++i) {
        // The first button is the default; a last button beyond the first answers Esc.
        const auto role = i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole;
        QPushButton *b = box.addButton(titles.at(i), role);
        buttons << b;
        if (i == 0)
            box.setDefaultButton(b);
    }
    box.setEscapeButton(buttons.constLast());
    box.exec();
    const int index = int(buttons.indexOf(box.clickedButton()));
    return index < 0 ? int(buttons.size()) - 1 : index;
}
