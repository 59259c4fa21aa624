/*
 * Shows one modal dialog for credentials and one for a choice, and turns the way each is closed
 * into an answer for the mount. askPassword() and askQuestion() pass AlertAnswer a function that
 * opens the dialog, together with the value that stands for no answer. The dialog functions return
 * as soon as the dialog is on screen; the reply travels inside the handler of the dialog's
 * finished signal, which calls it once the user is done.
 */
#include "app/mountquestiondialogs.h"

#include "model/l10n.h"
#include "platform/alertanswer.h"
#include "widgets/messageboxfit.h"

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

using PasswordAnswer = AlertAnswer<std::optional<MountInteraction::PasswordReply>>;

void passwordDialog(const MountInteraction::PasswordRequest &request, PasswordAnswer::Reply reply)
{
    // On the heap because this function returns while the dialog is still open; WA_DeleteOnClose
    // frees it after closing. The handlers below therefore capture pointers by value and never the
    // local references.
    auto *dialogPointer = new QDialog(QApplication::activeWindow());
    QDialog &dialog = *dialogPointer;
    dialog.setAttribute(Qt::WA_DeleteOnClose);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setWindowTitle(
        L10n::tr(QStringLiteral("Conectar al servidor"), QStringLiteral("Connect to Server")));
    auto *layout = new QVBoxLayout(&dialog);
    auto *message = new QLabel(request.message);
    message->setWordWrap(true);
    layout->addWidget(message);

    auto *form = new QFormLayout;
    // All three fields are made even when no row shows them, because the guest toggle and the
    // finished handler use each of them. A user or domain that was not asked for comes back as its
    // default from the request.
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

    // Stays null when guests are not allowed, so the finished handler tests the pointer before it
    // reads the box.
    QCheckBox *anonymous = nullptr;
    if (request.anonymousAllowed) {
        anonymous = new QCheckBox(L10n::tr(QStringLiteral("Conectar como invitado (anónimo)"),
                                           QStringLiteral("Connect as guest (anonymous)")));
        layout->addWidget(anonymous);
        // Disabling a field keeps its text, so a guest answer still carries whatever was typed;
        // the anonymous flag is what tells the two apart.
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
    // The button box only reports the role of the button pressed; these two connections are what
    // closes the dialog and sets its result.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // A user name that is asked for and has no default gets the keyboard first; a prefilled one
    // leaves it to the password.
    if (request.needUser && request.defaultUser.isEmpty())
        user->setFocus();
    else
        password->setFocus();

    // The mounting thread waits for the answer; this thread goes on without a loop of its
    // own. Closed in any other way, or destroyed, the dialog answers "cancelled".
    QObject::connect(&dialog, &QDialog::finished, &dialog,
                     [anonymous, user, domain, password, reply = std::move(reply)](int result) {
                         // Cancel, Esc and the window's close button all end here, and nullopt
                         // keeps them apart from an accepted dialog with empty fields.
                         if (result != QDialog::Accepted) {
                             reply(std::nullopt);
                             return;
                         }
                         MountInteraction::PasswordReply given;
                         given.anonymous = anonymous && anonymous->isChecked();
                         given.user = user->text();
                         given.domain = domain->text();
                         given.password = password->text();
                         reply(given);
                     });
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
}

void questionDialog(const QString &message, const QStringList &choices,
                    AlertAnswer<int>::Reply reply)
{
    // With nothing to choose, the answer is -1 at once and no box is made. The constLast() call
    // below also depends on this, as it needs a list that is not empty.
    if (choices.isEmpty()) {
        reply(-1);
        return;
    }
    auto *boxPointer = new QMessageBox(QApplication::activeWindow());
    QMessageBox &box = *boxPointer;
    box.setAttribute(Qt::WA_DeleteOnClose);
    box.setWindowModality(Qt::ApplicationModal);
    box.setIcon(QMessageBox::Question);
    box.setWindowTitle(
        L10n::tr(QStringLiteral("Conectar al servidor"), QStringLiteral("Connect to Server")));
    // The file system's message is one text whose first line is the question.
    const qsizetype cut = message.indexOf(QLatin1Char('\n'));
    // "Accept?\nDetails" is cut at 7: "Accept?" becomes the main text and "Details" the smaller
    // text under it. A message without a line break is shown whole.
    box.setText(cut < 0 ? message : message.left(cut));
    if (cut >= 0)
        box.setInformativeText(message.mid(cut + 1).trimmed());
    // Kept in the order of choices, so that a button's index here is the answer, wherever the
    // platform's style places the button in the box.
    QList<QAbstractButton *> buttons;
    for (const QString &choice : choices)
        buttons << box.addButton(choice, QMessageBox::ActionRole);
    // Esc and the close button count as a click on the last choice: with three choices they answer
    // 2.
    box.setEscapeButton(buttons.constLast());
    MessageBoxFit::install(box);
    QObject::connect(&box, &QDialog::finished, &box,
                     [boxPointer, buttons, reply = std::move(reply)] {
                         // The box is still alive while its finished signal runs, so
                         // clickedButton() can be asked. With no clicked button, indexOf() gives
                         // -1, the same value as for no answer.
                         reply(int(buttons.indexOf(boxPointer->clickedButton())));
                     });
    box.show();
    box.raise();
    box.activateWindow();
}

} // namespace

std::optional<MountInteraction::PasswordReply>
MountQuestionDialogs::askPassword(const PasswordRequest &request)
{
    // The request is copied into the function, so the dialog's code does not lean on the caller's
    // reference.
    return PasswordAnswer::wait(
        [request](PasswordAnswer::Reply reply) { passwordDialog(request, std::move(reply)); },
        std::nullopt);
}

// Returns the index of the chosen entry in choices, or -1 when there is no answer.
int MountQuestionDialogs::askQuestion(const QString &message, const QStringList &choices)
{
    return AlertAnswer<int>::wait(
        [message, choices](AlertAnswer<int>::Reply reply) {
            questionDialog(message, choices, std::move(reply));
        },
        -1);
}
