// The window, its two faces and switching between them.
#include "sftp/sftpbrowserwindowcontroller.h"

#include "model/l10n.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

QString tr2(const char *spanish, const char *english)
{
    return L10n::tr(QString::fromUtf8(spanish), QString::fromUtf8(english));
}

QLabel *caption(const char *spanish, const char *english)
{
    auto *label = new QLabel(tr2(spanish, english).toUpper());
    QFont f = label->font();
    f.setPointSize(10);
    f.setWeight(QFont::DemiBold);
    label->setFont(f);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

std::function<QString()> SFTPBrowserWindowController::downloadFolderProvider = [] {
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return downloads.isEmpty() ? QDir::homePath() : downloads;
};

std::function<bool(const QString &, qint64, const HostKeyCheck &)>
    SFTPBrowserWindowController::askTrust =
        [](const QString &host, qint64 port, const HostKeyCheck &check) {
            QMessageBox box(QMessageBox::Warning,
                            tr2("Servidor desconocido", "Unknown server"),
                            L10n::tr(QStringLiteral("El servidor %1 (puerto %2) no figura en "
                                                    "~/.ssh/known_hosts.")
                                         .arg(host)
                                         .arg(port),
                                     QStringLiteral("Server %1 (port %2) is not recorded in "
                                                    "~/.ssh/known_hosts.")
                                         .arg(host)
                                         .arg(port)));
            box.setInformativeText(L10n::tr(QStringLiteral("Clave %1\n%2\n\n¿Confías en esta clave?"),
                                            QStringLiteral("Key %1\n%2\n\nDo you trust this key?"))
                                       .arg(check.keyType, check.fingerprint));
            QPushButton *trust =
                box.addButton(tr2("Confiar y conectar", "Trust and connect"), QMessageBox::AcceptRole);
            box.addButton(tr2("Cancelar", "Cancel"), QMessageBox::RejectRole);
            box.exec();
            return box.clickedButton() == trust;
        };

std::function<std::optional<QString>(const QString &, const QString &, const QString &)>
    SFTPBrowserWindowController::askText =
        [](const QString &message, const QString &text, const QString &okTitle) -> std::optional<QString> {
    QInputDialog dialog;
    dialog.setWindowTitle(message);
    dialog.setLabelText(message);
    dialog.setTextValue(text);
    dialog.setOkButtonText(okTitle);
    dialog.setCancelButtonText(tr2("Cancelar", "Cancel"));
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
};

std::function<bool(const QString &, const QString &)> SFTPBrowserWindowController::confirmDelete =
    [](const QString &message, const QString &informative) {
        QMessageBox box(QMessageBox::Critical, message, message);
        box.setInformativeText(informative);
        QPushButton *remove = box.addButton(tr2("Eliminar", "Delete"), QMessageBox::DestructiveRole);
        box.addButton(tr2("Cancelar", "Cancel"), QMessageBox::RejectRole);
        box.exec();
        return box.clickedButton() == remove;
    };

std::function<QStringList()> SFTPBrowserWindowController::chooseUploadFiles = [] {
    QFileDialog dialog;
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setLabelText(QFileDialog::Accept, tr2("Subir", "Upload"));
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
};

std::function<QString()> SFTPBrowserWindowController::chooseKeyFile = [] {
    QFileDialog dialog;
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setFilter(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    dialog.setDirectory(QDir::homePath() + QStringLiteral("/.ssh"));
    dialog.setLabelText(QFileDialog::Accept, tr2("Usar clave", "Use key"));
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
};

qint64 SFTPBrowserWindowController::maxListingEntries = SFTPClient::maxListingEntries;

std::function<bool(const QString &, const QStringList &)> SFTPBrowserWindowController::launch =
    [](const QString &program, const QStringList &arguments) {
        return QProcess::startDetached(program, arguments);
    };

SFTPBrowserWindowController::SFTPBrowserWindowController()
{
    m_window = new QWidget(nullptr, Qt::Window);
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    m_window->resize(700, 520);
    m_window->setWindowTitle(tr2("Conexión SFTP", "SFTP Connection"));
    m_window->installEventFilter(this);
    buildContent();
}

SFTPBrowserWindowController::~SFTPBrowserWindowController()
{
    dropConnection();
    delete m_window;
}

void SFTPBrowserWindowController::showWindow()
{
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

bool SFTPBrowserWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Close)
        windowWillClose();
    return false;
}

void SFTPBrowserWindowController::windowWillClose()
{
    disconnect();
}

void SFTPBrowserWindowController::buildContent()
{
    m_browser = buildBrowserView();
    QWidget *card = buildConnectCard();
    auto *layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);
    auto *cardRow = new QHBoxLayout;
    cardRow->addStretch();
    cardRow->addWidget(card);
    cardRow->addStretch();
    auto *cardBox = new QVBoxLayout;
    cardBox->addStretch();
    cardBox->addLayout(cardRow);
    cardBox->addStretch();
    layout->addLayout(cardBox);
    m_browser->hide();
}

