/*
 * Lets a splitter's owner decide where a dragged divider may go. The handle turns mouse positions
 * into a divider index and a proposed position, dragDivider passes these through the installed
 * rule, and QSplitter then moves the divider. Sizes set through QSplitter's own setSizes do not
 * consult the rule.
 */
#include "app/dividersplitter.h"

#include <QMouseEvent>
#include <QPainter>
#include <QSplitterHandle>

namespace {

// A wide enough grip drawn as a one-pixel line; drags go through the splitter's rule.
class DividerHandle : public QSplitterHandle
{
public:
    DividerHandle(Qt::Orientation orientation, DividerSplitter *parent)
        : QSplitterHandle(orientation, parent), m_splitter(parent)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::Mid));
        if (orientation() == Qt::Horizontal) {
            const int x = width() / 2;
            painter.drawLine(x, 0, x, height());
        } else {
            const int y = height() / 2;
            painter.drawLine(0, y, width(), y);
        }
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton) {
            // Where in the grip the drag began. Grabbed 2 pixels in, with the mouse now at 302 in
            // the splitter, the handle is asked to go to 300 and does not jump under the cursor.
            m_offset = pick(event->position().toPoint());
            m_dragging = true;
        }
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!m_dragging || !(event->buttons() & Qt::LeftButton))
            return;
        const int pos = pick(mapToParent(event->position().toPoint())) - m_offset;
        // QSplitter keeps a hidden handle before its first widget, so handle 1 is divider 0;
        // dragDivider adds the one back.
        const int divider = m_splitter->indexOf(this) - 1;
        m_splitter->dragDivider(divider, pos);
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            m_dragging = false;
    }

private:
    int pick(const QPoint &p) const { return orientation() == Qt::Horizontal ? p.x() : p.y(); }

    DividerSplitter *m_splitter;
    int m_offset = 0;
    bool m_dragging = false;
};

} // namespace

DividerSplitter::DividerSplitter(Qt::Orientation orientation, QWidget *parent)
    : QSplitter(orientation, parent)
{
    setChildrenCollapsible(false);
    setHandleWidth(5);
    setOpaqueResize(true);
}

QSplitterHandle *DividerSplitter::createHandle()
{
    return new DividerHandle(orientation(), this);
}

int DividerSplitter::constrain(int divider, int proposed) const
{
    // Without a rule the proposed position stands.
    return m_rule ? m_rule(divider, proposed) : proposed;
}

void DividerSplitter::dragDivider(int divider, int position)
{
    if (divider < 0 || divider + 1 >= count())
        return;
    moveSplitter(constrain(divider, position), divider + 1);
}
