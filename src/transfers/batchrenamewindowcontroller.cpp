/*
 * Lets the user pick a naming rule, shows the resulting names in a table and renames the items
 * when asked. A change of mode or field restarts a background computation, whose batches come back
 * through addBatch and whose end comes through previewDone. The proposals and statuses gathered
 * this way feed the table, the button's count and the status line, and the proposals are what
 * apply finally hands to BatchRename::apply. Renaming waits for a complete preview and happens at
 * most once per controller; m_complete, m_applyWhenComplete and m_applied keep that order.
 */
#include "transfers/batchrenamewindowcontroller.h"

#include "model/l10n.h"
#include "platform/alert.h"
#include "transfers/renamepreviewmodel.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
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
    // Without a parent this is a top-level window, owned by the unique_ptr alone.
    m_window = std::make_unique<QWidget>(nullptr, Qt::Window);
    m_window->setWindowTitle(
        L10n::tr(QStringLiteral("Renombrar por lotes"), QStringLiteral("Batch Rename"))
        + QStringLiteral(" (%1)").arg(m_items.size()));
    m_window->resize(620, 440);
    m_window->installEventFilter(this);
    buildContent();
    // Centres the window by its size set above: on a free area of 1920 by 1080 at the origin,
    // (959, 539) minus (309, 219) puts its corner at (650, 320).
    if (QScreen *screen = QApplication::primaryScreen())
        m_window->move(screen->availableGeometry().center() - m_window->rect().center());
    updatePreview();
}

// The worker is told to stop before anything it reports to goes.
BatchRenameWindowController::~BatchRenameWindowController()
{
    m_work.cancel();
}

void BatchRenameWindowController::buildContent()
{
    m_modePopup = new QComboBox;
    // The entries must stand in the order of BatchRename::Mode, because the current index is cast
    // straight to it: the fourth entry, index 3, is Mode::suffix.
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

    // The model is given pointers to the controller's own lists, so whoever changes m_proposals or
    // m_status must tell it through reset or proposalsChanged, as addBatch does.
    m_model = new RenamePreviewModel(&m_items, &m_proposals, &m_status, this);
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
    // The widgets above were made without a parent; the layouts installed here make them children
    // of the window, which then deletes them.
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
    // While the preview of the last keystroke is still coming, the button may not show
    // yet what Return is meant to carry out: apply then waits for it.
    const auto onReturn = [this] {
        // With a complete preview and a disabled button nothing would change, so Return does
        // nothing.
        if (!m_complete || m_applyButton->isEnabled())
            apply();
    };
    connect(m_field1, &QLineEdit::returnPressed, this, onReturn);
    connect(m_field2, &QLineEdit::returnPressed, this, onReturn);
    // Return is the apply button's key wherever the focus is in the window.
    for (const QKeySequence &key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        // A default button answers Return by itself only in a dialog, and this window is a plain
        // QWidget. The two keys are the main one and the keypad's.
        auto *shortcut = new QShortcut(key, m_window.get());
        connect(shortcut, &QShortcut::activated, this, onReturn);
    }
    connect(m_applyButton, &QPushButton::clicked, this, &BatchRenameWindowController::apply);
    connect(cancel, &QPushButton::clicked, m_window.get(), &QWidget::close);
    // The popup took its first index before its signal was connected, so the first labels are set
    // by hand. This comes last because it needs the fields, labels and model to exist.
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
    // Prefix and suffix use only the first field. The second is hidden but keeps its text for a
    // later mode, and Rule::apply does not read it here.
    case BatchRename::Mode::prefix:
        m_field1Label->setText(L10n::tr(QStringLiteral("Prefijo:"), QStringLiteral("Prefix:")));
        second = false;
        break;
    case BatchRename::Mode::suffix:
        m_field1Label->setText(L10n::tr(QStringLiteral("Sufijo:"), QStringLiteral("Suffix:")));
        second = false;
        break;
    case BatchRename::Mode::number:
        // With the texts filled in below, "photo.jpg" at index 2 becomes "File 3.jpg": 1 plus the
        // index replaces "#" and the extension stays. Text left from another mode is kept, and
        // without a "#" the number follows it after a space.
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
    // The old rows and counts stay on show until the first new batch arrives, so the table does
    // not go blank at each keystroke. Until then m_complete being false keeps apply from using
    // them.
    m_complete = false;
    m_replaceOnNextBatch = true;
    // A rename asked for an earlier rule is not carried out for this one.
    m_applyWhenComplete = false;
    // A user's pattern may take long on each name: the main thread never runs it.
    m_work.startPosting([this, items = m_items,
                         mode = BatchRename::Mode(m_modePopup->currentIndex()),
                         f1 = m_field1->text(), f2 = m_field2->text(),
                         budget = m_runawayBudget](const CancelToken &token, const auto &post) {
        // The worker has its own copies of the items, mode and texts, and never reads the widgets.
        // Its results go through post because addBatch and previewDone touch the window;
        // previewDone is posted last, after every batch.
        RenamePreview::compute(items, mode, f1, f2, budget, token, [&](RenamePreview::Batch batch) {
            post([this, batch = std::move(batch)]() mutable { addBatch(std::move(batch)); });
        });
        post([this] { previewDone(); });
    });
}

