#include "commands/preferenceswindowcontroller.h"

#include "commands/commandbarview.h"
#include "commands/filetypeactionswindowcontroller.h"
#include "model/l10n.h"
#include "model/settings.h"
#include "platform/pathcodec.h"
#include "platform/userdefaults.h"
#include "tools/aitools.h"
#include "widgets/escapablewindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

QLabel *rowLabel(const QString &text)
{
    auto *label = new QLabel(text);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

void makeSmall(QWidget *w)
{
    QFont font = w->font();
    font.setPointSizeF(font.pointSizeF() * 11 / 13);
    w->setFont(font);
}

QLabel *secondaryLabel(double points)
{
    auto *label = new QLabel;
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * points / 13);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// The languages offered as translation targets, as (Spanish, English) titles. The title
// chosen is stored as it was shown and handed to the model as it is.
const QList<QPair<QString, QString>> &translationTargets()
{
    static const QList<QPair<QString, QString>> list{
        {QStringLiteral("inglés"), QStringLiteral("English")},
        {QStringLiteral("español"), QStringLiteral("Spanish")},
        {QStringLiteral("francés"), QStringLiteral("French")},
        {QStringLiteral("alemán"), QStringLiteral("German")},
        {QStringLiteral("italiano"), QStringLiteral("Italian")},
        {QStringLiteral("portugués"), QStringLiteral("Portuguese")},
        {QStringLiteral("catalán"), QStringLiteral("Catalan")},
        {QStringLiteral("gallego"), QStringLiteral("Galician")},
        {QStringLiteral("chino"), QStringLiteral("Chinese")},
        {QStringLiteral("japonés"), QStringLiteral("Japanese")},
    };
    return list;
}

} // namespace

PreferencesWindowController::PreferencesWindowController(std::unique_ptr<PreferencesHost> host)
    : m_host(std::move(host)), m_window(new EscapableWindow)
{
    m_window->setWindowTitle(L10n::tr("Ajustes de Talvorandix", "Talvorandix Settings"));
    m_window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    buildContent();
    fitWindow();
    if (QScreen *screen = QGuiApplication::primaryScreen())
        m_window->move(screen->availableGeometry().center() - m_window->rect().center());
}

PreferencesWindowController::~PreferencesWindowController()
{
    // The key field may have the keyboard: the end of its editing, as the window goes,
    // must not reach a window being taken apart (every keystroke was saved already).
    m_aiKeyField->disconnect(this);
    delete m_window;
}

// Not resizable by the user, but as wide as its rows and as tall as a wrapped status line
// needs. A text set just before (a start folder, the key status) has only marked its own
// row's layout stale, and while the window is hidden nothing carries that up to the
// window's layout: the rows' layouts are settled first, innermost first (reverse of the
// depth-first order), or the window would be sized from the rows' old hints and squeeze
// the status line below the height its text needs.
void PreferencesWindowController::fitWindow()
{
    const QList<QWidget *> inner = m_window->findChildren<QWidget *>();
    for (auto it = inner.crbegin(); it != inner.crend(); ++it) {
        if (QLayout *rowLayout = (*it)->layout())
            rowLayout->activate();
    }
    QLayout *layout = m_window->layout();
    layout->activate();
    const int width = qMax(480, layout->totalSizeHint().width());
    const int height = qMax(240, layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                                             : layout->totalSizeHint().height());
    m_window->setFixedSize(width, height);
}

QWidget *PreferencesWindowController::pathRow(QLabel *&pathControl, QPushButton *&button, bool left)
{
    auto *container = new QWidget;
    container->setFixedHeight(24);
    pathControl = new QLabel;
    pathControl->setMaximumWidth(240);
    pathControl->setTextFormat(Qt::PlainText);
    pathControl->setTextInteractionFlags(Qt::TextSelectableByMouse);
    button = new QPushButton(L10n::tr("Elegir…", "Choose…"));
    button->setAutoDefault(false);
    makeSmall(button);
    connect(button, &QPushButton::clicked, this, [this, left] { chooseStartFolder(left); });
    auto *layout = new QHBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(pathControl);
    layout->addWidget(button);
    layout->addStretch(1);
    return container;
}

