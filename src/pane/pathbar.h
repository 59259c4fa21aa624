#pragma once

#include <QUrl>
#include <QWidget>

// The path bar of a pane: one clickable segment per folder from the root down to the
// shown folder; leading segments give way to "…" when space is short. The active
// pane's bar has a tinted rounded background. Main thread.
class PathBar : public QWidget
{
    Q_OBJECT
public:
    explicit PathBar(QWidget *parent = nullptr);

    QUrl url() const { return m_url; }
    void setUrl(const QUrl &url);
    bool isActive() const { return m_active; }
    void setActive(bool active);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The folder of each segment, root first (for tests and accessibility).
    QList<QUrl> segmentURLs() const;

Q_SIGNALS:
    void segmentClicked(const QUrl &url);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    struct Segment {
        QString title;
        QUrl url;
        QRect rect;
    };
    QList<Segment> layoutSegments() const;
    int segmentAt(const QPoint &pos) const;

    QUrl m_url;
    bool m_active = false;
    int m_hovered = -1;
};