void BatchRenameWindowController::addBatch(RenamePreview::Batch batch)
{
    // The first batch of a new preview throws away the previous one's lists and counts together,
    // so that proposals of two rules never mix.
    if (m_replaceOnNextBatch) {
        m_replaceOnNextBatch = false;
        m_proposals.clear();
        m_status.clear();
        m_changed = 0;
        m_timedOut = 0;
        m_overBudget = 0;
        m_model->reset();
    }
    // Rows already there when the batch comes: with 50 present and 20 added, rows 50 to 69 are
    // reported as changed.
    const int first = int(m_proposals.size());
    m_proposals.append(batch.proposals);
    m_status.append(batch.status);
    for (const RenamePreview::Status status : std::as_const(batch.status)) {
        // Each true adds 1. A name that is too long counts as a change, since BatchRename::apply
        // does not check the length but tries it and reports the system's refusal.
        m_changed += status == RenamePreview::Status::renamed
                     || status == RenamePreview::Status::tooLong;
        m_timedOut += status == RenamePreview::Status::timedOut;
        m_overBudget += status == RenamePreview::Status::overBudget;
    }
    m_model->proposalsChanged(first, int(m_proposals.size()) - 1);
    updateApplyButton();
    updateStatus();
}

void BatchRenameWindowController::previewDone()
{
    // No batch came at all, so an empty one is added to clear what the previous preview left.
    if (m_replaceOnNextBatch)
        addBatch({});
    // Set before the call to apply, which would otherwise only put the request off again.
    m_complete = true;
    // As the button would: nothing to rename, nothing to carry out.
    if (m_applyWhenComplete && m_changed > 0)
        apply();
    // Drops a request that found nothing to rename, so that it cannot fire later.
    m_applyWhenComplete = false;
}

void BatchRenameWindowController::updateApplyButton()
{
    // The count grows with each batch: 12 changed names so far give "Rename (12)".
    m_applyButton->setText(m_changed > 0 ? renameTitle() + QStringLiteral(" (%1)").arg(m_changed)
                                         : renameTitle());
    m_applyButton->setEnabled(m_changed > 0);
}

// Names that kept their old name because the pattern ran too long, or because the preview had
// stopped, are told apart. Only the plural texts carry a %1 for the count.
void BatchRenameWindowController::updateStatus()
{
    const qsizetype timedOut = m_timedOut;
    const qsizetype overBudget = m_overBudget;
    QStringList notes;
    if (timedOut > 0)
        notes << (timedOut == 1
                      ? L10n::tr(QStringLiteral("La expresión tarda demasiado con 1 nombre"),
                                 QStringLiteral("The pattern takes too long on 1 name"))
                      : L10n::tr(QStringLiteral("La expresión tarda demasiado con %1 nombres"),
                                 QStringLiteral("The pattern takes too long on %1 names"))
                            .arg(timedOut));
    if (overBudget > 0)
        notes << (overBudget == 1
                      ? L10n::tr(QStringLiteral("la vista previa se detuvo: 1 nombre no cambia"),
                                 QStringLiteral("the preview stopped: 1 name stays"))
                      : L10n::tr(QStringLiteral("la vista previa se detuvo: %1 nombres no cambian"),
                                 QStringLiteral("the preview stopped: %1 names stay"))
                            .arg(overBudget));
    // With no notes the join is empty, which also clears an earlier message. One name timed out
    // and three over budget give both notes, separated by "; ".
    m_statusLabel->setText(notes.join(QStringLiteral("; ")));
}

void BatchRenameWindowController::showWindow()
{
    // Raising and activating also bring forward a window that is already open behind others.
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void BatchRenameWindowController::apply()
{
    // The button, the Return key and a finished preview all lead here. A second run would look for
    // items under names they have already left, and a closed window must not rename.
    if (m_applied || !m_window->isVisible())
        return;
    // BatchRename::apply pairs items and proposals by index and stops at the shorter list: with 40
    // of 100 proposals in, only the first 40 items would be handled. The request is kept for
    // previewDone instead.
    if (!m_complete) {
        m_applyWhenComplete = true;
        return;
    }
    m_applyWhenComplete = false;
    // Set even if some renames then fail: the window stays open behind the alert, and Return must
    // not start the batch again.
    m_applied = true;
    const QStringList errors = BatchRename::apply(m_items, m_proposals);
    if (!errors.isEmpty()) {
        AlertRequest alert;
        alert.style = AlertRequest::Style::warning;
        alert.message = L10n::tr(QStringLiteral("No se pudieron renombrar algunos elementos"),
                                 QStringLiteral("Some items could not be renamed"));
        alert.informativeText = errors.join(QLatin1Char('\n'));
        // Applying may follow the preview's result at once: the alert is posted, and the
        // window closes once it is answered.
        QPointer<BatchRenameWindowController> self(this);
        // The controller may be gone by the time the alert is answered; the QPointer is then null
        // and nothing is closed.
        Alerts::post(alert, [self](int) {
            if (self)
                self->m_window->close();
        });
        return;
    }
    // Closing passes through eventFilter, which stops any work still running.
    m_window->close();
}

bool BatchRenameWindowController::eventFilter(QObject *watched, QEvent *event)
{
    // A closed window's preview is no longer wanted: its worker stops at the next name.
    if (watched == m_window.get() && event->type() == QEvent::Close) {
        m_work.cancel();
        m_applyWhenComplete = false;
    }
    // The event is only watched: the base class returns false, so the window goes on to close.
    return QObject::eventFilter(watched, event);
}
