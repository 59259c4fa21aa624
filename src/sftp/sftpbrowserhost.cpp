/*
 * Answers a browser window's questions with real Qt dialogs, names the download folder and starts
 * detached programs. The question methods build a dialog, hand it to openDialog together with a
 * small closure, and return at once; when the dialog finishes, that closure turns its state into
 * the answer the caller expects. Message boxes are judged by the button clicked, the input and
 * file dialogs by the accepted result. No state is kept between calls: the dialog and the answer
 * callback live in the signal connection until the dialog is deleted.
 */
#include "sftp/sftpbrowserhost.h"

#include "model/l10n.h"
#include "widgets/messageboxfit.h"

#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>

SFTPBrowserHost::~SFTPBrowserHost() = default;

QString SFTPBrowserHost::downloadFolder()
{
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // The platform may report no download location, which comes back as an empty string; the home
    // folder then takes its place, so callers get a folder to write to.
    return downloads.isEmpty() ? QDir::homePath() : downloads;
}

namespace {

// Opens a dialog over its window, modal to the whole application (no other window takes
// input while it is up), without a loop of its own; the dialog deletes itself once
// closed, and done gets its result after any way of closing.
template <typename Dialog, typename Done>
void openDialog(Dialog *dialog, Done done)
{
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    // The dialog is also the context object, so the connection ends with it. WA_DeleteOnClose
    // defers the deletion to the event loop, which is why done can still read the dialog's text,
    // files or clicked button.
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [dialog, done](int result) { done(*dialog, result); });
    dialog->show();
}

} // namespace

void SFTPBrowserHost::askTrust(QWidget *window, const QString &host, qint64 port,
                               const HostKeyCheck &check, Answer<bool> answer)
{
    auto *box = new QMessageBox(QMessageBox::Warning,
                                L10n::tr("Servidor desconocido", "Unknown server"),
                                L10n::tr(QStringLiteral("El servidor %1 (puerto %2) no figura en "
                                                        "~/.ssh/known_hosts.")
                                             .arg(host)
                                             .arg(port),
                                         QStringLiteral("Server %1 (port %2) is not recorded in "
                                                        "~/.ssh/known_hosts.")
                                             .arg(host)
                                             .arg(port)),
                                QMessageBox::NoButton, window);
    // Both values go in with one arg call, which substitutes in a single pass: a percent sign
    // inside the first value is not taken for a placeholder of the second.
    box->setInformativeText(L10n::tr(QStringLiteral("Clave %1\n%2\n\n¿Confías en esta clave?"),
                                     QStringLiteral("Key %1\n%2\n\nDo you trust this key?"))
                                .arg(check.keyType, check.fingerprint));
    QPushButton *trust = box->addButton(L10n::tr("Confiar y conectar", "Trust and connect"),
                                        QMessageBox::AcceptRole);
    box->addButton(L10n::tr("Cancelar", "Cancel"), QMessageBox::RejectRole);
    MessageBoxFit::install(*box);
    // The int result is ignored because it is not meaningful for custom buttons. Comparing the
    // clicked button makes Cancel, Escape and closing the window count as no.
    openDialog(box, [trust, answer](QMessageBox &b, int) { answer(b.clickedButton() == trust); });
}

void SFTPBrowserHost::askText(QWidget *window, const QString &message, const QString &text,
                              const QString &okTitle, Answer<std::optional<QString>> answer)
{
    auto *dialog = new QInputDialog(window);
    dialog->setWindowTitle(message);
    dialog->setLabelText(message);
    dialog->setTextValue(text);
    // The questions' fields are 220 and 240 wide: room for a name and a user@host, and a
    // dialog wide enough for its title, which the window manager cuts otherwise.
    if (auto *field = dialog->findChild<QLineEdit *>())
        field->setMinimumWidth(240);
    dialog->setOkButtonText(okTitle);
    dialog->setCancelButtonText(L10n::tr("Cancelar", "Cancel"));
    openDialog(dialog, [answer](QInputDialog &d, int result) {
        // Nothing means cancelled, while an accepted empty text arrives as an empty string.
        // Callers rely on the difference: saving a connection under an empty name is valid and
        // uses a default.
        answer(result == QDialog::Accepted ? std::optional<QString>(d.textValue()) : std::nullopt);
    });
}

void SFTPBrowserHost::confirmDelete(QWidget *window, const QString &message,
                                    const QString &informative, Answer<bool> answer)
{
    // Untitled like every other alert (the application's name): the question is the message.
    auto *box = new QMessageBox(QMessageBox::Critical, QString(), message, QMessageBox::NoButton,
                                window);
    box->setInformativeText(informative);
    QPushButton *remove = box->addButton(L10n::tr("Eliminar", "Delete"),
                                         QMessageBox::DestructiveRole);
    box->addButton(L10n::tr("Cancelar", "Cancel"), QMessageBox::RejectRole);
    MessageBoxFit::install(*box);
    // The remove button has the destructive role, not the accepting one, so the answer depends on
    // which button was clicked and not on the dialog's result code.
    openDialog(box, [remove, answer](QMessageBox &b, int) { answer(b.clickedButton() == remove); });
}

void SFTPBrowserHost::chooseUploadFiles(QWidget *window, Answer<QStringList> answer)
{
    auto *dialog = new QFileDialog(window);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setLabelText(QFileDialog::Accept, L10n::tr("Subir", "Upload"));
    openDialog(dialog, [answer](QFileDialog &d, int result) {
        answer(result == QDialog::Accepted ? d.selectedFiles() : QStringList());
    });
}

void SFTPBrowserHost::chooseKeyFile(QWidget *window, Answer<QString> answer)
{
    auto *dialog = new QFileDialog(window);
    dialog->setFileMode(QFileDialog::ExistingFile);
    // setFilter replaces the dialog's filter as a whole, so the ordinary entries are listed again
    // next to Hidden, which lets the user reach keys in dot folders.
    dialog->setFilter(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    dialog->setDirectory(QDir::homePath() + QStringLiteral("/.ssh"));
    dialog->setLabelText(QFileDialog::Accept, L10n::tr("Usar clave", "Use key"));
    openDialog(dialog, [answer](QFileDialog &d, int result) {
        // value(0) gives an empty string for an empty list, where at(0) would require an entry; an
        // empty path therefore means that no key was chosen.
        answer(result == QDialog::Accepted ? d.selectedFiles().value(0) : QString());
    });
}

bool SFTPBrowserHost::launch(const QString &program, const QStringList &arguments)
{
    // Returns as soon as the program has started and does not wait for it to end. The arguments
    // are passed as a list, so spaces in them need no quoting.
    return QProcess::startDetached(program, arguments);
}
