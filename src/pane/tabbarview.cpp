/*
 * Shows a row of tab tiles and turns presses, close clicks and drags on them into delegate calls.
 * update() fits the number of tiles to the titles and gives each tile its index, which the tile
 * hands back through the strip's private methods. A press does not move the highlight by itself;
 * that takes another update(). A drag leaves as text made by payload(), and a strip that receives
 * one hands the text to its delegate, for which parsePayload() is the inverse.
 */
#include "pane/tabbarview.h"

#include "model/l10n.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

namespace {
QString newTabText()
{
    return L10n::tr(QStringLiteral("Nueva pestaña"), QStringLiteral("New Tab"));
}
QString closeTabText()
{
    return L10n::tr(QStringLiteral("Cerrar pestaña"), QStringLiteral("Close Tab"));
}

QIcon themedIcon(const char *name, QStyle::StandardPixmap fallback)
{
    QIcon icon = QIcon::fromTheme(QLatin1String(name));
    return icon.isNull() ? QApplication::style()->standardIcon(fallback) : icon;
}
} // namespace

// One tile of the strip. Owned by the strip's layout; never deleted while it handles an
// event (the strip defers deletion).
class TabItemView : public QWidget
{
public:
    TabItemView(TabBarView *strip) : QWidget(strip), m_strip(strip)
    {
        setAttribute(Qt::WA_Hover);
        setFixedHeight(24);
        setMinimumWidth(70);
        setMaximumWidth(200);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        m_close = new QToolButton(this);
        m_close->setAutoRaise(true);
        m_close->setIcon(themedIcon("window-close", QStyle::SP_TitleBarCloseButton));
        m_close->setIconSize(QSize(8, 8));
        m_close->setFixedSize(14, 14);
        m_close->setAccessibleName(closeTabText());
        m_close->setToolTip(closeTabText() + QStringLiteral(" (Ctrl+W)"));
        m_icon = new QLabel(this);
        m_icon->setFixedSize(12, 12);
        m_title = new QLabel(this);
        // A label guesses the format by default, so a title that looks like markup would be
        // rendered as such.
        m_title->setTextFormat(Qt::PlainText);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(5, 0, 10, 0);
        row->setSpacing(3);
        row->addWidget(m_close);
        row->addSpacing(0);
        row->addWidget(m_icon);
        row->addSpacing(1);
        row->addWidget(m_title, 1);
        // The index is read at the click, not at the connection, because a reused tile can stand
        // for another tab by then.
        QObject::connect(m_close, &QToolButton::clicked, strip, [this] {
            if (m_strip)
                m_strip->tabCloseClicked(m_index);
        });
    }

    void configure(int index, const QString &title, bool selected, bool closable)
    {
        m_index = index;
        m_fullTitle = title;
        m_selected = selected;
        m_closable = closable;
        setToolTip(title);
        m_close->setVisible(closable);
        // Without a close button the icon starts 9 from the edge.
        layout()->setContentsMargins(closable ? 5 : 9, 0, 10, 0);
        m_icon->setPixmap(m_folder.pixmap(12, 12, selected ? QIcon::Normal : QIcon::Disabled));
        QFont font = m_title->font();
        // A font sized in pixels reports -1 points; the floor of 8 keeps the size valid in that
        // case too.
        font.setPointSizeF(qMax(8.0, QApplication::font().pointSizeF()));
        font.setWeight(selected ? QFont::DemiBold : QFont::Normal);
        m_title->setFont(font);
        QPalette pal = m_title->palette();
        // Taken from the tile's palette, which is not changed here, rather than from the label's,
        // which keeps the faded colour of an earlier call.
        QColor text = palette().color(QPalette::WindowText);
        if (!selected)
            text.setAlphaF(0.6f);
        pal.setColor(QPalette::WindowText, text);
        m_title->setPalette(pal);
        // Comes after setFont(), since the text is measured with the title's font.
        elideTitle();
        updateGeometry(); // the width follows the title
        update();
    }

    bool isSelected() const { return m_selected; }
    bool isClosable() const { return m_closable; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        elideTitle();
    }

