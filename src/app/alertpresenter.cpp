#include "app/alertpresenter.h"

#include "model/l10n.h"
#include "platform/alert.h"
#include "widgets/messageboxfit.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <memory>
#include <utility>

QList<QAbstractButton *> MessageBoxAlerts::prepare(QMessageBox &box, const AlertRequest &request)
{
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
    MessageBoxFit::install(box);
    return buttons;
}

int MessageBoxAlerts::present(const AlertRequest &request)
{
    QMessageBox box(QApplication::activeWindow());
    const QList<QAbstractButton *> buttons = prepare(box, request);
    box.exec();
    const int index = int(buttons.indexOf(box.clickedButton()));
    return index < 0 ? int(buttons.size()) - 1 : index;
}

void MessageBoxAlerts::open(const AlertRequest &request, Answer answered)
{
    auto *box = new QMessageBox(QApplication::activeWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    const QList<QAbstractButton *> buttons = prepare(*box, request);
    // Answered once: when a button closes the box, or with the last button when the box
    // goes with the window it stood over.
    auto answer = std::make_shared<Answer>(std::move(answered));
    const int last = int(buttons.size()) - 1;
    QObject::connect(box, &QMessageBox::finished, box, [box, buttons, answer, last] {
        const int index = int(buttons.indexOf(box->clickedButton()));
        if (const Answer a = std::exchange(*answer, nullptr))
            a(index < 0 ? last : index);
    });
    QObject::connect(box, &QObject::destroyed, [answer, last] {
        if (const Answer a = std::exchange(*answer, nullptr))
            a(last);
    });
    // Modal to the whole program, as a question asked with exec() is, but without a loop
    // of its own: open() would block only the window under the box.
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
}
