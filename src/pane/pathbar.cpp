/*
 * Draws a local folder's path as a row of clickable names and reports the folder of the one
 * clicked. segmentURLs() splits the path, layoutSegments() decides which names fit and where, and
 * painting, hovering and clicking all ask it afresh. No layout is stored, so hit areas match what
 * is drawn at the current width. The hovered index counts shown segments, the ellipsis included,
 * not folders of the path.
 */
#include "pane/pathbar.h"
#include "platform/pathcodec.h"

#include <QDir>
#include <QMouseEvent>
#include <QPainter>

#include <QPainterPath>
#include <algorithm>

namespace {
const QString separator = QStringLiteral("  \u203a  ");
const QString ellipsis = QStringLiteral("\u2026");
constexpr int horizontalPadding = 6;
constexpr int maximumLastNameWidth = 220;
} // namespace

PathBar::PathBar(QWidget *parent) : QWidget(parent)
{
    // Without tracking, moves arrive only while a button is held, and the hover colour would not
    // follow the pointer.
    setMouseTracking(true);
    // Takes what room there is, but never less than the last folder's name.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

void PathBar::setUrl(const QUrl &url)
{
    if (url == m_url)
        return;
    m_url = url;
    // The old index would point into another path's segments.
    m_hovered = -1;
    setToolTip(url.isLocalFile() ? PathCodec::displayName(PathCodec::fromUrl(url))
                                 : url.toString());
    // The minimum width depends on the last name, so the parent layout has to ask for it again.
    updateGeometry();
    update();
}

void PathBar::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    update();
}

QSize PathBar::sizeHint() const
{
    return {300, fontMetrics().height() + 8};
}

QSize PathBar::minimumSizeHint() const
{
    // Room for the last folder's name (long names up to a limit, then elided).
    const QList<QUrl> urls = segmentURLs();
    // A bar without segments keeps this 40 pixel floor. A last name 100 pixels wide asks for 100 +
    // 1 + 12 = 113, while one of 400 is held at 220.
    int width = 40;
    if (!urls.isEmpty()) {
        const QString path = urls.constLast().toLocalFile();
        const QString last = path == QLatin1String("/") ? path
                                                        : path.mid(path.lastIndexOf('/') + 1);
        width = std::clamp(fontMetrics().horizontalAdvance(last) + 1 + 2 * horizontalPadding, 40,
                           maximumLastNameWidth);
    }
    return {width, fontMetrics().height() + 8};
}

// Walks from the folder up to the root, prepending each step: "/home/ana" gives "/", "/home",
// "/home/ana". A URL that is not local gives an empty list, and the bar then shows no names.
QList<QUrl> PathBar::segmentURLs() const
{
    QList<QUrl> urls;
    if (!m_url.isLocalFile())
        return urls;
    QString path = QDir::cleanPath(PathCodec::fromUrl(m_url));
    while (true) {
        urls.prepend(PathCodec::toUrl(path));
        if (path == QLatin1String("/") || path.isEmpty())
            break;
        const int slash = path.lastIndexOf(QLatin1Char('/'));
        // A slash at position 0, as in "/home", leaves the root as parent. Taking the text left of
        // it would give an empty path and lose the root segment.
        path = slash <= 0 ? QStringLiteral("/") : path.left(slash);
    }
    return urls;
}

