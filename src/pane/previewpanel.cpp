/*
 * Shows one item at a time from the selection of the pane that last opened it. It copies no
 * selection: the count and the items are asked of the pane on each call, and only the index is
 * kept here. toggle(), reloadData() and the arrow buttons all end in showCurrent(), which brings
 * the preview, counter and buttons in line with that index. Key presses go the other way, through
 * handleKey() to the pane or its table.
 */
#include "pane/previewpanel.h"

#include "model/l10n.h"
#include "pane/filepaneviewcontroller.h"
#include "pane/panekeyhandler.h"
#include "pane/panetableview.h"
#include "pane/previewwidget.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace {
// A reference to the pointer, so that shared() can fill it and exists() can look without creating
// a panel.
PreviewPanel *&instance()
{
    static PreviewPanel *panel = nullptr;
    return panel;
}
} // namespace

PreviewPanel &PreviewPanel::shared()
{
    if (!instance())
        instance() = new PreviewPanel;
    return *instance();
}

bool PreviewPanel::exists()
{
    return instance() != nullptr;
}

PreviewPanel::PreviewPanel()
    : QWidget(nullptr, Qt::Tool), m_preview(new PreviewWidget(this)), m_counter(new QLabel(this)),
      m_previous(new QToolButton(this)), m_next(new QToolButton(this))
{
    setWindowTitle(L10n::tr(QStringLiteral("Vista previa"), QStringLiteral("Preview")));
    resize(520, 560);
    m_previous->setIcon(style()->standardIcon(QStyle::SP_ArrowLeft));
    m_next->setIcon(style()->standardIcon(QStyle::SP_ArrowRight));
    m_previous->setAutoRaise(true);
    m_next->setAutoRaise(true);
    // The buttons need no range check of their own, as setCurrentIndex() ignores an index outside
    // the selection.
    connect(m_previous, &QToolButton::clicked, this, [this] { setCurrentIndex(m_index - 1); });
    connect(m_next, &QToolButton::clicked, this, [this] { setCurrentIndex(m_index + 1); });

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(8, 4, 8, 0);
    bar->addWidget(m_previous);
    bar->addWidget(m_next);
    bar->addStretch(1);
    bar->addWidget(m_counter);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(bar);
    layout->addWidget(m_preview, 1);

    // The panel keeps the keyboard itself, so every key reaches the pane's key map.
    setFocusPolicy(Qt::StrongFocus);
    // Runs once the child widgets exist, those inside the preview included; a child added later
    // would keep its own focus policy.
    const QList<QWidget *> children = findChildren<QWidget *>();
    for (QWidget *child : children)
        child->setFocusPolicy(Qt::NoFocus);
}

void PreviewPanel::toggle(FilePaneViewController *pane)
{
    // A panel visible for another pane is not hidden but taken over, starting at the first
    // selected item.
    if (isVisible() && m_pane == pane) {
        hide();
        return;
    }
    m_pane = pane;
    m_index = 0;
    reloadData();
    // Kept above the pane's window by the window manager, as a utility window of it.
    winId();
    QWidget *owner = pane ? pane->window() : nullptr;
    // windowHandle() is null until a native window exists, which is why winId() is called before
    // the first show.
    if (windowHandle() && owner && owner != this && owner->windowHandle())
        windowHandle()->setTransientParent(owner->windowHandle());
    // Done once; later toggles leave the panel where it is.
    if (!m_placed && owner && owner != this) {
        // Over the window it previews for, as the other tool windows open, rather than
        // wherever the window system puts a new window.
        m_placed = true;
        QRect frame(QPoint(), frameGeometry().size().expandedTo(size()));
        frame.moveCenter(owner->frameGeometry().center());
        move(frame.topLeft());
    }
    show();
    raise();
    activateWindow();
    setFocus(Qt::OtherFocusReason);
}

// The pane pointer clears itself when the pane is destroyed, and the selection then counts as
// empty.
int PreviewPanel::numberOfPreviewItems() const
{
    return m_pane ? int(m_pane->selectedCount()) : 0;
}

QUrl PreviewPanel::previewItem(int index) const
{
    if (!m_pane || index < 0)
        return {};
    const std::optional<FileItem> item = m_pane->selectedItem(index);
    return item ? item->url() : QUrl();
}

void PreviewPanel::reloadData()
{
    // The selection may have shrunk: index 4 with three items left becomes 2, and with none left
    // 0.
    m_index = qBound(0, m_index, qMax(0, numberOfPreviewItems() - 1));
    showCurrent();
}

void PreviewPanel::setCurrentIndex(int index)
{
    const int count = numberOfPreviewItems();
    if (index < 0 || index >= count)
        return;
    m_index = index;
    showCurrent();
}

void PreviewPanel::showCurrent()
{
    const int count = numberOfPreviewItems();
    const QUrl url = previewItem(m_index);
    // An empty URL means no pane or no such item. A file already in the preview is not set again,
    // so it is not read anew when only the count changed.
    if (url.isEmpty())
        m_preview->clear();
    else if (m_preview->item() != url)
        m_preview->setItem(url);
    // The first of three items reads "1 / 3", with only the next button enabled. A single item
    // shows neither counter nor buttons.
    m_counter->setText(count > 1 ? QStringLiteral("%1 / %2").arg(m_index + 1).arg(count)
                                 : QString());
    m_previous->setVisible(count > 1);
    m_next->setVisible(count > 1);
    m_previous->setEnabled(m_index > 0);
    m_next->setEnabled(m_index + 1 < count);
}

void PreviewPanel::handleKey(QKeyEvent *event)
{
    // Handled before the pane is looked at, so Escape closes the panel even when its pane is gone.
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    if (!m_pane)
        return;
    if (handlePaneKeyEvent(event, m_pane))
        return;
    // Keys the map leaves (arrows, letters) move the pane's list, also while another
    // view is shown.
    QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(),
                   event->isAutoRepeat(), ushort(event->count()));
    // The table tries the key map again on the copy, which declines it as it did above, and then
    // handles the key itself. sendEvent() returns after delivery, so a copy on the stack is
    // enough.
    QApplication::sendEvent(m_pane->tableView(), &copy);
}

bool PreviewPanel::event(QEvent *event)
{
    // Tab included: it switches panes through the key map rather than moving focus here.
    if (event->type() == QEvent::KeyPress) {
        handleKey(static_cast<QKeyEvent *>(event));
        // Each key press ends here, used or not, so none is left for focus travel.
        return true;
    }
    return QWidget::event(event);
}