QWidget *SFTPBrowserWindowController::buildConnectCard()
{
    m_card = new QFrame;
    m_card->setFrameShape(QFrame::StyledPanel);
    m_card->setFixedWidth(430);
    auto *v = new QVBoxLayout(m_card);
    v->setContentsMargins(28, 26, 28, 18);
    auto *title = new QLabel(tr2("Conexión SFTP", "SFTP Connection"));
    QFont tf = title->font();
    tf.setPointSize(20);
    tf.setBold(true);
    title->setFont(tf);
    title->setAlignment(Qt::AlignHCenter);
    v->addWidget(title);
    auto *subtitle = new QLabel(tr2("Accede a tu servidor por un canal cifrado (SSH)",
                                    "Access your server over an encrypted channel (SSH)"));
    subtitle->setAlignment(Qt::AlignHCenter);
    subtitle->setForegroundRole(QPalette::PlaceholderText);
    v->addWidget(subtitle);
    v->addSpacing(18);
    connectionsPopup = new QComboBox;
    v->addWidget(connectionsPopup);
    v->addSpacing(16);

    auto *captions = new QHBoxLayout;
    captions->addWidget(caption("Servidor", "Server"));
    captions->addStretch();
    QLabel *portCaption = caption("Puerto", "Port");
    portCaption->setFixedWidth(64);
    captions->addWidget(portCaption);
    v->addLayout(captions);
    auto *hostRow = new QHBoxLayout;
    hostField = new QLineEdit;
    hostField->setPlaceholderText(QStringLiteral("sftp.example.org"));
    portField = new QLineEdit(QStringLiteral("22"));
    portField->setFixedWidth(64);
    hostRow->addWidget(hostField);
    hostRow->addSpacing(10);
    hostRow->addWidget(portField);
    v->addLayout(hostRow);
    v->addSpacing(12);
    v->addWidget(caption("Usuario", "User"));
    userField = new QLineEdit;
    userField->setPlaceholderText(tr2("usuario", "user"));
    v->addWidget(userField);
    v->addSpacing(12);
    v->addWidget(caption("Autenticación", "Authentication"));
    auto *authRow = new QHBoxLayout;
    authPopup = new QComboBox;
    authPopup->setFixedWidth(150);
    authPopup->addItem(tr2("Contraseña", "Password"));
    authPopup->addItem(tr2("Clave SSH…", "SSH key…"));
    passField = new QLineEdit;
    passField->setEchoMode(QLineEdit::Password);
    passField->setPlaceholderText(tr2("contraseña", "password"));
    authRow->addWidget(authPopup);
    authRow->addSpacing(10);
    authRow->addWidget(passField);
    v->addLayout(authRow);
    v->addSpacing(22);
    connectButton = new QPushButton(tr2("Conectar", "Connect"));
    connectButton->setDefault(true);
    connectButton->setAutoDefault(true);
    v->addWidget(connectButton);
    v->addSpacing(10);
    auto *statusRow = new QHBoxLayout;
    m_spinner = new QProgressBar;
    m_spinner->setRange(0, 0);
    m_spinner->setFixedSize(16, 16);
    m_spinner->setTextVisible(false);
    m_spinner->hide();
    cardStatusLabel = new QLabel;
    cardStatusLabel->setWordWrap(true);
    cardStatusLabel->setAlignment(Qt::AlignHCenter);
    cardStatusLabel->setMaximumWidth(334);
    statusRow->addStretch();
    statusRow->addWidget(m_spinner);
    statusRow->addWidget(cardStatusLabel);
    statusRow->addStretch();
    v->addLayout(statusRow);
    v->addSpacing(12);
    auto *footer = new QLabel(tr2("Contraseñas y claves cifradas en el almacén de secretos",
                                  "Passwords and keys encrypted in the secret store"));
    footer->setAlignment(Qt::AlignHCenter);
    footer->setForegroundRole(QPalette::PlaceholderText);
    v->addWidget(footer);

    rebuildConnectionsPopup();
    connect(connectButton, &QPushButton::clicked, this, &SFTPBrowserWindowController::connectClicked);
    for (QLineEdit *field : {hostField, portField, userField, passField})
        connect(field, &QLineEdit::returnPressed, this, &SFTPBrowserWindowController::connectClicked);
    connect(authPopup, &QComboBox::activated, this, &SFTPBrowserWindowController::authMethodChanged);
    connect(connectionsPopup, &QComboBox::activated, this,
            &SFTPBrowserWindowController::connectionSelected);
    return m_card;
}

