// Connecting, host-key trust, disconnecting, saved connections and the terminal login.
#include "sftp/sftpbrowserwindowcontroller.h"

#include "model/fileoperations.h"
#include "model/l10n.h"
#include "platform/result.h"
#include "platform/sftpkeychain.h"
#include "sftp/sftpmessages.h"

#include "sftp/remotelistmodel.h"
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

// Snapshot of one login attempt. It is copied into the background job and its callbacks, so
// editing the form meanwhile does not change what is used. keyPath decides the method: when set,
// secret is handed to the key file's loader, otherwise secret is sent as the password.
struct SFTPBrowserWindowController::Login {
    QString host, user, secret;
    qint64 port = 22;
    std::optional<QString> keyPath;
};

namespace {

// Takes one of three shapes. A default-built value means connected and logged in, a failed status
// carries its kind, and needsTrust carries the key check to show the user. In the third shape
// status is still the default success, so a receiver must look at needsTrust before status.
struct ConnectOutcome {
    Status status;
    SFTPClient::ErrorKind kind = SFTPClient::ErrorKind::none;
    bool needsTrust = false;
    HostKeyCheck check;
};

using Login = SFTPBrowserWindowController::Login;

// Closes the connection before reporting, so a failed attempt leaves nothing open. Callers pass
// client.lastErrorKind() as an argument, which is evaluated before the disconnect here and so
// still describes the step that failed.
ConnectOutcome failed(SFTPClient &client, const Status &status, SFTPClient::ErrorKind kind)
{
    client.disconnect();
    return {status, kind, false, {}};
}

// After the host key is accepted: log in and open the SFTP session.
ConnectOutcome authenticate(SFTPClient &client, const Login &login)
{
    Status s;
    // Runs either straight after connectAndCheck or later, once the user has accepted the key, so
    // the key file is read here again instead of being carried across the question.
    if (login.keyPath) {
        const Result<SSHKeyFile::Loaded> key = SSHKeyFile::load(*login.keyPath, login.secret);
        if (!key)
            return failed(client, Status::failure(key.error()), SFTPClient::ErrorKind::other);
        s = client.authenticateKey(key->key);
    } else {
        s = client.authenticatePassword(login.secret);
    }
    // The SFTP session is opened only after a successful login; a failure of either step ends up
    // in the same check below.
    if (s)
        s = client.openSFTP();
    if (!s)
        return failed(client, s, client.lastErrorKind());
    return {};
}

ConnectOutcome connectAndCheck(SFTPClient &client, const Login &login)
{
    // A key that cannot be read fails before anything goes to the network.
    if (login.keyPath) {
        // The loaded key is discarded: this is a trial read, so that a wrong path or secret is
        // reported before connecting and before the user is asked about a host key. authenticate
        // does the load that counts.
        const Result<SSHKeyFile::Loaded> key = SSHKeyFile::load(*login.keyPath, login.secret);
        if (!key)
            return failed(client, Status::failure(key.error()), SFTPClient::ErrorKind::other);
    }
    const Status connected = client.connect(login.host, login.port, login.user);
    if (!connected)
        return failed(client, connected, client.lastErrorKind());
    const HostKeyCheck check = client.checkHostKey();
    // Returns with the connection still open and nobody logged in. The same client has to stay
    // alive until the answer, because trustHostKey and authenticate continue on it.
    if (check.state == HostKeyCheck::State::unknown)
        return {{}, SFTPClient::ErrorKind::none, true, check};
    // Unknown keys have left already, so whatever is not known fails here and never reaches the
    // trust question. No password or key has been used at this point.
    if (check.state != HostKeyCheck::State::known)
        return failed(client, Status::failure(check.error), SFTPClient::ErrorKind::hostKey);
    return authenticate(client, login);
}

} // namespace

