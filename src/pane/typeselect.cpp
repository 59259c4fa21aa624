#include "pane/typeselect.h"

#include "pane/paneitemmodel.h"
#include "platform/pathcodec.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QItemSelectionModel>

void TypeSelect::search(QAbstractItemView *view, const QString &typed)
{
    QAbstractItemModel *model = view->model();
    if (!model || typed.isEmpty())
        return;
    const bool fresh = !m_lastKey.isValid()
                       || m_lastKey.elapsed() > QApplication::keyboardInputInterval();
    m_lastKey.start();
    // A repeated single letter steps to the next match; more letters refine the current.
    bool step = false;
    if (fresh) {
        m_buffer = typed;
        step = true;
    } else if (m_buffer.size() == 1 && typed == m_buffer) {
        step = true;
    } else {
        m_buffer += typed;
    }

    const int rows = model->rowCount(view->rootIndex());
    if (rows == 0)
        return;
    const QModelIndex current = view->currentIndex();
    int start = current.isValid() ? current.row() : 0;
    if (step && current.isValid())
        start = (start + 1) % rows;
    for (int n = 0; n < rows; ++n) {
        const int row = (start + n) % rows;
        const QModelIndex index = model->index(row, 0, view->rootIndex());
        // Typed text is matched against the name as shown.
        const QString name = PathCodec::displayName(index.data(PaneItemModel::NameRole).toString());
        if (name.startsWith(m_buffer, Qt::CaseInsensitive)) {
            view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect
                                                               | QItemSelectionModel::Rows);
            view->scrollTo(index);
            return;
        }
    }
}
