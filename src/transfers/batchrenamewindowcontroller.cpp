#include "transfers/batchrenamewindowcontroller.h"

#include "model/l10n.h"
#include "platform/alert.h"
#include "platform/pathcodec.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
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

// Old and new name of each item; unchanged names in the secondary colour.
class RenamePreviewModel : public QAbstractTableModel
{
public:
    RenamePreviewModel(const QList<FileItem> *items, const QStringList *proposals, QObject *parent)
        : QAbstractTableModel(parent), m_items(items), m_proposals(proposals)
    {
    }
    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_items->size());
    }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_items->size())
            return {};
        const QString &name = m_items->at(index.row()).name;
        const QString proposed = index.row() < m_proposals->size() ? m_proposals->at(index.row()) : name;
        if (role == Qt::DisplayRole)
            return PathCodec::displayName(index.column() == 0 ? name : proposed);
        if (role == Qt::ForegroundRole) {
            const QPalette palette = QApplication::palette();
            const bool changed = index.column() == 1 && proposed != name;
            return changed ? palette.color(QPalette::Text) : palette.color(QPalette::PlaceholderText);
        }
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        return section == 0 ? L10n::tr(QStringLiteral("Nombre actual"), QStringLiteral("Current name"))
                            : L10n::tr(QStringLiteral("Nombre nuevo"), QStringLiteral("New name"));
    }
    void reset()
    {
        beginResetModel();
        endResetModel();
    }

private:
    const QList<FileItem> *m_items;
    const QStringList *m_proposals;
};

BatchRenameWindowController::BatchRenameWindowController(QList<FileItem> items)
    : m_items(std::move(items))
{
    m_window = std::make_unique<QWidget>(nullptr, Qt::Window);
    m_window->setWindowTitle(L10n::tr(QStringLiteral("Renombrar por lotes"), QStringLiteral("Batch Rename"))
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

    m_model = new RenamePreviewModel(&m_items, &m_proposals, this);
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
    buttons->addStretch(1);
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

    connect(m_modePopup, &QComboBox::currentIndexChanged, this, &BatchRenameWindowController::modeChanged);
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
        m_field2Label->setText(L10n::tr(QStringLiteral("Reemplazar por:"), QStringLiteral("Replace with:")));
        break;
    case BatchRename::Mode::regularExpression:
        m_field1Label->setText(L10n::tr(QStringLiteral("Patrón:"), QStringLiteral("Pattern:")));
        m_field2Label->setText(L10n::tr(QStringLiteral("Plantilla ($1…):"), QStringLiteral("Template ($1…):")));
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
        m_field2Label->setText(L10n::tr(QStringLiteral("Empezar en:"), QStringLiteral("Start at:")));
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
    const auto mode = BatchRename::Mode(m_modePopup->currentIndex());
    const QString f1 = m_field1->text(), f2 = m_field2->text();
    QStringList proposals;
    proposals.reserve(m_items.size());
    qsizetype changed = 0;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        proposals.append(BatchRename::proposal(mode, m_items.at(i).name, i, f1, f2));
        changed += proposals.constLast() != m_items.at(i).name;
    }
    m_proposals = std::move(proposals);
    m_model->reset();
    m_applyButton->setText(changed > 0 ? renameTitle() + QStringLiteral(" (%1)").arg(changed)
                                       : renameTitle());
    m_applyButton->setEnabled(changed > 0);
}

void BatchRenameWindowController::showWindow()
{
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void BatchRenameWindowController::apply()
{
    const QStringList errors = BatchRename::apply(m_items, m_proposals);
    if (!errors.isEmpty()) {
        AlertRequest alert;
        alert.style = AlertRequest::Style::warning;
        alert.message = L10n::tr(QStringLiteral("No se pudieron renombrar algunos elementos"),
                                 QStringLiteral("Some items could not be renamed"));
        alert.informativeText = errors.join(QLatin1Char('\n'));
        Alerts::show(alert);
    }
    m_window->close();
}
