#include "transfers/batchrenamewindowcontroller.h"

#include "model/l10n.h"
#include "platform/alert.h"
#include "platform/dispatch.h"
#include "platform/pathcodec.h"
#include "transfers/renamepreviewmodel.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QVBoxLayout>

namespace {

QString renameTitle()
{
    return L10n::tr(QStringLiteral("Renombrar"), QStringLiteral("Rename"));
}

} // namespace

BatchRenameWindowController::BatchRenameWindowController(QList<FileItem> items)
    : m_items(std::move(items))
{
    m_window = std::make_unique<QWidget>(nullptr, Qt::Window);
    m_window->setWindowTitle(
        L10n::tr(QStringLiteral("Renombrar por lotes"), QStringLiteral("Batch Rename"))
        + QStringLiteral(" (%1)").arg(m_items.size()));
    m_window->resize(620, 440);
    buildContent();
    if (QScreen *screen = QApplication::primaryScreen())
        m_window->move(screen->availableGeometry().center() - m_window->rect().center());
    updatePreview();
}

BatchRenameWindowController::~BatchRenameWindowController() = default;

void BatchRenameWindowController::buildContent()
{
    m_modePopup = new QComboBox;
    m_modePopup->addItems({
        L10n::tr(QStringLiteral("Buscar y reemplazar"), QStringLiteral("Find and replace")),
        L10n::tr(QStringLiteral("Expresión regular"), QStringLiteral("Regular expression")),
        L10n::tr(QStringLiteral("Añadir prefijo"), QStringLiteral("Add prefix")),
        L10n::tr(QStringLiteral("Añadir sufijo"), QStringLiteral("Add suffix")),
        L10n::tr(QStringLiteral("Numerar (# = número)"), QStringLiteral("Number (# = number)")),
    });
    m_modePopup->setFixedWidth(210);
    m_field1 = new QLineEdit;
    m_field1->setFixedWidth(200);
    m_field2 = new QLineEdit;
    m_field2->setFixedWidth(140);
    m_field1Label = new QLabel;
    m_field2Label = new QLabel;

    m_model = new RenamePreviewModel(&m_items, &m_preview, this);
    m_tableView = new QTableView;
    m_tableView->setModel(m_model);
    m_tableView->setAlternatingRowColors(true);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableView->setTextElideMode(Qt::ElideMiddle);
    m_tableView->setShowGrid(false);
    m_tableView->verticalHeader()->hide();
    m_tableView->verticalHeader()->setDefaultSectionSize(20);
    m_tableView->setColumnWidth(0, 280);
    m_tableView->setColumnWidth(1, 280);

    m_applyButton = new QPushButton(renameTitle());
    m_applyButton->setDefault(true);
    m_applyButton->setAutoDefault(true);
    auto *cancel = new QPushButton(L10n::tr(QStringLiteral("Cancelar"), QStringLiteral("Cancel")));
    cancel->setAutoDefault(false);
    m_statusLabel = new QLabel;
    m_statusLabel->setStyleSheet(QStringLiteral("color: #c01c28"));

    auto *fields = new QHBoxLayout;
    fields->setSpacing(0);
    fields->addWidget(m_field1Label);
    fields->addSpacing(8);
    fields->addWidget(m_field1);
    fields->addSpacing(16);
    fields->addWidget(m_field2Label);
    fields->addSpacing(8);
    fields->addWidget(m_field2);
    fields->addStretch(1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_statusLabel, 1);
    buttons->addWidget(cancel);
    buttons->addSpacing(8);
    buttons->addWidget(m_applyButton);
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(14, 14, 14, 12);
    layout->setSpacing(12);
    layout->addWidget(m_modePopup, 0, Qt::AlignLeft);
    layout->addLayout(fields);
    layout->addWidget(m_tableView, 1);
    layout->addLayout(buttons);

    connect(m_modePopup, &QComboBox::currentIndexChanged, this,
            &BatchRenameWindowController::modeChanged);
    connect(m_field1, &QLineEdit::textChanged, this, &BatchRenameWindowController::updatePreview);
    connect(m_field2, &QLineEdit::textChanged, this, &BatchRenameWindowController::updatePreview);
    // Return in a field renames, as the default button would.
    connect(m_field1, &QLineEdit::returnPressed, m_applyButton, &QPushButton::click);
    connect(m_field2, &QLineEdit::returnPressed, m_applyButton, &QPushButton::click);
    connect(m_applyButton, &QPushButton::clicked, this, &BatchRenameWindowController::apply);
    connect(cancel, &QPushButton::clicked, m_window.get(), &QWidget::close);
    modeChanged();
}

