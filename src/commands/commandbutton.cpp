/*
 * Draws a command's button and measures the space it needs. titleArea() is the shared geometry:
 * shownTitle() cuts the text to its width, and paintEvent() places both the title and, in the
 * subtle style, the dot to its left. sizeHint() adds up the same margins and dot width, so the
 * measuring and the drawing must change together.
 */
#include "commands/commandbutton.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

CommandButton::CommandButton(const QString &title, const QColor &accent, bool colorful,
                             QWidget *parent)
    : QAbstractButton(parent), m_accent(accent), m_colorful(colorful)
{
    setText(title);
    setCursor(Qt::PointingHandCursor);
    // A click runs the command and leaves the keyboard in the pane: a button holding the
    // focus would run it again on Space or Return.
    setFocusPolicy(Qt::NoFocus);
    // The interface's own text size: the small control size of other desktops reads
    // larger here, and the titles must fit the bar whole.
    QFont f = font();
    f.setWeight(colorful ? QFont::DemiBold : QFont::Medium);
    setFont(f);
}

// The dot is 65% of the title's size but at least 5 points: a 10 point font gives 6.5, and a 7
// point one gives 5 instead of 4.55.
QFont CommandButton::dotFont() const
{
    QFont f = font();
    f.setPointSizeF(std::max(5.0, f.pointSizeF() * 0.65));
    f.setBold(true);
    return f;
}

// A title 40 pixels wide asks for 2 * 6 + 40 + 2 = 54 pixels, plus the dot's width in the subtle
// style.
QSize CommandButton::sizeHint() const
{
    int width = 2 * margin + fontMetrics().horizontalAdvance(text()) + 2;
    if (!m_colorful)
        width += QFontMetrics(dotFont()).horizontalAdvance(QStringLiteral("● "));
    return QSize(width, 22);
}

// setLeft() moves only the left edge, so the right margin is kept when room is made for the dot.
QRect CommandButton::titleArea() const
{
    QRect area = rect().adjusted(margin, 0, -margin, 0);
    if (!m_colorful)
        area.setLeft(area.left() + QFontMetrics(dotFont()).horizontalAdvance(QStringLiteral("● ")));
    return area;
}

QString CommandButton::shownTitle() const
{
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, titleArea().width());
}

void CommandButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the one-pixel outline on whole pixels, which keeps it sharp
    // under antialiasing.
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

    const QRect area = titleArea();
    if (!m_colorful) {
        const QFont small = dotFont();
        QColor dot = m_accent;
        dot.setAlphaF(0.85f);
        p.setFont(small);
        p.setPen(dot);
        const QString bullet = QStringLiteral("● ");
        const int dotWidth = QFontMetrics(small).horizontalAdvance(bullet);
        // Starts one dot width left of the title, which is exactly at the plate's margin, and one
        // pixel higher than the title's area.
        p.drawText(QRect(area.left() - dotWidth, area.top() - 1, dotWidth, area.height()),
                   Qt::AlignVCenter, bullet);
    }
    p.setFont(font());
    p.setPen(m_colorful ? QColor(Qt::white) : palette().color(QPalette::WindowText));
    p.drawText(area, Qt::AlignVCenter | (m_colorful ? Qt::AlignHCenter : Qt::AlignLeft),
               shownTitle());
}
