#pragma once

#include "platform/backgroundwork.h"
#include "platform/dispatch.h"
#include "sftp/remoteitem.h"
#include "sftp/sftpbrowserhost.h"
#include "sftp/sftpclient.h"
#include "sftp/sftpconnection.h"
#include "sftp/sshworker.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;
class RemoteListModel;
class QWidget;

// One SFTP browser window talking to one server at a time: the connect card while no
// connection is open, the remote browser while one is. Every network call runs on the
// connection's own worker (SSHWorker); results come back on the main thread, so the
// window never waits for the network. Main thread; owns its window.
class SFTPBrowserWindowController : public QObject
{
    Q_OBJECT
public:
    // host: where downloads go and how the user is asked; one per window.
    explicit SFTPBrowserWindowController(
        std::unique_ptr<SFTPBrowserHost> host = std::make_unique<SFTPBrowserHost>());
    ~SFTPBrowserWindowController() override;

    QWidget *window() const { return m_window; }
    // The first show centres the window over `over` when that is shown, else on the screen.
    void showWindow(const QWidget *over = nullptr);
    // The bound of one listing; tests lower it.
    qint64 maxListingEntries = SFTPClient::maxListingEntries;

    // Connect card.
    QLineEdit *hostField = nullptr;
    QLineEdit *portField = nullptr;
    QLineEdit *userField = nullptr;
    QLineEdit *passField = nullptr;
    QComboBox *authPopup = nullptr;
    QComboBox *connectionsPopup = nullptr;
    QPushButton *connectButton = nullptr;
    QLabel *cardStatusLabel = nullptr;
    // Browser view.
    QLabel *headerTitle = nullptr;
    QLabel *headerSubtitle = nullptr;
    QLabel *pathLabel = nullptr;
    QLabel *statusLabel = nullptr;
    QTableView *tableView = nullptr;
    QList<QPushButton *> actionButtons; // up, download, upload, new folder, delete
    QPushButton *disconnectButton = nullptr;
    QPushButton *terminalButton = nullptr;

    void connectClicked();
    void disconnectClicked();
    void authMethodChanged();
    void connectionSelected();
    void openSSHTerminal();
    void openSelection();
    void goUpRemote();
    // notice, when given, stays after the item count (an operation's errors).
    void refresh(const QString &notice = {});
    void downloadSelection();
    void uploadFiles();
    void makeRemoteFolder();
    void deleteSelection();

    bool isConnected() const { return m_client != nullptr; }
    bool isConnecting() const { return m_connecting; }
    const QByteArray &currentPath() const { return m_currentPath; }
    const QList<RemoteItem> &items() const;
    std::optional<QString> privateKeyPath() const { return m_privateKeyPath; }
    void setPrivateKeyPath(const std::optional<QString> &path);
    QString statusText() const;
    bool isBrowserShown() const;

    // What one connect attempt logs in with.
    struct Login;

Q_SIGNALS:
    // Emitted after every status text change; tests wait on it.
    void statusChanged(const QString &text);

private:
    void buildContent();
    QWidget *buildConnectCard();
    QWidget *buildBrowserView();
    void showBrowser(const QString &host, const QString &user, qint64 port);
    void showConnectCard();
    void disconnect();
    // Lets go of the connection (closed on its worker) without touching the window.
    void dropConnection();
    void setStatus(const QString &text);
    // Puts the connect card in the middle of its page, its fields where they stay.
    void placeCard();
    // What runs once the user answered the window's questions.
    void storeConnection(const QString &host, const QString &user, const QString &typed);
    void uploadChosenFiles(const QStringList &paths);
    void makeRemoteFolderNamed(const QString &typed);
    void deleteConfirmed(const QList<RemoteItem> &selected, const QByteArray &base);
    void fail(const QString &error);
    void windowWillClose();
    bool eventFilter(QObject *watched, QEvent *event) override;

    void rebuildConnectionsPopup();
    void saveCurrentConnection();
    void deleteSelectedConnection();
    void askToTrust(const Login &login, const HostKeyCheck &check);
    void trustAnswered(const Login &login, bool trusted);
    void finishConnect(const QString &host, const QString &user, qint64 port, Status status,
                       SFTPClient::ErrorKind kind);
    QList<RemoteItem> selectedRemote() const;

    // A listing as the worker hands it over: already in display order.
    struct Listed {
        QList<RemoteItem> items;
        qint64 entries = 0; // as the server sent them
        bool truncated = false;
    };

    // The work of a job on the open connection: it keeps the connection it was started on,
    // and disconnecting ends it even while it waits for the server.
    template <class Job>
    auto onConnection(Job job) const
    {
        return [client = m_client, cancel = m_cancel, job = std::move(job)](const CancelToken &) {
            const SFTPClient::Watch watch(*client, cancel.get());
            return job(*client, *cancel);
        };
    }
    // Hands work to the worker of the open connection; with none, the work is dropped.
    void postToWorker(std::function<void()> fn) const
    {
        if (m_worker)
            m_worker->post(std::move(fn));
    }

    std::unique_ptr<SFTPBrowserHost> m_host;
    QWidget *m_window = nullptr;
    QFrame *m_card = nullptr;
    QWidget *m_cardPage = nullptr; // the card, centred
    QString m_statusText;
    QWidget *m_browser = nullptr;
    QProgressBar *m_spinner = nullptr;

    std::shared_ptr<SSHWorker> m_pendingWorker; // the connect under way
    std::shared_ptr<SFTPClient> m_pendingClient;
    std::shared_ptr<SSHWorker> m_worker;
    std::shared_ptr<SFTPClient> m_client; // set while a connection is open
    std::shared_ptr<std::atomic_bool> m_cancel;
    bool m_connecting = false;
    // The connect under way, on its own worker; disconnecting makes it stale.
    BackgroundWork m_connect{this, [this](std::function<void()> fn) {
                                 m_pendingWorker->post(std::move(fn));
                             }};
    // On the connection's worker: the latest listing, and the operations the user asked
    // for, each of whose results counts; disconnecting makes listings stale.
    BackgroundWork m_listing{this, [this](std::function<void()> fn) { postToWorker(fn); }};
    BackgroundWork m_operations{this, [this](std::function<void()> fn) { postToWorker(fn); }};

    QByteArray m_currentPath = ".";
    QByteArray m_listedPath = ".";
    RemoteListModel *m_model = nullptr;
    std::optional<QString> m_privateKeyPath;
    std::optional<SFTPConnection> m_lastSelectedConnection;
};
