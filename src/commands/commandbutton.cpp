#include "commands/commandbutton.h"

#include <QPainter>
#include <QPainterPath>

CommandButton::CommandButton(
    const QString &title, const QColor &accent, bool colorful, QWidget *parent)
    : QAbstractButton(parent)
    , m_accent(accent)
    , m_colorful(colorful)
{
    setText(title);
    setCursor(Qt::PointingHandCursor);
    QFont f = font();
    f.setPointSizeF(11);
    f.setWeight(colorful ? QFont::DemiBold : QFont::Medium);
    setFont(f);
}

QSize CommandButton::sizeHint() const
{
    return QSize(fontMetrics().horizontalAdvance(text()) + 24, 22);
}

void CommandButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF plate = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(plate, 5, 5);
    QColor fill;
    if (m_colorful) {
        fill = m_accent;
    } else {
        fill = palette().color(QPalette::Button);
        fill.setAlphaF(0.7f);
    }
    if (isDown())
        fill = fill.darker(115);
    p.fillPath(path, fill);
    if (!m_colorful) {
        p.setPen(QPen(palette().color(QPalette::Mid), 1));
        p.drawPath(path);
    }

    QRect area = rect().adjusted(6, 0, -6, 0);
    if (!m_colorful) {
        QFont dotFont = font();
        dotFont.setPointSizeF(7);
        dotFont.setBold(true);
        QColor dot = m_accent;
        dot.setAlphaF(0.85f);
        p.setFont(dotFont);
        p.setPen(dot);
        const QString bullet = QStringLiteral("● ");
        const int dotWidth = QFontMetrics(dotFont).horizontalAdvance(bullet);
        p.drawText(
            QRect(area.left(), area.top() - 1, dotWidth, area.height()), Qt::AlignVCenter, bullet);
        area.setLeft(area.left() + dotWidth);
    }
    p.setFont(font());
    p.setPen(m_colorful ? QColor(Qt::white) : palette().color(QPalette::WindowText));
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width());
    p.drawText(area, Qt::AlignVCenter | (m_colorful ? Qt::AlignHCenter : Qt::AlignLeft), shown);
}
