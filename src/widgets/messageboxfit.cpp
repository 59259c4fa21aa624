#include "widgets/messageboxfit.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QString>
#include <QTextDocument>

#include <algorithm>

namespace {

// The name Qt gives a message box's informative label.
constexpr const char *informativeLabelName = "qt_msgbox_informativelabel";

// Holds a message box's informative label in its place in the box: as tall as the text
// up to half the screen, scrolling beyond. The box sizes itself by its layout's height
// for its width, which this answers within the limit.
class InformativeScroll : public QScrollArea
{
public:
    explicit InformativeScroll(QLabel *label)
    {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFocusPolicy(Qt::NoFocus);
        QSizePolicy policy(QSizePolicy::Minimum, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setWidget(label);
        label->setAutoFillBackground(false);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return std::min(textHeight(width), limit()); }
    QSize minimumSizeHint() const override
    {
        const QSize text = label()->minimumSizeHint();
        return {text.width() + scrollBarWidth(), std::min(text.height(), limit())};
    }
    // Each line on a line of its own, as far as a message box grows before it wraps.
    QSize sizeHint() const override
    {
        const int width = linesWidth();
        const int height = textHeight(width);
        return {width + (height > limit() ? scrollBarWidth() : 0), std::min(height, limit())};
    }

protected:
    // Called for the viewport's resizes: the whole area decides whether the text scrolls.
    void resizeEvent(QResizeEvent *event) override
    {
        QScrollArea::resizeEvent(event);
        const QRect area = contentsRect();
        int width = area.width();
        const bool scrolls = textHeight(width) > area.height();
        if (scrolls)
            width -= scrollBarWidth();
        setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        // Reachable from the keyboard only when there is something to scroll to.
        setFocusPolicy(scrolls ? Qt::TabFocus : Qt::NoFocus);
        label()->resize(width, std::max(textHeight(width), area.height()));
    }

private:
    QLabel *label() const { return static_cast<QLabel *>(widget()); }
    int textHeight(int width) const { return label()->heightForWidth(std::max(width, 1)); }
    // The scroll bar and a gap that keeps the text off it.
    int scrollBarWidth() const { return verticalScrollBar()->sizeHint().width() + 4; }
    // The widest line's width, up to the width at which a message box starts to wrap.
    int linesWidth() const
    {
        const QLabel *l = label();
        const QScreen *s = screen();
        const int most = std::min((s ? s->availableGeometry().width() : 1024) / 2, 500);
        const QString text = l->text();
        if (l->textFormat() == Qt::RichText
            || (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(text)))
            return std::min(l->sizeHint().width(), most);
        const QFontMetrics metrics = l->fontMetrics();
        const QMargins margins = l->contentsMargins();
        // A pixel more than the advance: the layout's fractions must not wrap a line that
        // was measured to fit.
        const int extra = margins.left() + margins.right() + 2 * l->margin() + 1;
        int widest = 0;
        int lines = 0;
        for (qsizetype start = 0; start <= text.size() && widest + extra < most && lines < 5000;
             ++lines) {
            qsizetype end = text.indexOf(QLatin1Char('\n'), start);
            if (end < 0)
                end = text.size();
            widest = std::max(widest, metrics.horizontalAdvance(text.mid(start, end - start)));
            start = end + 1;
        }
        return std::min(widest + extra, most);
    }
    int limit() const
    {
        const QScreen *s = screen();
        const int available = s ? s->availableGeometry().height() : 600;
        return std::max(available / 2, 4 * fontMetrics().lineSpacing());
    }
};

// Puts the box's informative label into a scroll area as the box is shown. The box
// rebuilds its layout whenever its texts, icon or check box change, putting the label
// back in its own place; what it leaves of an earlier scroll area goes.
class Fitter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            fit(static_cast<QMessageBox *>(watched));
        return false;
    }

private:
    static void fit(QMessageBox *box)
    {
        auto *grid = qobject_cast<QGridLayout *>(box->layout());
        if (!grid)
            return;
        for (InformativeScroll *old : box->findChildren<InformativeScroll *>()) {
            if (grid->indexOf(old) < 0) {
                old->hide();
                old->deleteLater();
            }
        }
        // A label the box let go of may wait for its deletion beside the current one.
        QLabel *label = nullptr;
        int index = -1;
        for (QLabel *l : box->findChildren<QLabel *>(QLatin1String(informativeLabelName),
                                                     Qt::FindDirectChildrenOnly)) {
            if (const int i = grid->indexOf(l); i >= 0) {
                label = l;
                index = i;
            }
        }
        if (!label)
            return;
        int row = 0;
        int column = 0;
        int rows = 0;
        int columns = 0;
        grid->getItemPosition(index, &row, &column, &rows, &columns);
        grid->removeWidget(label);
        auto *scroll = new InformativeScroll(label);
        grid->addWidget(scroll, row, column, rows, columns);
        // The box's children were shown before this; one shown later would count only in
        // a later layout, after the box has taken its size.
        scroll->show();
    }
};

} // namespace

namespace MessageBoxFit {

void install(QMessageBox &box)
{
    box.installEventFilter(new Fitter(&box));
}

} // namespace MessageBoxFit