void PreferencesWindowController::buildContent()
{
    auto *grid = new QGridLayout;
    grid->setVerticalSpacing(12);
    grid->setHorizontalSpacing(10);
    int row = 0;
    auto addRow = [&](const QString &label, QWidget *control) {
        grid->addWidget(rowLabel(label), row, 0);
        grid->addWidget(control, row, 1);
        ++row;
    };

    addRow(L10n::tr("Panel izquierdo al abrir:", "Left pane on launch:"),
           pathRow(m_leftPath, m_leftChoose, true));
    addRow(L10n::tr("Panel derecho al abrir:", "Right pane on launch:"),
           pathRow(m_rightPath, m_rightChoose, false));

    // Option is Alt and Control is Ctrl on these keyboards.
    m_hotKeyPopup = new QComboBox;
    m_hotKeyPopup->addItems(
        {L10n::tr("Alt+Espacio", "Alt+Space"), L10n::tr("Ctrl+Espacio", "Ctrl+Space"),
         L10n::tr("Ctrl+Alt+Espacio", "Ctrl+Alt+Space"), QStringLiteral("F13")});
    connect(m_hotKeyPopup, &QComboBox::activated, this,
            &PreferencesWindowController::hotKeyChanged);
    m_hotKeyStatus = secondaryLabel(10.5);
    m_hotKeyStatus->setWordWrap(true);
    m_hotKeyStatus->setForegroundRole(QPalette::NoRole);
    m_hotKeyStatus->setStyleSheet(QStringLiteral("color: #c62828;"));
    m_hotKeyStatus->hide();
    auto *hotKeyCell = new QWidget;
    auto *hotKeyLayout = new QVBoxLayout(hotKeyCell);
    hotKeyLayout->setContentsMargins(0, 0, 0, 0);
    hotKeyLayout->setSpacing(2);
    hotKeyLayout->addWidget(m_hotKeyPopup, 0, Qt::AlignLeft);
    hotKeyLayout->addWidget(m_hotKeyStatus);
    addRow(L10n::tr("Atajo del Visor:", "Visor hotkey:"), hotKeyCell);

    m_languagePopup = new QComboBox;
    m_languagePopup->addItems(
        {L10n::tr("Automático (idioma del sistema)", "Automatic (system language)"),
         QStringLiteral("Español"), QStringLiteral("English")});
    connect(m_languagePopup, &QComboBox::activated, this,
            &PreferencesWindowController::languageChanged);
    addRow(L10n::tr("Idioma:", "Language:"), m_languagePopup);

    m_favoritesButton = new QPushButton(
        L10n::tr("Importar marcadores de GTK", "Import GTK Bookmarks"));
    connect(m_favoritesButton, &QPushButton::clicked, this,
            &PreferencesWindowController::syncFavorites);
    addRow(L10n::tr("Barra lateral:", "Sidebar:"), m_favoritesButton);

    m_commandEditorButton = new QPushButton(
        L10n::tr("Editar botonera de comandos…", "Edit command bar…"));
    connect(m_commandEditorButton, &QPushButton::clicked, this,
            [this] { m_host->openCommandEditor(); });
    addRow(L10n::tr("Comandos:", "Commands:"), m_commandEditorButton);

    m_fileTypeActionsButton = new QPushButton(
        L10n::tr("Acciones por tipo de archivo…", "File type actions…"));
    connect(m_fileTypeActionsButton, &QPushButton::clicked, this,
            [] { FileTypeActionsWindowController::shared().showWindow(); });
    addRow(L10n::tr("Tipos de archivo:", "File types:"), m_fileTypeActionsButton);

    m_barCheckbox = new QCheckBox(
        L10n::tr("Mostrar botonera de comandos (Ctrl+Alt+B)", "Show command bar (Ctrl+Alt+B)"));
    connect(m_barCheckbox, &QCheckBox::clicked, this,
            [](bool on) { CommandBarView::setBarVisible(on); });
    addRow(L10n::tr("Botonera:", "Command bar:"), m_barCheckbox);

    m_barStylePopup = new QComboBox;
    m_barStylePopup->addItems({L10n::tr("Sobrio", "Subtle"), L10n::tr("Colores", "Colorful")});
    connect(m_barStylePopup, &QComboBox::activated, this,
            [](int index) { CommandBarView::setUsesColors(index == 1); });
    addRow(L10n::tr("Botonera — estilo:", "Command bar — style:"), m_barStylePopup);

    m_providerPopup = new QComboBox;
    m_providerPopup->addItems({QStringLiteral("Claude (Anthropic)"), QStringLiteral("OpenAI")});
    connect(m_providerPopup, &QComboBox::activated, this,
            &PreferencesWindowController::aiProviderChanged);
    addRow(L10n::tr("IA — proveedor:", "AI — provider:"), m_providerPopup);

    m_aiKeyField = new QLineEdit;
    m_aiKeyField->setEchoMode(QLineEdit::Password);
    m_aiKeyField->setPlaceholderText(L10n::tr("clave de API (se guarda en el almacén de secretos)",
                                              "API key (kept in the secret store)"));
    // 260 wide, or as wide as the placeholder of the language in use needs at the font in
    // use (a line edit's size hint is 17 "x" plus its frame and margins).
    const QFontMetrics metrics = m_aiKeyField->fontMetrics();
    const int frame = m_aiKeyField->sizeHint().width() - 17 * metrics.horizontalAdvance(u'x');
    m_aiKeyField->setFixedWidth(
        std::max(260, frame + metrics.horizontalAdvance(m_aiKeyField->placeholderText()) + 1));
    connect(m_aiKeyField, &QLineEdit::textEdited, this, [this] { saveAIKeyNow(); });
    connect(m_aiKeyField, &QLineEdit::editingFinished, this, [this] { saveAIKeyNow(); });
    connect(m_aiKeyField, &QLineEdit::returnPressed, this,
            &PreferencesWindowController::aiKeyChanged);
    addRow(L10n::tr("IA — clave de API:", "AI — API key:"), m_aiKeyField);

    m_translatePopup = new QComboBox;
    for (const auto &[spanish, english] : translationTargets())
        m_translatePopup->addItem(L10n::tr(spanish, english));
    connect(m_translatePopup, &QComboBox::activated, this,
            &PreferencesWindowController::translateLanguageChanged);
    addRow(L10n::tr("IA — traducir a:", "AI — translate to:"), m_translatePopup);

    m_aiKeyStatus = secondaryLabel(10.5);
    m_aiKeyStatus->setTextFormat(Qt::PlainText);
    // A secret-store error is a sentence or two: it wraps within the control column
    // instead of widening the window past the screen or being cut at its edge.
    m_aiKeyStatus->setWordWrap(true);
    m_aiKeyStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    addRow(QString(), m_aiKeyStatus);

    for (QWidget *w :
         std::initializer_list<QWidget *>{m_favoritesButton, m_commandEditorButton,
                                          m_fileTypeActionsButton, m_barCheckbox, m_barStylePopup,
                                          m_providerPopup, m_aiKeyField, m_translatePopup}) {
        makeSmall(w);
        if (auto *button = qobject_cast<QPushButton *>(w))
            button->setAutoDefault(false);
    }
    for (QWidget *w :
         std::initializer_list<QWidget *>{m_favoritesButton, m_commandEditorButton,
                                          m_fileTypeActionsButton, m_barCheckbox, m_barStylePopup,
                                          m_providerPopup, m_translatePopup, m_languagePopup})
        grid->setAlignment(w, Qt::AlignLeft);

    auto *note = secondaryLabel(11);
    note->setWordWrap(true);
    note->setText(
        L10n::tr("Las carpetas de inicio se aplican a ventanas nuevas y al reiniciar la app.",
                 "Start folders apply to new windows and after relaunching the app."));

    auto *content = new QVBoxLayout(m_window);
    content->setContentsMargins(20, 20, 20, 16);
    content->setSpacing(16);
    content->addLayout(grid);
    content->addWidget(note);
    content->addStretch(1);

    // Set once at creation; showing again leaves these as the user left them.
    m_barCheckbox->setChecked(CommandBarView::isBarVisible());
    m_barStylePopup->setCurrentIndex(CommandBarView::usesColors() ? 1 : 0);
    m_providerPopup->setCurrentIndex(int(AITools::currentProvider()));
    selectTranslationTarget();
    fillKeyField();
    refreshAIKeyStatus();
}