void SFTPBrowserWindowController::connectClicked()
{
    // m_connecting stays true while the trust question is open, so a second click cannot replace
    // the pending worker and client that the question refers to.
    if (m_client || m_connecting)
        return;
    Login login;
    login.host = FileOperations::trimBlanks(hostField->text());
    login.user = FileOperations::trimBlanks(userField->text());
    login.port = SFTPClient::parsePort(portField->text());
    login.secret = passField->text();
    if (login.host.isEmpty() || login.user.isEmpty()) {
        setStatus(L10n::tr("Rellena servidor y usuario.", "Fill in server and user."));
        return;
    }
    // Index 1 is the key mode, and it counts only with a key file chosen; otherwise the attempt
    // goes on with the password. storeConnection applies the same test.
    if (authPopup->currentIndex() == 1 && m_privateKeyPath)
        login.keyPath = m_privateKeyPath;
    setStatus(L10n::tr("Conectando…", "Connecting…"));
    connectButton->setEnabled(false);
    m_spinner->show();
    // Set before the worker's start is checked, since finishConnect undoes this state, the spinner
    // and the disabled button together for a worker that could not start.
    m_connecting = true;
    m_pendingWorker = std::make_shared<SSHWorker>();
    m_pendingClient = std::make_shared<SFTPClient>();
    if (const int error = m_pendingWorker->startError()) {
        finishConnect(login.host, login.user, login.port, Status::failure(errnoDescription(error)),
                      SFTPClient::ErrorKind::other);
        return;
    }
    // A window that moves on (disconnect, close) drops the attempt: its result is not
    // delivered, and dropConnection closes the connection on its worker.
    m_connect.start([client = m_pendingClient,
                     login](const CancelToken &) { return connectAndCheck(*client, login); },
                    [this, login](const ConnectOutcome &outcome) {
                        // finishConnect is not called on this path: the spinner, the disabled
                        // button and the pending pair stay as they are until the question is
                        // answered.
                        if (outcome.needsTrust)
                            askToTrust(login, outcome.check);
                        else
                            finishConnect(login.host, login.user, login.port, outcome.status,
                                          outcome.kind);
                    });
}

void SFTPBrowserWindowController::askToTrust(const Login &login, const HostKeyCheck &check)
{
    // The answer can come after the controller is gone, which turns the QPointer null. Holding the
    // client in the callback also keeps its address from being reused, so the pointer comparison
    // below cannot match a later attempt by accident.
    QPointer<SFTPBrowserWindowController> self(this);
    m_host->askTrust(m_window, login.host, login.port, check,
                     [self, client = m_pendingClient, login](bool trusted) {
                         // The attempt the question was about may be gone by the answer.
                         if (!self || self->m_pendingClient != client)
                             return;
                         self->trustAnswered(login, trusted);
                     });
}

void SFTPBrowserWindowController::trustAnswered(const Login &login, bool trusted)
{
    if (!trusted) {
        // Posted before finishConnect, which moves m_pendingWorker away. The lambda holds its own
        // reference to the client, so the client lives until the disconnect has run.
        m_pendingWorker->post([client = m_pendingClient] { client->disconnect(); });
        finishConnect(login.host, login.user, login.port,
                      Status::failure(SFTPMessages::hostKeyNotTrusted()),
                      SFTPClient::ErrorKind::hostKey);
        return;
    }
    m_connect.start(
        [client = m_pendingClient, login](const CancelToken &) {
            // The key is recorded first and the login follows only if that worked; a key that
            // could not be recorded ends the attempt with its connection closed.
            const Status trusted = client->trustHostKey();
            return trusted ? authenticate(*client, login)
                           : failed(*client, trusted, SFTPClient::ErrorKind::other);
        },
        [this, login](const ConnectOutcome &o) {
            finishConnect(login.host, login.user, login.port, o.status, o.kind);
        });
}

// Common end of an attempt that was not dropped, reached from a failed worker start, a finished
// login or a refused key. It restores the form first and then either shows the error or promotes
// the pending pair to the live connection.
void SFTPBrowserWindowController::finishConnect(const QString &host, const QString &user,
                                                qint64 port, Status status,
                                                SFTPClient::ErrorKind kind)
{
    m_connecting = false;
    m_spinner->hide();
    connectButton->setEnabled(true);
    // Moving empties both pending members whatever the result, so dropConnection finds no attempt
    // left to abort. After a failure these locals hold the controller's last references and
    // release them on return.
    std::shared_ptr<SSHWorker> worker = std::move(m_pendingWorker);
    std::shared_ptr<SFTPClient> client = std::move(m_pendingClient);
    if (!status) {
        QString message = status.error();
        if (kind == SFTPClient::ErrorKind::authRejected)
            message = m_privateKeyPath ? SFTPMessages::authRejectedKey()
                                       : SFTPMessages::authRejectedPassword();
        fail(message);
        return;
    }
    m_worker = worker;
    m_client = client;
    // A fresh flag for this connection. The previous one may have been set to true by
    // dropConnection and must not cancel the new connection's work.
    m_cancel = std::make_shared<std::atomic_bool>(false);
    // "." is the folder the session starts in, and goUpRemote stops there. Both paths are set
    // before refresh, so a first listing that fails falls back to the same folder.
    m_currentPath = ".";
    m_listedPath = ".";
    showBrowser(host, user, port);
    setStatus(L10n::tr("Conectado a ", "Connected to ") + host);
    refresh();
}

