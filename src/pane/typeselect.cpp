#include "pane/typeselect.h"

#include "pane/paneitemmodel.h"
#include "platform/pathcodec.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QItemSelectionModel>

namespace {

// The buffer holds one letter typed more than once ("lll").
bool isOneLetterRepeated(const QString &buffer)
{
    if (buffer.size() < 2)
        return false;
    const QString folded = buffer.toCaseFolded();
    return folded.count(folded.front()) == folded.size();
}

} // namespace

void TypeSelect::search(QAbstractItemView *view, const QString &typed)
{
    QAbstractItemModel *model = view->model();
    if (!model || typed.isEmpty())
        return;
    const bool fresh = !m_lastKey.isValid()
                       || m_lastKey.elapsed() > QApplication::keyboardInputInterval();
    m_lastKey.start();
    m_buffer = fresh ? typed : m_buffer + typed;

    const QModelIndex root = view->rootIndex();
    const int rows = model->rowCount(root);
    // Typed text is matched against the name as shown.
    auto begins = [&](int row, const QString &prefix) {
        const QModelIndex index = model->index(row, 0, root);
        return PathCodec::displayName(index.data(PaneItemModel::NameRole).toString())
            .startsWith(prefix, Qt::CaseInsensitive);
    };
    auto select = [&](int row) {
        const QModelIndex index = model->index(row, 0, root);
        view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect
                                                           | QItemSelectionModel::Rows);
        view->scrollTo(index);
    };

    // Everything typed decides, from the top: the row the selection happens to be on
    // never makes a later name win over the one typed.
    for (int row = 0; row < rows; ++row) {
        if (begins(row, m_buffer)) {
            select(row);
            return;
        }
    }
    if (!isOneLetterRepeated(m_buffer))
        return;
    // No name begins with the repeated letter typed so often: each press goes on to the
    // next item that begins with it, round to the first.
    const QString letter = m_buffer.left(1);
    const QModelIndex current = view->currentIndex();
    const int from = current.isValid() && current.parent() == root ? current.row() + 1 : 0;
    for (int n = 0; n < rows; ++n) {
        const int row = (from + n) % rows;
        if (begins(row, letter)) {
            select(row);
            return;
        }
    }
}