QList<PathBar::Segment> PathBar::layoutSegments() const
{
    QList<Segment> segments;
    const QList<QUrl> urls = segmentURLs();
    for (const QUrl &url : urls) {
        const QString path = PathCodec::fromUrl(url);
        // The root has no text after its slash, so it is named by the slash itself.
        QString title = path == QLatin1String("/")
                            ? QStringLiteral("/")
                            : PathCodec::displayName(path.mid(path.lastIndexOf('/') + 1));
        segments.append({title, url, {}});
    }
    const QFontMetrics metrics = fontMetrics();
    const int sepWidth = metrics.horizontalAdvance(separator);
    // Width needed from segment first onwards: both paddings, the ellipsis with its separator if
    // asked for, the names, and a separator before each name but the first.
    auto totalWidth = [&](int first, bool elided) {
        int width = 2 * horizontalPadding;
        if (elided)
            width += metrics.horizontalAdvance(ellipsis) + sepWidth;
        for (int i = first; i < segments.size(); ++i)
            width += metrics.horizontalAdvance(segments[i].title) + (i > first ? sepWidth : 0);
        return width;
    };
    // Drop leading segments until the rest fits; the last one always stays.
    int first = 0;
    // With a width of 200, names of 5, 40, 40 and 60, separators of 20 and an ellipsis of 10, the
    // needs are 217, then 222 with the ellipsis, then 162, so first ends at 2.
    while (first < segments.size() - 1 && totalWidth(first, first > 0) > width())
        ++first;
    QList<Segment> shown;
    int x = horizontalPadding;
    // Too narrow for the ellipsis and the last name: the name goes first.
    if (first > 0 && totalWidth(first, true) <= width()) {
        // The ellipsis leads to the deepest hidden folder, the parent of the first name shown.
        Segment more{ellipsis, segments[first - 1].url, {}};
        const int w = metrics.horizontalAdvance(ellipsis) + 1;
        more.rect = QRect(x, 0, w, height());
        shown.append(more);
        x += w + sepWidth;
    }
    for (int i = first; i < segments.size(); ++i) {
        Segment s = segments[i];
        // One pixel of slack: advances are rounded down, and eliding to the exact
        // rounded width would drop short names altogether.
        const int w = qMin(metrics.horizontalAdvance(s.title) + 1,
                           qMax(0, width() - x - horizontalPadding));
        s.rect = QRect(x, 0, w, height());
        shown.append(s);
        x += w + sepWidth;
    }
    return shown;
}

int PathBar::segmentAt(const QPoint &pos) const
{
    const QList<Segment> segments = layoutSegments();
    // Three extra pixels on either side make narrow names such as "/" easier to hit. Where two
    // widened areas meet, the left one wins.
    for (int i = 0; i < segments.size(); ++i)
        if (segments[i].rect.adjusted(-3, 0, 3, 0).contains(pos))
            return i;
    return -1;
}

void PathBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_active) {
        QColor tint = palette().color(QPalette::Highlight);
        tint.setAlphaF(0.16f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint);
        painter.drawRoundedRect(QRectF(rect()), 5, 5);
    }
    const QList<Segment> segments = layoutSegments();
    const QFontMetrics metrics = fontMetrics();
    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.5f);
    for (int i = 0; i < segments.size(); ++i) {
        const Segment &s = segments[i];
        painter.setPen(i == m_hovered ? palette().color(QPalette::Highlight)
                                      : palette().color(QPalette::WindowText));
        // A name laid out in full has one pixel to spare, so an advance of 50 in a width of 51
        // fits. Equal or less means the layout cut it, and it is elided.
        const bool fits = metrics.horizontalAdvance(s.title) < s.rect.width();
        painter.drawText(s.rect, Qt::AlignVCenter | Qt::AlignLeft,
                         fits ? s.title
                              : metrics.elidedText(s.title, Qt::ElideMiddle, s.rect.width()));
        if (i + 1 < segments.size()) {
            painter.setPen(secondary);
            // right() + 1 is the first pixel after the name, where the layout left a gap exactly
            // one separator wide. The sign is centred there without its spaces.
            painter.drawText(QRect(s.rect.right() + 1, 0, metrics.horizontalAdvance(separator),
                                   height()),
                             Qt::AlignVCenter | Qt::AlignHCenter, separator.trimmed());
        }
    }
}

void PathBar::mouseMoveEvent(QMouseEvent *event)
{
    const int hovered = segmentAt(event->position().toPoint());
    // Repaints only when the pointer crosses into another segment, not on every move.
    if (hovered != m_hovered) {
        m_hovered = hovered;
        update();
    }
}

void PathBar::leaveEvent(QEvent *)
{
    m_hovered = -1;
    update();
}

void PathBar::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const int index = segmentAt(event->position().toPoint());
    if (index < 0)
        return;
    Q_EMIT segmentClicked(layoutSegments().at(index).url);
}
