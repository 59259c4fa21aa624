/*
 * Answers a table view's questions straight from three lists that belong to someone else, copying
 * none of them. Row n of the items list pairs with entry n of the proposals and status lists,
 * which may be shorter while batches are still arriving. The model cannot notice a change in the
 * lists, so whoever fills them has to call proposalsChanged for new proposals, or reset when the
 * items themselves change.
 */
#include "transfers/renamepreviewmodel.h"

#include "model/l10n.h"
#include "platform/pathcodec.h"

#include <QApplication>
#include <QColor>
#include <QPalette>

using PreviewStatus = RenamePreview::Status;

namespace {

QColor problemColor()
{
    return QColor(0xc0, 0x1c, 0x28);
}

} // namespace

// Keeps only the pointers: the three lists must outlive the model and stay at the same address.
RenamePreviewModel::RenamePreviewModel(const QList<FileItem> *items, const QStringList *proposals,
                                       const QList<RenamePreview::Status> *status, QObject *parent)
    : QAbstractTableModel(parent), m_items(items), m_proposals(proposals), m_status(status)
{
}

int RenamePreviewModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells of a table have no children.
    return parent.isValid() ? 0 : int(m_items->size());
}

int RenamePreviewModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant RenamePreviewModel::data(const QModelIndex &index, int role) const
{
    // The items list can shrink before a view drops its old indexes, so the row is checked against
    // the present size.
    if (!index.isValid() || index.row() >= m_items->size())
        return {};
    const int row = index.row();
    const QString &name = m_items->at(row).name;
    if (index.column() == 0) {
        if (role == Qt::DisplayRole)
            return PathCodec::displayName(name);
        if (role == Qt::ForegroundRole)
            return QApplication::palette().color(QPalette::PlaceholderText);
        return {};
    }
    // Both lists must reach the row. With 1,000 items and 200 proposals, row 199 is known, while
    // row 200 falls back to its own name as unchanged and is drawn in the placeholder colour.
    const bool known = row < m_proposals->size() && row < m_status->size();
    const QString proposed = known ? m_proposals->at(row) : name;
    const PreviewStatus status = known ? m_status->at(row) : PreviewStatus::unchanged;
    const bool marked = status == PreviewStatus::timedOut || status == PreviewStatus::overBudget
                        || status == PreviewStatus::tooLong;
    switch (role) {
    case Qt::DisplayRole:
        // These two states carry the current name as their proposal, so a text replaces it;
        // otherwise the row would read like an unchanged one. A name that is too long still shows
        // its shortened proposal.
        if (status == PreviewStatus::timedOut)
            return L10n::tr(QStringLiteral("(la expresión tarda demasiado)"),
                            QStringLiteral("(the pattern takes too long)"));
        if (status == PreviewStatus::overBudget)
            return L10n::tr(QStringLiteral("(sin calcular: se agotó el tiempo)"),
                            QStringLiteral("(not computed: out of time)"));
        return PathCodec::displayName(proposed);
    case Qt::ForegroundRole:
        if (marked)
            return problemColor();
        return QApplication::palette().color(proposed != name ? QPalette::Text
                                                              : QPalette::PlaceholderText);
    case Qt::ToolTipRole:
        if (status == PreviewStatus::timedOut)
            return L10n::tr(
                QStringLiteral("La expresión no terminó a tiempo con este nombre; no se cambiará"),
                QStringLiteral("The pattern did not finish in time on this name; it stays"));
        if (status == PreviewStatus::overBudget)
            return L10n::tr(QStringLiteral(
                                "La vista previa se detuvo antes de este nombre; no se cambiará"),
                            QStringLiteral("The preview stopped before this name; it stays"));
        if (status == PreviewStatus::tooLong)
            return L10n::tr(QStringLiteral("Nombre demasiado largo: no se podrá dar"),
                            QStringLiteral("Name too long: it cannot be given"));
        return {};
    default:
        return {};
    }
}

QVariant RenamePreviewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == 0 ? L10n::tr(QStringLiteral("Nombre actual"), QStringLiteral("Current name"))
                        : L10n::tr(QStringLiteral("Nombre nuevo"), QStringLiteral("New name"));
}

void RenamePreviewModel::reset()
{
    beginResetModel();
    endResetModel();
}

// Only column 1 is announced, since a proposal never alters the current name. An empty range, such
// as first 5 and last 4, emits nothing.
void RenamePreviewModel::proposalsChanged(int first, int last)
{
    if (first <= last)
        Q_EMIT dataChanged(index(first, 1), index(last, 1));
}
