#include "transfers/conflictarbiter.h"

#include "model/l10n.h"
#include "platform/dispatch.h"
#include "platform/pathcodec.h"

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
    Answer answer;
    Dispatch::onMainAndWait([&] {
        if (quitting)
            return; // skip
        answer = prompter() ? prompter()(itemName, destinationName)
                            : askUser(itemName, destinationName);
    });
    return answer;
}

ConflictArbiter::Answer ConflictArbiter::askUser(const QString &itemName,
                                                 const QString &destinationName)
{
    const QString shownItem = PathCodec::displayName(itemName);
    const QString shownFolder = PathCodec::displayName(destinationName);
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setWindowModality(Qt::ApplicationModal);
    box.setText(L10n::isSpanish()
                    ? QStringLiteral("Ya existe «%1» en «%2»").arg(shownItem, shownFolder)
                    : QStringLiteral("“%1” already exists in “%2”").arg(shownItem, shownFolder));
    box.setInformativeText(L10n::tr(QStringLiteral("¿Qué quieres hacer con este elemento?"),
                                    QStringLiteral("What do you want to do with this item?")));
    QPushButton *keepBoth = box.addButton(L10n::tr(QStringLiteral("Conservar ambos"),
                                                   QStringLiteral("Keep Both")),
                                          QMessageBox::AcceptRole);
    QPushButton *replace = box.addButton(L10n::tr(QStringLiteral("Reemplazar"),
                                                  QStringLiteral("Replace")),
                                         QMessageBox::DestructiveRole);
    QPushButton *skip = box.addButton(L10n::tr(QStringLiteral("Omitir"), QStringLiteral("Skip")),
                                      QMessageBox::RejectRole);
    box.setDefaultButton(keepBoth);
    box.setEscapeButton(skip);
    auto *applyToAll = new QCheckBox(L10n::tr(QStringLiteral("Aplicar a todos los conflictos"),
                                              QStringLiteral("Apply to all conflicts")));
    box.setCheckBox(applyToAll);
    // Bring the prompt to the front even when another application is active.
    box.show();
    box.raise();
    box.activateWindow();
    box.exec();

    Answer answer;
    if (box.clickedButton() == keepBoth)
        answer.resolution = ConflictResolution::keepBoth;
    else if (box.clickedButton() == replace)
        answer.resolution = ConflictResolution::replace;
    answer.applyToAll = applyToAll->isChecked();
    return answer;
}