// Shows the stored target in the interface language: a value stored under the other
// language selects the same language. A value of neither list selects the first item.
// The stored value is left as it is until an item is chosen.
void PreferencesWindowController::selectTranslationTarget()
{
    const QString stored = UserDefaults::standard()
                               .stringValue(QLatin1String(aiTranslateLanguageKey))
                               .value_or(
                                   L10n::tr(QStringLiteral("inglés"), QStringLiteral("Spanish")));
    const auto &targets = translationTargets();
    for (int i = 0; i < targets.size(); ++i) {
        if (stored == targets[i].first || stored == targets[i].second) {
            m_translatePopup->setCurrentIndex(i);
            return;
        }
    }
    m_translatePopup->setCurrentIndex(0);
}

void PreferencesWindowController::showWindow()
{
    refreshValues();
    fitWindow();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void PreferencesWindowController::cancelOperation()
{
    m_window->cancelOperation();
}

void PreferencesWindowController::refreshValues()
{
    m_leftPath->setText(PathCodec::displayName(PathCodec::fromUrl(AppSettings::leftStartURL())));
    m_rightPath->setText(PathCodec::displayName(PathCodec::fromUrl(AppSettings::rightStartURL())));
    m_leftPath->setToolTip(m_leftPath->text());
    m_rightPath->setToolTip(m_rightPath->text());
    m_hotKeyPopup->setCurrentIndex(int(AppSettings::visorHotKey()));
    const qint64 language =
        UserDefaults::standard().integerValue(QLatin1String(L10n::languageOverrideKey)).value_or(0);
    // Any other stored value counts as automatic, so it shows as such.
    m_languagePopup->setCurrentIndex(language >= 0 && language <= 2 ? int(language) : 0);
    refreshHotKeyStatus();
    refreshRowAvailability();
}

void PreferencesWindowController::refreshHotKeyStatus()
{
    const Status status = m_host->hotKeyStatus();
    m_hotKeyStatus->setText(status ? QString() : status.error());
    m_hotKeyStatus->setVisible(!status);
}

void PreferencesWindowController::refreshRowAvailability()
{
    m_favoritesButton->setEnabled(m_host->canSyncFavorites());
    m_commandEditorButton->setEnabled(m_host->canOpenCommandEditor());
}