    QSize sizeHint() const override
    {
        // Measures the full title, not the label's text: a hint from elided text would keep a
        // narrowed tile narrow. A text of 100 with a close button asks for 100 + 19 + 33 = 152,
        // without one for 142; a text of 10 gives 62 and is raised to 70.
        const int text = QFontMetrics(m_title->font()).horizontalAdvance(m_fullTitle);
        return {qBound(70, text + (m_closable ? 14 + 5 : 9) + 12 + 4 + 3 + 10 + 4, 200), 24};
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = m_selected ? palette().color(QPalette::Highlight)
                                 : palette().color(QPalette::WindowText);
        fill.setAlphaF(m_selected ? 0.22f : 0.055f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        m_didStartDrag = false;
        m_pressPos = event->position().toPoint();
        // The press selects at once; the strip may be updated before this returns.
        if (m_strip)
            m_strip->tabPressed(m_index);
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!(event->buttons() & Qt::LeftButton) || m_didStartDrag || !m_strip)
            return;
        // Small shakes of the hand stay a plain press. With a start distance of 10, 6 across and 3
        // down is 9 and does nothing; 6 and 4 starts the drag.
        if ((event->position().toPoint() - m_pressPos).manhattanLength()
            < QApplication::startDragDistance())
            return;
        m_didStartDrag = true; // one press starts at most one drag
        // The press position is in the tile's coordinates, and the picture is of the whole tile,
        // so it serves as the hot spot unchanged.
        m_strip->tabDragged(m_index, grab(), m_pressPos);
    }

private:
    void elideTitle()
    {
        const int room = qMax(0, m_title->width());
        // Elided from the full title each time, so a tile that widens gets its letters back.
        m_title->setText(
            room > 0 ? QFontMetrics(m_title->font()).elidedText(m_fullTitle, Qt::ElideRight, room)
                     : m_fullTitle);
    }

    QPointer<TabBarView> m_strip;
    QToolButton *m_close;
    QLabel *m_icon;
    // Made once: the pane configures its tiles on every change of its listing, each
    // keystroke of a filter included, and a fallback icon is read from its file anew.
    const QIcon m_folder = themedIcon("folder", QStyle::SP_DirIcon);
    QLabel *m_title;
    QString m_fullTitle;
    int m_index = 0;
    bool m_selected = false;
    bool m_closable = false;
    bool m_didStartDrag = false;
    QPoint m_pressPos;
};

