// The window, its two faces and switching between them.
#include "sftp/sftpbrowserwindowcontroller.h"

#include "model/l10n.h"
#include "sftp/remotelistmodel.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The card's widths at the sizes the layout was drawn for; the card is made wider, in
// the same proportions, when the texts of the language in use need it at the font in use.
constexpr int designedCardWidth = 430;
constexpr int designedStatusWidth = 334;
constexpr int cardInset = 28;
// Lines of the card's status that are always reserved, so that a message of up to this
// many lines appears without moving anything above it.
constexpr int reservedStatusLines = 3;

// A long run without blanks (a key fingerprint, a path) may break anywhere when the line
// is full, instead of being cut at the label's edge.
QString breakable(const QString &text)
{
    constexpr int longestUnbroken = 24;
    QString out;
    out.reserve(text.size() + text.size() / longestUnbroken);
    int run = 0;
    for (const QChar c : text) {
        out += c;
        run = c.isSpace() ? 0 : run + 1;
        if (run >= longestUnbroken) {
            out += QChar(0x200B); // zero-width space
            run = 0;
        }
    }
    return out;
}

QLabel *caption(const char *spanish, const char *english)
{
    auto *label = new QLabel(L10n::tr(spanish, english).toUpper());
    QFont f = label->font();
    f.setPointSize(10);
    f.setWeight(QFont::DemiBold);
    label->setFont(f);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

SFTPBrowserWindowController::SFTPBrowserWindowController(std::unique_ptr<SFTPBrowserHost> host)
    : m_host(std::move(host))
{
    m_window = new QWidget(nullptr, Qt::Window);
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    m_window->resize(700, 520);
    m_window->setWindowTitle(L10n::tr("Conexión SFTP", "SFTP Connection"));
    m_window->installEventFilter(this);
    buildContent();
}

SFTPBrowserWindowController::~SFTPBrowserWindowController()
{
    dropConnection();
    delete m_window;
}

void SFTPBrowserWindowController::showWindow(const QWidget *over)
{
    // Placed once, before the first show; later the window stays where the user put it.
    // Without a position of its own the window manager puts it in a corner.
    if (!m_window->testAttribute(Qt::WA_Moved)) {
        const bool anchored = over && over->isVisible();
        QScreen *screen = anchored ? over->screen() : QGuiApplication::primaryScreen();
        // The frame's size is known only once the window manager has framed the window:
        // the owner's frame stands in for it.
        const QSize decoration = anchored ? over->frameGeometry().size() - over->geometry().size()
                                          : QSize();
        QRect frame(QPoint(), m_window->size() + decoration);
        frame.moveCenter(anchored ? over->frameGeometry().center()
                                  : (screen ? screen->availableGeometry().center() : QPoint()));
        if (screen) {
            const QRect room = screen->availableGeometry();
            frame.moveLeft(std::clamp(frame.left(), room.left(),
                                      std::max(room.left(), room.right() - frame.width())));
            frame.moveTop(std::clamp(frame.top(), room.top(),
                                     std::max(room.top(), room.bottom() - frame.height())));
        }
        m_window->move(frame.topLeft());
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

bool SFTPBrowserWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Close)
        windowWillClose();
    else if (watched == m_cardPage && event->type() == QEvent::Resize)
        placeCard();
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
    // The card's centring space lives on a page of its own, hidden with the card, so the
    // browser view gets the whole height of the window.
    // The card is placed by hand (placeCard) rather than by a centring layout, so that a
    // message that appears under the button does not move the fields above it.
    m_cardPage = new QWidget;
    card->setParent(m_cardPage);
    m_cardPage->installEventFilter(this);
    layout->addWidget(m_cardPage);
    m_browser->hide();
    placeCard();
}

QWidget *SFTPBrowserWindowController::buildConnectCard()
{
    m_card = new QFrame;
    m_card->setFrameShape(QFrame::StyledPanel);
    auto *v = new QVBoxLayout(m_card);
    v->setContentsMargins(cardInset, 26, cardInset, 18);
    auto *title = new QLabel(L10n::tr("Conexión SFTP", "SFTP Connection"));
    QFont tf = title->font();
    tf.setPointSize(20);
    tf.setBold(true);
    title->setFont(tf);
    title->setAlignment(Qt::AlignHCenter);
    v->addWidget(title);
    auto *subtitle = new QLabel(L10n::tr("Accede a tu servidor por un canal cifrado (SSH)",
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
    userField->setPlaceholderText(L10n::tr("usuario", "user"));
    v->addWidget(userField);
    v->addSpacing(12);
    v->addWidget(caption("Autenticación", "Authentication"));
    auto *authRow = new QHBoxLayout;
    authPopup = new QComboBox;
    authPopup->setFixedWidth(150);
    authPopup->addItem(L10n::tr("Contraseña", "Password"));
    authPopup->addItem(L10n::tr("Clave SSH…", "SSH key…"));
    passField = new QLineEdit;
    passField->setEchoMode(QLineEdit::Password);
    passField->setPlaceholderText(L10n::tr("contraseña", "password"));
    authRow->addWidget(authPopup);
    authRow->addSpacing(10);
    authRow->addWidget(passField);
    v->addLayout(authRow);
    v->addSpacing(22);
    connectButton = new QPushButton(L10n::tr("Conectar", "Connect"));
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
    // The spinner keeps its place when hidden, and the same room on the other side keeps
    // the message centred on the card.
    QSizePolicy keep = m_spinner->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_spinner->setSizePolicy(keep);
    cardStatusLabel = new QLabel;
    cardStatusLabel->setWordWrap(true);
    cardStatusLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    statusRow->addStretch();
    statusRow->addWidget(m_spinner, 0, Qt::AlignTop);
    statusRow->addSpacing(6);
    statusRow->addWidget(cardStatusLabel);
    statusRow->addSpacing(6 + m_spinner->width());
    statusRow->addStretch();
    v->addLayout(statusRow);
    v->addSpacing(12);
    auto *footer = new QLabel(L10n::tr("Contraseñas y claves cifradas en el almacén de secretos",
                                       "Passwords and keys encrypted in the secret store"));
    footer->setAlignment(Qt::AlignHCenter);
    footer->setForegroundRole(QPalette::PlaceholderText);
    v->addWidget(footer);

    // Sized from the texts of the language in use, at the font in use.
    int needed = 0;
    for (QWidget *w : {static_cast<QWidget *>(title), static_cast<QWidget *>(subtitle),
                       static_cast<QWidget *>(footer)})
        needed = std::max(needed, w->sizeHint().width() + 2 * cardInset + 8);
    const int cardWidth = std::max(designedCardWidth, needed);
    m_card->setFixedWidth(cardWidth);
    const int besideSpinner = 2 * (6 + m_spinner->width());
    cardStatusLabel->setFixedWidth(std::min(cardWidth * designedStatusWidth / designedCardWidth,
                                            cardWidth - 2 * cardInset - besideSpinner));
    cardStatusLabel->setMinimumHeight(reservedStatusLines
                                      * cardStatusLabel->fontMetrics().lineSpacing());

    rebuildConnectionsPopup();
    connect(connectButton, &QPushButton::clicked, this,
            &SFTPBrowserWindowController::connectClicked);
    for (QLineEdit *field : {hostField, portField, userField, passField})
        connect(field, &QLineEdit::returnPressed, this,
                &SFTPBrowserWindowController::connectClicked);
    connect(authPopup, &QComboBox::activated, this,
            &SFTPBrowserWindowController::authMethodChanged);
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
    disconnectButton = new QPushButton(L10n::tr("Desconectar", "Disconnect"));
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
    QPushButton *up = actionButton(QStringLiteral("⬆︎"),
                                   &SFTPBrowserWindowController::goUpRemote);
    up->setFixedWidth(34);
    pathRow->addWidget(up);
    pathLabel = new QLabel;
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    pathLabel->setFont(mono);
    pathRow->addWidget(pathLabel, 1);
    v->addLayout(pathRow);

    tableView = new QTableView;
    m_model = new RemoteListModel(tableView);
    tableView->setModel(m_model);
    m_model->setSizeBrush(tableView->palette().placeholderText());
    tableView->setColumnWidth(0, 380);
    tableView->setColumnWidth(1, 110);
    tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableView->setAlternatingRowColors(true);
    tableView->verticalHeader()->hide();
    // Rows of one height: the view never measures a row to place the others.
    tableView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    tableView->horizontalHeader()->setStretchLastSection(true);
    connect(tableView, &QTableView::doubleClicked, this, [this] { openSelection(); });
    v->addWidget(tableView, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(actionButton(L10n::tr("Descargar al panel", "Download to pane"),
                                    &SFTPBrowserWindowController::downloadSelection));
    buttons->addWidget(
        actionButton(L10n::tr("Subir…", "Upload…"), &SFTPBrowserWindowController::uploadFiles));
    buttons->addWidget(actionButton(L10n::tr("Nueva carpeta", "New folder"),
                                    &SFTPBrowserWindowController::makeRemoteFolder));
    buttons->addWidget(actionButton(L10n::tr("Eliminar", "Delete"),
                                    &SFTPBrowserWindowController::deleteSelection));
    buttons->addStretch();
    terminalButton = new QPushButton(L10n::tr("Terminal SSH", "SSH Terminal"));
    buttons->addWidget(terminalButton);
    v->addLayout(buttons);
    // A long message wraps inside the window rather than widening it past the screen.
    statusLabel = new QLabel;
    statusLabel->setForegroundRole(QPalette::PlaceholderText);
    statusLabel->setWordWrap(true);
    statusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    v->addWidget(statusLabel);

    connect(disconnectButton, &QPushButton::clicked, this,
            &SFTPBrowserWindowController::disconnectClicked);
    connect(terminalButton, &QPushButton::clicked, this,
            &SFTPBrowserWindowController::openSSHTerminal);
    return view;
}

void SFTPBrowserWindowController::showBrowser(const QString &host, const QString &user, qint64 port)
{
    headerTitle->setText(user + QLatin1Char('@') + host);
    headerSubtitle->setText(L10n::tr(QStringLiteral("puerto %1 · conexión cifrada (SFTP)"),
                                     QStringLiteral("port %1 · encrypted connection (SFTP)"))
                                .arg(port));
    // The card's field that had the keyboard (the password, where Return connects) would
    // keep it hidden: the listing takes it, where the arrows and Return now act.
    QWidget *keyboard = m_window->focusWidget();
    const bool cardHadKeyboard = !keyboard || m_cardPage->isAncestorOf(keyboard);
    m_cardPage->hide();
    m_browser->show();
    m_window->setWindowTitle(QStringLiteral("SFTP — ") + user + QLatin1Char('@') + host);
    for (QPushButton *b : std::as_const(actionButtons))
        b->setEnabled(true);
    if (cardHadKeyboard)
        tableView->setFocus(Qt::OtherFocusReason);
}

void SFTPBrowserWindowController::showConnectCard()
{
    m_browser->hide();
    m_cardPage->show();
    m_window->setWindowTitle(L10n::tr("Conexión SFTP", "SFTP Connection"));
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
    m_statusText = text;
    const QString shown = breakable(text);
    statusLabel->setText(shown);
    cardStatusLabel->setText(shown);
    placeCard();
    Q_EMIT statusChanged(text);
}

QString SFTPBrowserWindowController::statusText() const
{
    return m_statusText;
}

void SFTPBrowserWindowController::placeCard()
{
    const int width = m_card->minimumWidth();
    const int height = m_card->heightForWidth(width) > 0 ? m_card->heightForWidth(width)
                                                         : m_card->sizeHint().height();
    // The message's lines beyond the reserved ones hang below without moving the card.
    const int extra = std::max(0, cardStatusLabel->heightForWidth(cardStatusLabel->minimumWidth())
                                      - cardStatusLabel->minimumHeight());
    const int base = height - extra;
    m_cardPage->setMinimumSize(width, base);
    const QSize page = m_cardPage->size();
    // Centred, 8 above the middle; pushed up only as far as a long message needs to stay
    // inside the window.
    int top = (page.height() - base) / 2 - 8;
    top = std::max(0, std::min(top, page.height() - height));
    m_card->setGeometry((page.width() - width) / 2, top, width, height);
}

void SFTPBrowserWindowController::fail(const QString &error)
{
    setStatus(QStringLiteral("Error: ") + error);
}

void SFTPBrowserWindowController::authMethodChanged()
{
    if (authPopup->currentIndex() == 1) {
        QPointer<SFTPBrowserWindowController> self(this);
        m_host->chooseKeyFile(m_window, [self](const QString &chosen) {
            if (!self)
                return;
            if (!chosen.isEmpty())
                self->setPrivateKeyPath(chosen);
            if (!self->m_privateKeyPath)
                self->authPopup->setCurrentIndex(0);
        });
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
        passField->setPlaceholderText(L10n::tr("passphrase (opcional)", "passphrase (optional)"));
    } else {
        authPopup->setItemText(1, L10n::tr("Clave SSH…", "SSH key…"));
        passField->setPlaceholderText(L10n::tr("contraseña", "password"));
    }
}
