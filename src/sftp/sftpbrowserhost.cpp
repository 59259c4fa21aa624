#include "sftp/sftpbrowserhost.h"

#include "model/l10n.h"

#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>

SFTPBrowserHost::~SFTPBrowserHost() = default;

QString SFTPBrowserHost::downloadFolder()
{
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return downloads.isEmpty() ? QDir::homePath() : downloads;
}

bool SFTPBrowserHost::askTrust(QWidget *window, const QString &host, qint64 port,
                               const HostKeyCheck &check)
{
    QMessageBox box(QMessageBox::Warning, L10n::tr("Servidor desconocido", "Unknown server"),
                    L10n::tr(QStringLiteral("El servidor %1 (puerto %2) no figura en "
                                            "~/.ssh/known_hosts.")
                                 .arg(host)
                                 .arg(port),
                             QStringLiteral("Server %1 (port %2) is not recorded in "
                                            "~/.ssh/known_hosts.")
                                 .arg(host)
                                 .arg(port)),
                    QMessageBox::NoButton, window);
    box.setInformativeText(L10n::tr(QStringLiteral("Clave %1\n%2\n\n¿Confías en esta clave?"),
                                    QStringLiteral("Key %1\n%2\n\nDo you trust this key?"))
                               .arg(check.keyType, check.fingerprint));
    QPushButton *trust = box.addButton(L10n::tr("Confiar y conectar", "Trust and connect"),
                                       QMessageBox::AcceptRole);
    box.addButton(L10n::tr("Cancelar", "Cancel"), QMessageBox::RejectRole);
    box.exec();
    return box.clickedButton() == trust;
}

std::optional<QString> SFTPBrowserHost::askText(QWidget *window, const QString &message,
                                                const QString &text, const QString &okTitle)
{
    QInputDialog dialog(window);
    dialog.setWindowTitle(message);
    dialog.setLabelText(message);
    dialog.setTextValue(text);
    dialog.setOkButtonText(okTitle);
    dialog.setCancelButtonText(L10n::tr("Cancelar", "Cancel"));
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

bool SFTPBrowserHost::confirmDelete(QWidget *window, const QString &message,
                                    const QString &informative)
{
    QMessageBox box(QMessageBox::Critical, message, message, QMessageBox::NoButton, window);
    box.setInformativeText(informative);
    QPushButton *remove = box.addButton(L10n::tr("Eliminar", "Delete"),
                                        QMessageBox::DestructiveRole);
    box.addButton(L10n::tr("Cancelar", "Cancel"), QMessageBox::RejectRole);
    box.exec();
    return box.clickedButton() == remove;
}

QStringList SFTPBrowserHost::chooseUploadFiles(QWidget *window)
{
    QFileDialog dialog(window);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setLabelText(QFileDialog::Accept, L10n::tr("Subir", "Upload"));
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
}

QString SFTPBrowserHost::chooseKeyFile(QWidget *window)
{
    QFileDialog dialog(window);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setFilter(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    dialog.setDirectory(QDir::homePath() + QStringLiteral("/.ssh"));
    dialog.setLabelText(QFileDialog::Accept, L10n::tr("Usar clave", "Use key"));
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

bool SFTPBrowserHost::launch(const QString &program, const QStringList &arguments)
{
    return QProcess::startDetached(program, arguments);
}