TabBarView::TabBarView(QWidget *parent) : QWidget(parent)
{
    setAcceptDrops(true);
    setFixedHeight(stripHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(8, 0, 8, 0);
    outer->setSpacing(6);
    // The tiles have a layout of their own so that new ones can be appended and still stand before
    // the add button.
    m_stack = new QHBoxLayout;
    m_stack->setSpacing(4);
    m_stack->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(m_stack);
    m_addButton = new QToolButton(this);
    m_addButton->setAutoRaise(true);
    m_addButton->setIcon(themedIcon("list-add", QStyle::SP_FileDialogNewFolder));
    m_addButton->setFixedWidth(20);
    m_addButton->setAccessibleName(newTabText());
    m_addButton->setToolTip(newTabText() + QStringLiteral(" (Ctrl+T)"));
    outer->addWidget(m_addButton);
    outer->addStretch(1);
    connect(m_addButton, &QToolButton::clicked, this, [this] {
        if (m_delegate)
            m_delegate->newTab();
    });
}

TabBarView::~TabBarView() = default;

// Tiles belong to positions, not to tabs: when the first of three tabs closes, the last tile goes
// and the other two are configured anew. A selectedIndex that matches no title leaves no tile
// highlighted.
void TabBarView::update(const QStringList &titles, int selectedIndex)
{
    // Surplus tiles go later: one of them may be the sender of the click being handled.
    while (m_tiles.size() > titles.size()) {
        // Leaves the list, the layout and the screen now, so count() is right at once; only the
        // deletion waits for the event loop.
        QPointer<TabItemView> tile = m_tiles.takeLast();
        if (tile) {
            m_stack->removeWidget(tile);
            tile->hide();
            tile->deleteLater();
        }
    }
    while (m_tiles.size() < titles.size()) {
        auto *tile = new TabItemView(this);
        m_stack->addWidget(tile);
        m_tiles.append(tile);
    }
    const bool closable = titles.size() > 1;
    for (int i = 0; i < titles.size(); ++i)
        m_tiles[i]->configure(i, titles[i], i == selectedIndex, closable);
}

int TabBarView::count() const
{
    return int(m_tiles.size());
}

QWidget *TabBarView::tabWidget(int index) const
{
    return index >= 0 && index < m_tiles.size() ? m_tiles[index].data() : nullptr;
}

bool TabBarView::isTabSelected(int index) const
{
    return index >= 0 && index < m_tiles.size() && m_tiles[index]->isSelected();
}

bool TabBarView::isTabClosable(int index) const
{
    return index >= 0 && index < m_tiles.size() && m_tiles[index]->isClosable();
}

void TabBarView::tabPressed(int index)
{
    if (m_delegate)
        m_delegate->tabBarDidSelectTab(this, index);
}

void TabBarView::tabCloseClicked(int index)
{
    if (m_delegate)
        m_delegate->closeTab(index);
}

void TabBarView::tabDragged(int index, const QPixmap &image, const QPoint &hotSpot)
{
    // The drag runs its own event loop: start it from the strip, never from inside the
    // tile's mouse handler, so the tile may go away while the drag is under way.
    QPointer<TabBarView> self(this);
    // The picture is captured by value because the one passed in is a temporary of the tile's
    // handler, gone when the timer fires.
    QTimer::singleShot(0, this, [self, index, image, hotSpot] {
        if (self)
            self->startDrag(index, image, hotSpot);
    });
}

void TabBarView::startDrag(int index, const QPixmap &image, const QPoint &hotSpot)
{
    const QString data = payload(m_paneID, index);
    auto *mime = new QMimeData;
    mime->setData(QLatin1String(paneTabType), data.toUtf8());
    auto *drag = new QDrag(this);
    // The drag owns the data from here on, and Qt disposes of the drag itself after exec().
    drag->setMimeData(mime);
    drag->setPixmap(image);
    drag->setHotSpot(hotSpot);
    // Must precede exec(), which does not return until the drag is over.
    Q_EMIT tabDragStarted(data);
    drag->exec(Qt::MoveAction);
}

void TabBarView::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasFormat(QLatin1String(paneTabType))) {
        // Followed by accept(), which keeps this action; acceptProposedAction() would put back the
        // proposed one. A strip that ignores the enter event gets no move or drop events for that
        // drag.
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void TabBarView::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasFormat(QLatin1String(paneTabType))) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void TabBarView::dropEvent(QDropEvent *event)
{
    if (!event->mimeData()->hasFormat(QLatin1String(paneTabType))) {
        event->ignore();
        return;
    }
    const QString data = QString::fromUtf8(event->mimeData()->data(QLatin1String(paneTabType)));
    event->setDropAction(Qt::MoveAction);
    event->accept();
    // The text goes on unparsed, and it may come from this same strip, so the delegate has to tell
    // a reorder from a move between panes.
    if (m_delegate)
        m_delegate->tabBarDidReceiveDraggedTab(this, data);
}

// For pane "left" and index 2 this gives "left|2". The identifier must be neither empty nor
// contain "|": "|2" and "a|b|2" are both refused by parsePayload().
QString TabBarView::payload(const QString &paneID, int index)
{
    return paneID + QLatin1Char('|') + QString::number(index);
}

std::optional<TabBarView::ParsedPayload> TabBarView::parsePayload(const QString &payload)
{
    // Leading separators are passed over; the identifier runs to the next "|", and the
    // index is everything after it, which must be a whole signed decimal number.
    int start = 0;
    // "||left|-3" gives "left" and -3: the sign is allowed and no range is checked, so the caller
    // must compare the index with its tabs.
    while (start < payload.size() && payload[start] == QLatin1Char('|'))
        ++start;
    const int bar = payload.indexOf(QLatin1Char('|'), start);
    if (start >= payload.size() || bar < 0)
        return std::nullopt;
    const QString id = payload.mid(start, bar - start);
    const QString number = payload.mid(bar + 1);
    if (number.isEmpty())
        return std::nullopt;
    int digitsFrom = 0;
    if (number[0] == QLatin1Char('+') || number[0] == QLatin1Char('-'))
        digitsFrom = 1;
    if (digitsFrom >= number.size())
        return std::nullopt;
    // Checked by hand because toLongLong() ignores spaces around a number, which would let "left|
    // 3" through.
    for (int i = digitsFrom; i < number.size(); ++i)
        if (number[i] < QLatin1Char('0') || number[i] > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    // With the form already checked, what can still fail here is a number too large for 64 bits,
    // such as 9223372036854775808.
    const qint64 index = number.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return ParsedPayload{id, index};
}
