/*
 * Turns a typed server address into a mounted share and hands its local folder to the callback
 * given at construction. The path runs from the dialog through parsing to the mount, whose outcome
 * ends in an alert, an opened folder or, when cancelled, silence. Callers that already have an
 * address can enter at start and skip the dialog. The address as typed is kept for messages, while
 * a converted copy goes to the mounter.
 */
#include "app/connecttoserver.h"

#include "model/fileoperations.h"
#include "model/l10n.h"
#include "platform/alert.h"
#include "platform/pathcodec.h"
#include "platform/servermounter.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// An error text of the file system may quote the address it was given; a password typed
// into the address must not reach the screen that way.
QString withoutPassword(QString text, const QUrl &address)
{
    const QString password = address.password();
    if (password.isEmpty())
        return text;
    // Whole addresses go first, while they still match: masking the bare password earlier would
    // break them up. Both the typed and the mounted form are tried, each in readable and fully
    // encoded spelling.
    const QString shown = ConnectToServer::shown(address);
    for (const QUrl &form : {address, ConnectToServer::mountURL(address)}) {
        text.replace(form.toString(), shown);
        text.replace(form.toString(QUrl::FullyEncoded), shown);
    }
    text.replace(password, QStringLiteral("••••"));
    text.replace(QString::fromUtf8(QUrl::toPercentEncoding(password)), QStringLiteral("••••"));
    return text;
}

} // namespace

ConnectToServer::ConnectToServer(ServerMounter &mounter, MountInteraction *interaction,
                                 OpenFolder open, QObject *parent)
    : QObject(parent), m_mounter(mounter), m_interaction(interaction), m_open(std::move(open))
{
}

std::optional<QUrl> ConnectToServer::parseAddress(const QString &typed)
{
    // Strict mode rejects malformed input instead of repairing it. A bare "nas/share" parses as a
    // relative URL, so the scheme check is what turns it away.
    const QUrl url(FileOperations::trimBlanks(typed), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}

QUrl ConnectToServer::mountURL(const QUrl &address)
{
    QUrl url = address;
    if (url.scheme() == QLatin1String("https"))
        url.setScheme(QStringLiteral("davs"));
    return url;
}

QString ConnectToServer::shown(const QUrl &address)
{
    return address.toString(QUrl::RemovePassword);
}

std::optional<QString> ConnectToServer::prompt(QWidget *parent)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(
        L10n::tr(QStringLiteral("Conectar al servidor"), QStringLiteral("Connect to Server")));
    // The layout belongs to the dialog, so widgets added to it become the dialog's children and
    // are destroyed with it on return.
    auto *layout = new QVBoxLayout(&dialog);
    auto *title = new QLabel(
        L10n::tr(QStringLiteral("Conectar al servidor"), QStringLiteral("Connect to Server")));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    layout->addWidget(new QLabel(
        L10n::tr(QStringLiteral("Dirección del servidor (smb://, https:// para WebDAV, nfs://)."),
                 QStringLiteral("Server address (smb://, https:// for WebDAV, nfs://)."))));
    auto *field = new QLineEdit(QStringLiteral("smb://"));
    field->setMinimumWidth(300);
    layout->addWidget(field);
    auto *buttons = new QDialogButtonBox;
    QPushButton *connectButton = buttons->addButton(L10n::tr(QStringLiteral("Conectar"),
                                                             QStringLiteral("Connect")),
                                                    QDialogButtonBox::AcceptRole);
    buttons->addButton(L10n::tr(QStringLiteral("Cancelar"), QStringLiteral("Cancel")),
                       QDialogButtonBox::RejectRole);
    connectButton->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    field->setFocus();
    field->end(false);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return field->text();
}

void ConnectToServer::run(QWidget *parent)
{
    // A cancelled dialog or an address that does not parse ends here, with no mount started and no
    // finished signal.
    const std::optional<QString> typed = prompt(parent);
    if (!typed)
        return;
    if (const std::optional<QUrl> address = parseAddress(*typed))
        start(*address);
}

void ConnectToServer::start(const QUrl &address)
{
    // The work captures the mounter and interaction pointers and its own copy of the address, not
    // this object; both pointers must stay valid until mount returns.
    m_mounts.run(
        [mounter = &m_mounter, interaction = m_interaction, address](const CancelToken &) {
            return mounter->mount(mountURL(address), interaction);
        },
        [this, address](const Result<ServerMounter::Mounted> &result) {
            // The mounted value is read only on success and the error only on failure, hence the
            // guards before each access.
            const bool ok = result.ok();
            handleResult(address, ok, ok && result->cancelled, ok ? result->localPath : QString(),
                         ok ? QString() : result.error());
        });
}

void ConnectToServer::handleResult(const QUrl &address, bool ok, bool cancelled,
                                   const QString &localPath, const QString &error)
{
    if (!ok) {
        AlertRequest alert;
        alert.style = AlertRequest::Style::warning;
        alert.message = L10n::tr(QStringLiteral("No se pudo conectar"),
                                 QStringLiteral("Could not connect"));
        // Both placeholders are filled in one call, so a "%2" inside the address is not mistaken
        // for one. Masking runs on the finished text because the error part may quote the
        // password.
        alert.informativeText = withoutPassword(L10n::tr(QStringLiteral("Error al montar %1: %2"),
                                                         QStringLiteral("Error mounting %1: %2"))
                                                    .arg(shown(address), error),
                                                address);
        Alerts::post(alert);
    } else if (!cancelled && localPath.isEmpty()) {
        // Without a folder there is nothing the pane can open; say why instead of
        // leaving the user waiting.
        AlertRequest alert;
        alert.style = AlertRequest::Style::informational;
        alert.message = L10n::tr(QStringLiteral("Conectado a %1").arg(shown(address)),
                                 QStringLiteral("Connected to %1").arg(shown(address)));
        alert.informativeText = L10n::tr(
            QStringLiteral("El recurso está montado, pero el sistema no le da una carpeta local "
                           "que abrir en el panel. Instala gvfs-fuse para verlo como carpeta."),
            QStringLiteral("The share is mounted, but the system gives it no local folder to "
                           "open in the pane. Install gvfs-fuse to see it as a folder."));
        Alerts::post(alert);
    } else if (!cancelled && m_open) {
        // Reached only with a non-empty path and a callback set; the path is converted to a URL
        // first.
        m_open(PathCodec::toUrl(localPath));
    }
    // Emitted for every outcome, cancellation included, after the alert is posted or the folder
    // callback returns.
    Q_EMIT finished();
}
