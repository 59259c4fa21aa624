#pragma once

#include <QAbstractButton>
#include <QColor>

// One command's button on the bar: a rounded plate in the section's accent (colourful
// style) or a neutral plate with an accent dot (subtle style); the title is cut in the
// middle when it does not fit. It takes no keyboard focus. Main thread.
class CommandButton : public QAbstractButton
{
    Q_OBJECT
public:
    CommandButton(const QString &title, const QColor &accent, bool colorful,
                  QWidget *parent = nullptr);

    QColor accent() const { return m_accent; }
    bool isColorful() const { return m_colorful; }
    QSize sizeHint() const override;
    // The title as drawn: cut in the middle with "…" when it does not fit.
    QString shownTitle() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    static constexpr int margin = 6; // between the plate's edge and its content
    QFont dotFont() const;
    QRect titleArea() const;

    QColor m_accent;
    bool m_colorful;
};