QWidget *SFTPBrowserWindowController::buildBrowserView()
{
    auto *view = new QWidget;
    auto *v = new QVBoxLayout(view);
    v->setContentsMargins(12, 10, 12, 10);
    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    headerTitle = new QLabel;
    QFont hf = headerTitle->font();
    hf.setPointSize(14);
    hf.setWeight(QFont::DemiBold);
    headerTitle->setFont(hf);
    headerSubtitle = new QLabel;
    headerSubtitle->setForegroundRole(QPalette::PlaceholderText);
    titles->addWidget(headerTitle);
    titles->addWidget(headerSubtitle);
    header->addLayout(titles, 1);
    disconnectButton = new QPushButton(tr2("Desconectar", "Disconnect"));
    header->addWidget(disconnectButton);
    v->addLayout(header);

    auto actionButton = [this](const QString &title, void (SFTPBrowserWindowController::*slot)()) {
        auto *button = new QPushButton(title);
        button->setEnabled(false);
        connect(button, &QPushButton::clicked, this, slot);
        actionButtons.append(button);
        return button;
    };
    auto *pathRow = new QHBoxLayout;
    QPushButton *up = actionButton(QStringLiteral("⬆︎"), &SFTPBrowserWindowController::goUpRemote);
    up->setFixedWidth(34);
    pathRow->addWidget(up);
    pathLabel = new QLabel;
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    pathLabel->setFont(mono);
    pathRow->addWidget(pathLabel, 1);
    v->addLayout(pathRow);

    tableView = new QTableWidget(0, 2);
    tableView->setHorizontalHeaderLabels({tr2("Nombre", "Name"), tr2("Tamaño", "Size")});
    tableView->setColumnWidth(0, 380);
    tableView->setColumnWidth(1, 110);
    tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableView->setAlternatingRowColors(true);
    tableView->verticalHeader()->hide();
    tableView->horizontalHeader()->setStretchLastSection(true);
    connect(tableView, &QTableWidget::cellDoubleClicked, this,
            [this](int, int) { openSelection(); });
    v->addWidget(tableView, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(actionButton(tr2("Descargar al panel", "Download to pane"),
                                    &SFTPBrowserWindowController::downloadSelection));
    buttons->addWidget(actionButton(tr2("Subir…", "Upload…"), &SFTPBrowserWindowController::uploadFiles));
    buttons->addWidget(actionButton(tr2("Nueva carpeta", "New folder"),
                                    &SFTPBrowserWindowController::makeRemoteFolder));
    buttons->addWidget(actionButton(tr2("Eliminar", "Delete"), &SFTPBrowserWindowController::deleteSelection));
    buttons->addStretch();
    terminalButton = new QPushButton(tr2("Terminal SSH", "SSH Terminal"));
    buttons->addWidget(terminalButton);
    v->addLayout(buttons);
    statusLabel = new QLabel;
    statusLabel->setForegroundRole(QPalette::PlaceholderText);
    v->addWidget(statusLabel);

    connect(disconnectButton, &QPushButton::clicked, this, &SFTPBrowserWindowController::disconnectClicked);
    connect(terminalButton, &QPushButton::clicked, this, &SFTPBrowserWindowController::openSSHTerminal);
    return view;
}

void SFTPBrowserWindowController::showBrowser(const QString &host, const QString &user, qint64 port)
{
    headerTitle->setText(user + QLatin1Char('@') + host);
    headerSubtitle->setText(L10n::tr(QStringLiteral("puerto %1 · conexión cifrada (SFTP)"),
                                     QStringLiteral("port %1 · encrypted connection (SFTP)"))
                                .arg(port));
    m_card->hide();
    m_browser->show();
    m_window->setWindowTitle(QStringLiteral("SFTP — ") + user + QLatin1Char('@') + host);
    for (QPushButton *b : std::as_const(actionButtons))
        b->setEnabled(true);
}

void SFTPBrowserWindowController::showConnectCard()
{
    m_browser->hide();
    m_card->show();
    m_window->setWindowTitle(tr2("Conexión SFTP", "SFTP Connection"));
    connectButton->setEnabled(true);
    m_spinner->hide();
    hostField->setFocus();
}

bool SFTPBrowserWindowController::isBrowserShown() const
{
    return !m_browser->isHidden();
}

void SFTPBrowserWindowController::setStatus(const QString &text)
{
    statusLabel->setText(text);
    cardStatusLabel->setText(text);
    Q_EMIT statusChanged(text);
}

QString SFTPBrowserWindowController::statusText() const
{
    return statusLabel->text();
}

void SFTPBrowserWindowController::fail(const QString &error)
{
    setStatus(QStringLiteral("Error: ") + error);
}

void SFTPBrowserWindowController::authMethodChanged()
{
    if (authPopup->currentIndex() == 1) {
        const QString chosen = chooseKeyFile();
        if (!chosen.isEmpty())
            setPrivateKeyPath(chosen);
        if (!m_privateKeyPath)
            authPopup->setCurrentIndex(0);
        return;
    }
    setPrivateKeyPath(std::nullopt);
}

void SFTPBrowserWindowController::setPrivateKeyPath(const std::optional<QString> &path)
{
    m_privateKeyPath = path;
    if (path) {
        authPopup->setCurrentIndex(1);
        authPopup->setItemText(1, QStringLiteral("🔑 ") + path->section(QLatin1Char('/'), -1));
        passField->setPlaceholderText(tr2("passphrase (opcional)", "passphrase (optional)"));
    } else {
        authPopup->setItemText(1, tr2("Clave SSH…", "SSH key…"));
        passField->setPlaceholderText(tr2("contraseña", "password"));
    }
}
