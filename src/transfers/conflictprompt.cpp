/*
 * Asks about one name clash in a message box that does not block its caller. open builds and shows
 * the box, and the handler of its finished signal turns the clicked button and the tick into one
 * Answer. closeAll ends the open prompts through that same signal.
 */
#include "transfers/conflictprompt.h"

#include "model/l10n.h"
#include "platform/pathcodec.h"
#include "widgets/messageboxfit.h"
#include "widgets/modalfront.h"

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

namespace ConflictPrompt {

QMessageBox *open(const QString &itemName, const QString &destinationName,
                  std::function<void(ConflictArbiter::Answer)> reply)
{
    const QString shownItem = PathCodec::displayName(itemName);
    const QString shownFolder = PathCodec::displayName(destinationName);
    auto *box = new QMessageBox;
    // The box deletes itself once closed, so the returned pointer must not be used after that.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QString::fromLatin1(promptName));
    box->setIcon(QMessageBox::Warning);
    box->setWindowModality(Qt::ApplicationModal);
    // One arg call fills both markers in a single pass, so an item named “a%2” is shown as it is;
    // with two chained calls the folder name would land inside it.
    box->setText(L10n::isSpanish()
                     ? QStringLiteral("Ya existe «%1» en «%2»").arg(shownItem, shownFolder)
                     : QStringLiteral("“%1” already exists in “%2”").arg(shownItem, shownFolder));
    box->setInformativeText(L10n::tr(QStringLiteral("¿Qué quieres hacer con este elemento?"),
                                     QStringLiteral("What do you want to do with this item?")));
    QPushButton *keepBoth = box->addButton(L10n::tr(QStringLiteral("Conservar ambos"),
                                                    QStringLiteral("Keep Both")),
                                           QMessageBox::AcceptRole);
    QPushButton *replace = box->addButton(L10n::tr(QStringLiteral("Reemplazar"),
                                                   QStringLiteral("Replace")),
                                          QMessageBox::DestructiveRole);
    QPushButton *skip = box->addButton(L10n::tr(QStringLiteral("Omitir"), QStringLiteral("Skip")),
                                       QMessageBox::RejectRole);
    box->setDefaultButton(keepBoth);
    box->setEscapeButton(skip);
    auto *applyToAll = new QCheckBox(L10n::tr(QStringLiteral("Aplicar a todos los conflictos"),
                                              QStringLiteral("Apply to all conflicts")));
    box->setCheckBox(applyToAll);
    MessageBoxFit::install(*box);
    // Any way the prompt closes answers once; a prompt destroyed unanswered skips.
    QObject::connect(box, &QDialog::finished, box,
                     [box, keepBoth, replace, applyToAll, reply = std::move(reply)] {
                         // The answer starts as skip, so only two buttons need a test: Skip,
                         // Escape and reject() all fall through. The tick counts in these cases
                         // too, so closing a ticked prompt skips the later conflicts as well.
                         ConflictArbiter::Answer answer;
                         if (box->clickedButton() == keepBoth)
                             answer.resolution = ConflictResolution::keepBoth;
                         else if (box->clickedButton() == replace)
                             answer.resolution = ConflictResolution::replace;
                         answer.applyToAll = applyToAll->isChecked();
                         if (reply)
                             reply(answer);
                     });
    // No event loop of its own: the transfer thread waits for the answer, the main thread
    // goes on serving every window. Shown in front even when another application is.
    box->setProperty(ModalFront::comesForwardAlways, true);
    box->show();
    box->raise();
    box->activateWindow();
    return box;
}

void closeAll()
{
    // Nobody will answer the prompts still open: each skips its item.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        // The object name tells these prompts from the application's other windows; reject() emits
        // finished, which is what sends the reply.
        if (w->objectName() == QLatin1String(promptName))
            if (auto *box = qobject_cast<QMessageBox *>(w))
                box->reject();
    }
}

} // namespace ConflictPrompt
