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

RenamePreviewModel::RenamePreviewModel(const QList<FileItem> *items,
                                       const RenamePreview::Result *preview, QObject *parent)
    : QAbstractTableModel(parent), m_items(items), m_preview(preview)
{
}

int RenamePreviewModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items->size());
}

int RenamePreviewModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant RenamePreviewModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_items->size())
        return {};
    const int row = index.row();
    const QString &name = m_items->at(row).name;
    const bool known = row < m_preview->proposals.size() && row < m_preview->status.size();
    const QString proposed = known ? m_preview->proposals.at(row) : name;
    const PreviewStatus status = known ? m_preview->status.at(row) : PreviewStatus::unchanged;
    if (index.column() == 0) {
        if (role == Qt::DisplayRole)
            return PathCodec::displayName(name);
        if (role == Qt::ForegroundRole)
            return QApplication::palette().color(QPalette::PlaceholderText);
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        if (status == PreviewStatus::timedOut)
            return L10n::tr(QStringLiteral("(la expresión tarda demasiado)"),
                            QStringLiteral("(the pattern takes too long)"));
        return PathCodec::displayName(proposed);
    case Qt::ForegroundRole:
        if (status == PreviewStatus::collision || status == PreviewStatus::timedOut)
            return problemColor();
        return QApplication::palette().color(proposed != name ? QPalette::Text
                                                              : QPalette::PlaceholderText);
    case Qt::ToolTipRole:
        if (status == PreviewStatus::collision)
            return L10n::tr(
                QStringLiteral("Otro elemento de la carpeta ya tiene o tendrá este nombre"),
                QStringLiteral("Another item in the folder has or would take this name"));
        if (status == PreviewStatus::timedOut)
            return L10n::tr(
                QStringLiteral("La expresión no terminó a tiempo con este nombre; no se cambiará"),
                QStringLiteral("The pattern did not finish in time on this name; it stays"));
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