void SFTPBrowserWindowController::disconnectClicked()
{
    disconnect();
}

void SFTPBrowserWindowController::disconnect()
{
    // An upload's commit that is out goes on to its answer: the person is told.
    const std::optional<QByteArray> committing = m_client ? m_client->commitOut() : std::nullopt;
    // Must come after the commitOut query above, because it resets m_client. From here on the view
    // is cleared without a connection behind it.
    dropConnection();
    m_model->reload({});
    pathLabel->clear();
    for (QPushButton *b : std::as_const(actionButtons))
        b->setEnabled(false);
    showConnectCard();
    QString status = L10n::tr("Desconectado", "Disconnected");
    if (committing)
        status += QStringLiteral(" — ")
                  + SFTPMessages::replacementGoesOn(QString::fromUtf8(*committing));
    setStatus(status);
}

void SFTPBrowserWindowController::dropConnection()
{
    // Cancelling comes first, so that a login or listing finishing during the teardown does not
    // report into a window that has moved on.
    m_connect.cancel();
    m_listing.cancel();
    m_connecting = false;
    if (m_pendingWorker) {
        // abort is called directly and not posted: the worker may be busy inside that very login,
        // and a posted task would wait behind it. The disconnect is then queued to run after it.
        m_pendingClient->abort(); // a login that waits for the server ends now
        m_pendingWorker->post([client = m_pendingClient] { client->disconnect(); });
        m_pendingWorker.reset();
        m_pendingClient.reset();
    }
    if (m_cancel)
        m_cancel->store(true);
    if (m_worker && m_client)
        m_worker->post([client = m_client] { client->disconnect(); });
    // The posted disconnect above holds its own reference, so releasing the client here does not
    // destroy it too early. A null m_client is what the file operations take as "not connected".
    m_worker.reset();
    m_client.reset();
    m_cancel.reset();
}

// The order of rows is a contract with connectionSelected, which decodes a plain index: the title
// at 0, the n saved connections at 1 to n, a separator at n+1, then save at n+2 and delete at n+3.
void SFTPBrowserWindowController::rebuildConnectionsPopup()
{
    connectionsPopup->clear();
    connectionsPopup->addItem(L10n::tr("Conexiones guardadas…", "Saved connections…"));
    for (const SFTPConnection &c : SFTPConnectionStore::connections())
        connectionsPopup->addItem(QStringLiteral("  ") + c.name);
    connectionsPopup->insertSeparator(connectionsPopup->count());
    connectionsPopup->addItem(L10n::tr("Guardar conexión actual…", "Save current connection…"));
    connectionsPopup->addItem(
        L10n::tr("Eliminar conexión seleccionada", "Delete selected connection"));
    connectionsPopup->setCurrentIndex(0);
}

void SFTPBrowserWindowController::connectionSelected()
{
    const int p = connectionsPopup->currentIndex();
    const QList<SFTPConnection> saved = SFTPConnectionStore::connections();
    const int n = int(saved.size());
    // With two saved connections, rows 1 and 2 load entries 0 and 1, row 3 is the separator, row 4
    // saves and row 5 deletes. Row 0 and the separator match no branch.
    if (p >= 1 && p <= n) {
        const SFTPConnection &c = saved.at(p - 1);
        // Remembered because the popup jumps back to its title below, so by the time "delete" is
        // chosen the index no longer tells which connection was meant.
        m_lastSelectedConnection = c;
        hostField->setText(c.host);
        portField->setText(QString::number(c.port));
        userField->setText(c.user);
        QString message = L10n::tr(QStringLiteral("Conexión «%1» cargada"),
                                   QStringLiteral("Connection “%1” loaded"))
                              .arg(c.name);
        if (c.usesKey && c.keyPath) {
            setPrivateKeyPath(*c.keyPath);
            // storeConnection keeps no secret for a key connection, so there is nothing to load,
            // and a password left from another connection must not stay in the field.
            passField->clear();
        } else {
            m_privateKeyPath.reset();
            authPopup->setCurrentIndex(0);
            const Result<std::optional<QString>> secret = SFTPKeychain::load(c.keychainAccount());
            // No stored secret and a failed lookup both leave the field empty, which removes the
            // previous connection's password; the failed lookup also replaces the status message.
            passField->setText(secret ? secret->value_or(QString()) : QString());
            if (!secret)
                message = QStringLiteral("Error: ") + secret.error();
        }
        setStatus(message);
    } else if (p == n + 2) {
        saveCurrentConnection();
    } else if (p == n + 3) {
        deleteSelectedConnection();
    }
    connectionsPopup->setCurrentIndex(0);
}

