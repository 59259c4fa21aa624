#include "app/mountquestiondialogs.h"

#include "model/l10n.h"
#include "platform/dispatch.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

std::optional<MountInteraction::PasswordReply>
passwordDialog(const MountInteraction::PasswordRequest &request)
{
    QDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(
        L10n::tr(QStringLiteral("Conectar al servidor"), QStringLiteral("Connect to Server")));
    auto *layout = new QVBoxLayout(&dialog);
    auto *message = new QLabel(request.message);
    message->setWordWrap(true);
    layout->addWidget(message);

    auto *form = new QFormLayout;
    auto *user = new QLineEdit(request.defaultUser);
    auto *domain = new QLineEdit(request.defaultDomain);
    auto *password = new QLineEdit;
    password->setEchoMode(QLineEdit::Password);
    if (request.needUser)
        form->addRow(L10n::tr(QStringLiteral("Usuario:"), QStringLiteral("User:")), user);
    if (request.needDomain)
        form->addRow(L10n::tr(QStringLiteral("Dominio:"), QStringLiteral("Domain:")), domain);
    if (request.needPassword)
        form->addRow(L10n::tr(QStringLiteral("Contraseña:"), QStringLiteral("Password:")),
                     password);
    layout->addLayout(form);

    QCheckBox *anonymous = nullptr;
    if (request.anonymousAllowed) {
        anonymous = new QCheckBox(L10n::tr(QStringLiteral("Conectar como invitado (anónimo)"),
                                           QStringLiteral("Connect as guest (anonymous)")));
        layout->addWidget(anonymous);
        QObject::connect(anonymous, &QCheckBox::toggled, &dialog, [=](bool on) {
            user->setEnabled(!on);
            domain->setEnabled(!on);
            password->setEnabled(!on);
        });
    }

    auto *buttons = new QDialogButtonBox;
    buttons
        ->addButton(L10n::tr(QStringLiteral("Conectar"), QStringLiteral("Connect")),
                    QDialogButtonBox::AcceptRole)
        ->setDefault(true);
    buttons->addButton(L10n::tr(QStringLiteral("Cancelar"), QStringLiteral("Cancel")),
                       QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (request.needUser && request.defaultUser.isEmpty())
        user->setFocus();
    else
        password->setFocus();

    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    MountInteraction::PasswordReply reply;
    reply.anonymous = anonymous && anonymous->isChecked();
    reply.user = user->text();
    reply.domain = domain->text();
    reply.password = password->text();
    return reply;
}

int questionDialog(const QString &message, const QStringList &choices)
{
    QMessageBox box(QApplication::activeWindow());
    box.setIcon(QMessageBox::Question);
    box.setWindowTitle(
        L10n::tr(QStringLiteral("Conectar al servidor"), QStringLiteral("Connect to Server")));
    // The file system's message is one text whose first line is the question.
    const qsizetype cut = message.indexOf(QLatin1Char('\n'));
    box.setText(cut < 0 ? message : message.left(cut));
    if (cut >= 0)
        box.setInformativeText(message.mid(cut + 1).trimmed());
    QList<QAbstractButton *> buttons;
    for (const QString &choice : choices)
        buttons << box.addButton(choice, QMessageBox::ActionRole);
    if (buttons.isEmpty())
        return -1;
    box.setEscapeButton(buttons.constLast());
    box.exec();
    return int(buttons.indexOf(box.clickedButton()));
}

} // namespace

std::optional<MountInteraction::PasswordReply>
MountQuestionDialogs::askPassword(const PasswordRequest &request)
{
    std::optional<PasswordReply> reply;
    Dispatch::onMainAndWait([&] { reply = passwordDialog(request); });
    return reply;
}

int MountQuestionDialogs::askQuestion(const QString &message, const QStringList &choices)
{
    int choice = -1;
    Dispatch::onMainAndWait([&] { choice = questionDialog(message, choices); });
    return choice;
}