void BatchRenameWindowController::modeChanged()
{
    const auto mode = BatchRename::Mode(m_modePopup->currentIndex());
    bool second = true;
    switch (mode) {
    case BatchRename::Mode::findReplace:
        m_field1Label->setText(L10n::tr(QStringLiteral("Buscar:"), QStringLiteral("Find:")));
        m_field2Label->setText(
            L10n::tr(QStringLiteral("Reemplazar por:"), QStringLiteral("Replace with:")));
        break;
    case BatchRename::Mode::regularExpression:
        m_field1Label->setText(L10n::tr(QStringLiteral("Patrón:"), QStringLiteral("Pattern:")));
        m_field2Label->setText(
            L10n::tr(QStringLiteral("Plantilla ($1…):"), QStringLiteral("Template ($1…):")));
        break;
    case BatchRename::Mode::prefix:
        m_field1Label->setText(L10n::tr(QStringLiteral("Prefijo:"), QStringLiteral("Prefix:")));
        second = false;
        break;
    case BatchRename::Mode::suffix:
        m_field1Label->setText(L10n::tr(QStringLiteral("Sufijo:"), QStringLiteral("Suffix:")));
        second = false;
        break;
    case BatchRename::Mode::number:
        m_field1Label->setText(L10n::tr(QStringLiteral("Patrón:"), QStringLiteral("Pattern:")));
        m_field2Label->setText(
            L10n::tr(QStringLiteral("Empezar en:"), QStringLiteral("Start at:")));
        // Filling the fields previews through their own change signals; the call at
        // the end covers the case where both were already filled.
        if (m_field1->text().isEmpty())
            m_field1->setText(L10n::tr(QStringLiteral("Archivo #"), QStringLiteral("File #")));
        if (m_field2->text().isEmpty())
            m_field2->setText(QStringLiteral("1"));
        break;
    }
    m_field2->setVisible(second);
    m_field2Label->setVisible(second);
    updatePreview();
}

void BatchRenameWindowController::updatePreview()
{
    const quint64 generation = ++*m_generation;
    m_previewCurrent = false;
    m_applyButton->setEnabled(false);
    QPointer<BatchRenameWindowController> guard(this);
    // A user's pattern may take long on each name: the main thread never runs it.
    Dispatch::global([guard, counter = m_generation, generation, items = m_items,
                      mode = BatchRename::Mode(m_modePopup->currentIndex()), f1 = m_field1->text(),
                      f2 = m_field2->text(), folders = m_folders] {
        const auto stale = [&] { return counter->load() != generation; };
        auto names = folders ? folders
                             : std::make_shared<const RenamePreview::FolderNames>(
                                 RenamePreview::readFolders(items));
        if (stale())
            return;
        RenamePreview::Result preview = RenamePreview::compute(items, mode, f1, f2, *names, stale);
        if (stale())
            return;
        Dispatch::onMain([guard, generation, preview = std::move(preview), names]() mutable {
            if (guard)
                guard->showPreview(generation, std::move(preview), std::move(names));
        });
    });
}

void BatchRenameWindowController::showPreview(
    quint64 generation, RenamePreview::Result preview,
    std::shared_ptr<const RenamePreview::FolderNames> folders)
{
    if (generation != m_generation->load())
        return;
    m_folders = std::move(folders);
    m_preview = std::move(preview);
    m_previewCurrent = true;
    m_model->reset();
    const qsizetype changed = m_preview.changed;
    m_applyButton->setText(changed > 0 ? renameTitle() + QStringLiteral(" (%1)").arg(changed)
                                       : renameTitle());
    m_applyButton->setEnabled(changed > 0 && m_preview.collisions == 0);
    QStringList notes;
    if (const qsizetype n = m_preview.collisions)
        notes << (n == 1 ? L10n::tr(QStringLiteral("1 nombre nuevo ya está ocupado"),
                                    QStringLiteral("1 new name is already taken"))
                         : L10n::tr(QStringLiteral("%1 nombres nuevos ya están ocupados"),
                                    QStringLiteral("%1 new names are already taken"))
                               .arg(n));
    if (const qsizetype n = m_preview.timedOut)
        notes << (n == 1 ? L10n::tr(QStringLiteral("La expresión tarda demasiado con 1 nombre"),
                                    QStringLiteral("The pattern takes too long on 1 name"))
                         : L10n::tr(QStringLiteral("La expresión tarda demasiado con %1 nombres"),
                                    QStringLiteral("The pattern takes too long on %1 names"))
                               .arg(n));
    m_statusLabel->setText(notes.join(QStringLiteral("; ")));
}

void BatchRenameWindowController::showWindow()
{
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void BatchRenameWindowController::apply()
{
    if (!m_previewCurrent || m_preview.collisions > 0)
        return;
    QList<qsizetype> renamed;
    const QStringList errors = BatchRename::apply(m_items, m_preview.proposals, &renamed);
    if (errors.isEmpty()) {
        m_window->close();
        return;
    }
    // The window stays with its rule; the items that took their new names carry them.
    for (const qsizetype i : std::as_const(renamed)) {
        FileItem &item = m_items[i];
        const QString path = item.path();
        item.name = m_preview.proposals.at(i);
        item.setUrl(
            PathCodec::toUrl(path.left(path.lastIndexOf(QLatin1Char('/')) + 1) + item.name));
    }
    m_folders.reset();
    updatePreview();
    AlertRequest alert;
    alert.style = AlertRequest::Style::warning;
    alert.message = L10n::tr(QStringLiteral("No se pudieron renombrar algunos elementos"),
                             QStringLiteral("Some items could not be renamed"));
    alert.informativeText = errors.join(QLatin1Char('\n'));
    Alerts::show(alert);
}