void SFTPBrowserWindowController::saveCurrentConnection()
{
    const QString host = FileOperations::trimBlanks(hostField->text());
    const QString user = FileOperations::trimBlanks(userField->text());
    if (host.isEmpty() || user.isEmpty()) {
        setStatus(L10n::tr("Rellena servidor y usuario antes de guardar.",
                           "Fill in server and user before saving."));
        return;
    }
    QPointer<SFTPBrowserWindowController> self(this);
    m_host->askText(m_window, L10n::tr("Guardar conexión", "Save connection"),
                    user + QLatin1Char('@') + host, L10n::tr("Guardar", "Save"),
                    [self, host, user](const std::optional<QString> &typed) {
                        if (self && typed)
                            self->storeConnection(host, user, *typed);
                    });
}

void SFTPBrowserWindowController::storeConnection(const QString &host, const QString &user,
                                                  const QString &typed)
{
    const bool keyMode = authPopup->currentIndex() == 1 && m_privateKeyPath;
    SFTPConnection c;
    c.name = typed.isEmpty() ? user + QLatin1Char('@') + host : typed;
    c.host = host;
    c.port = SFTPClient::parsePort(portField->text());
    c.user = user;
    c.usesKey = keyMode;
    if (keyMode)
        c.keyPath = m_privateKeyPath;
    QList<SFTPConnection> saved = SFTPConnectionStore::connections();
    saved.append(c);
    // The connection is stored before its password. If the secret store then refuses, the entry
    // stays in the list and the error is shown in place of the confirmation.
    SFTPConnectionStore::setConnections(saved);
    Status stored;
    if (!keyMode)
        stored = SFTPKeychain::save(passField->text(), c.keychainAccount());
    rebuildConnectionsPopup();
    if (!stored) {
        fail(stored.error());
        return;
    }
    setStatus(L10n::tr("Conexión guardada (contraseña en el almacén de secretos) ✓",
                       "Connection saved (password in the secret store) ✓"));
}

void SFTPBrowserWindowController::deleteSelectedConnection()
{
    if (!m_lastSelectedConnection) {
        setStatus(L10n::tr("Primero carga la conexión que quieras eliminar.",
                           "First load the connection you want to delete."));
        return;
    }
    // A copy, since the member is reset below while the name is still needed for the final
    // message.
    const SFTPConnection gone = *m_lastSelectedConnection;
    QList<SFTPConnection> saved = SFTPConnectionStore::connections();
    saved.removeIf([&](const SFTPConnection &c) { return c.id == gone.id; });
    SFTPConnectionStore::setConnections(saved);
    // The password stays while another saved connection logs in with the same account.
    const bool shared = std::any_of(saved.begin(), saved.end(), [&](const SFTPConnection &c) {
        // saved no longer contains the deleted entry at this point, so a match here is a different
        // connection.
        return c.keychainAccount() == gone.keychainAccount();
    });
    if (!shared)
        SFTPKeychain::remove(gone.keychainAccount());
    m_lastSelectedConnection.reset();
    rebuildConnectionsPopup();
    setStatus(L10n::tr(QStringLiteral("Conexión «%1» eliminada"),
                       QStringLiteral("Connection “%1” deleted"))
                  .arg(gone.name));
}

void SFTPBrowserWindowController::openSSHTerminal()
{
    const QString host = FileOperations::trimBlanks(hostField->text());
    const QString user = FileOperations::trimBlanks(userField->text());
    const qint64 port = SFTPClient::parsePort(portField->text());
    if (host.isEmpty() || user.isEmpty()) {
        setStatus(L10n::tr("Rellena servidor y usuario para abrir la terminal.",
                           "Fill in server and user to open the terminal."));
        return;
    }
    if (!SFTPClient::isValidHost(host)) {
        fail(SFTPMessages::invalidHost(host));
        return;
    }
    // An argument list, no shell: neither user nor host can add a command or an option.
    QStringList arguments{QStringLiteral("-e"), QStringLiteral("ssh"), QStringLiteral("-p"),
                          QString::number(port)};
    if (m_privateKeyPath)
        arguments << QStringLiteral("-i") << *m_privateKeyPath;
    // "--" ends the options of ssh. With a key and port 2222 the list reads: -e ssh -p 2222 -i
    // <key path> -- user@host.
    arguments << QStringLiteral("--") << user + QLatin1Char('@') + host;
    if (!m_host->launch(QStringLiteral("x-terminal-emulator"), arguments))
        fail(L10n::tr("No se pudo abrir x-terminal-emulator.",
                      "Could not start x-terminal-emulator."));
}
