#include "transfers/conflictarbiter.h"

#include "model/l10n.h"
#include "platform/alertanswer.h"
#include "platform/pathcodec.h"
#include "widgets/modalfront.h"

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

#include <atomic>

namespace {
ConflictArbiter::Prompter &prompter()
{
    static ConflictArbiter::Prompter p;
    return p;
}
std::atomic<bool> quitting{false};
} // namespace

void ConflictArbiter::setPrompter(Prompter p)
{
    prompter() = std::move(p);
}

void ConflictArbiter::setQuitting(bool q)
{
    quitting = q;
    if (!q)
        return;
    // Nobody will answer the prompts still open: each skips its item.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String(promptName))
            if (auto *box = qobject_cast<QMessageBox *>(w))
                box->reject();
    }
}

ConflictResolution ConflictArbiter::resolve(const QString &itemName, const QString &destinationName,
                                            const QString &targetPath)
{
    if (m_remembered && *m_remembered == ConflictResolution::replace && m_guard
        && !m_guard(targetPath)) {
        if (m_rememberedForChanged)
            return *m_rememberedForChanged;
        const Answer answer = ask(itemName, destinationName);
        if (answer.applyToAll)
            m_rememberedForChanged = answer.resolution;
        return answer.resolution;
    }
    if (m_remembered)
        return *m_remembered;
    const Answer answer = ask(itemName, destinationName);
    if (answer.applyToAll)
        m_remembered = answer.resolution;
    return answer.resolution;
}

ConflictArbiter::Answer ConflictArbiter::ask(const QString &itemName,
                                             const QString &destinationName)
{
    return AlertAnswer<Answer>::wait(
        [itemName, destinationName](AlertAnswer<Answer>::Reply reply) {
            if (quitting) {
                reply(Answer());
                return;
            }
            if (prompter()) {
                reply(prompter()(itemName, destinationName));
                return;
            }
            askUser(itemName, destinationName, std::move(reply));
        },
        Answer());
}

QMessageBox *ConflictArbiter::askUser(const QString &itemName, const QString &destinationName,
                                      std::function<void(Answer)> reply)
{
    const QString shownItem = PathCodec::displayName(itemName);
    const QString shownFolder = PathCodec::displayName(destinationName);
    auto *box = new QMessageBox;
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QString::fromLatin1(promptName));
    box->setIcon(QMessageBox::Warning);
    box->setWindowModality(Qt::ApplicationModal);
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
    // Any way the prompt closes answers once; a prompt destroyed unanswered skips.
    QObject::connect(box, &QDialog::finished, box,
                     [box, keepBoth, replace, applyToAll, reply = std::move(reply)] {
                         Answer answer;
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
