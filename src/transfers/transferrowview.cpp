/*
 * Presents one task by polling it: refresh() reads the task's fields and derives every text, bar
 * value and visibility from its phase, so it can be called at any time and after any change of
 * phase. Clicks go to the shared queue, followed by a refresh instead of waiting for the window's
 * next tick. Two local widgets keep long texts from widening the row: one elides a single line,
 * the other wraps error text and sets its own height.
 */
#include "transfers/transferrowview.h"

#include "model/bytecountformatter.h"
#include "model/l10n.h"
#include "platform/pathcodec.h"
#include "transfers/transferqueue.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QResizeEvent>
#include <QStyle>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The bar counts thousandths of the task instead of bytes, since QProgressBar takes int values and
// a large transfer's byte count would overflow them.
constexpr int progressScale = 1000;

// A label that truncates long texts in the middle instead of growing the window.
class MiddleElidedLabel : public QLabel
{
public:
    using QLabel::QLabel;
    // The small fixed width keeps the text's length out of the layout's calculations; the stretch
    // in the row decides the real width.
    QSize minimumSizeHint() const override { return {20, QLabel::minimumSizeHint().height()}; }
    QSize sizeHint() const override { return {20, QLabel::sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // Painting by hand bypasses QLabel's own colour handling, so the palette role is read
        // here; the constructor's change of WindowText on the detail label works through it.
        painter.setPen(palette().color(foregroundRole()));
        const QStringList lines = text().split(QLatin1Char('\n'));
        // The text is drawn as one line, so line breaks are turned into separators: "a\nb" is
        // shown as "a · b".
        const QString shown = lines.join(QStringLiteral(" · "));
        painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(shown, Qt::ElideMiddle, contentsRect().width()));
    }
};

// The status of a failed task: "Error: " and each error line on a line of its own, in red,
// wrapped to the row's width instead of cut, as tall as its text up to a few lines and
// scrolling beyond, so that the row stays small and every line can still be read,
// selected and copied.
class ErrorLines : public QPlainTextEdit
{
public:
    // Counts lines as wrapped on screen, not error lines: one long error may use up several.
    static constexpr int mostLinesShown = 6;

    ErrorLines()
    {
        setReadOnly(true);
        // Must follow setReadOnly(), which sets the interaction flags itself and would drop
        // selection by keyboard.
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setFrameShape(QFrame::NoFrame);
        // Paths may have no spaces to break at, and with the horizontal scroll bar off an unbroken
        // one would run out of sight.
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setTabChangesFocus(true);
        setFocusPolicy(Qt::StrongFocus);
        document()->setDocumentMargin(0);
        viewport()->setAutoFillBackground(false);
        // The width is whatever the row offers, and the height is the one fitHeight() last set,
        // which sizeHint() reports back to the layout.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        QPalette red = palette();
        red.setColor(QPalette::Text, QColor(Qt::red));
        setPalette(red);
    }

    // Keeps where the user scrolled and what they selected while the text stays the same:
    // the row is refreshed several times a second while other tasks run.
    void showText(const QString &text)
    {
        if (text == m_text)
            return;
        m_text = text;
        setPlainText(text);
        fitHeight();
    }

    QSize sizeHint() const override { return {20, height()}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QPlainTextEdit::resizeEvent(event);
        // fitHeight() itself changes the height and so causes another resize; reacting to width
        // alone, the only thing that alters wrapping, keeps that from going round in circles.
        if (event->size().width() != event->oldSize().width())
            fitHeight();
    }

private:
    // Only the first lines are laid out: a task of many failures costs no more here than
    // one of a few. Measured line by line: a name's characters may come from a taller
    // font than the row's.
    void fitHeight()
    {
        qreal text = 0;
        int lines = 0;
        for (QTextBlock block = document()->begin(); block.isValid() && lines < mostLinesShown;
             block = block.next()) {
            (void)blockBoundingRect(block); // lays the block out at the current width
            const QTextLayout *layout = block.layout();
            // The limit holds across blocks: errors wrapping to 2, 3 and 4 lines contribute 2, 3
            // and 1, and the loops stop at six.
            for (int i = 0; i < layout->lineCount() && lines < mostLinesShown; ++i, ++lines)
                text += layout->lineAt(i).height();
        }
        const QMargins margins = contentsMargins();
        // Rounded up, since a fraction cut off would clip the last line.
        const int wanted = int(std::ceil(text)) + margins.top() + margins.bottom();
        if (wanted != height())
            setFixedHeight(wanted);
    }

    QString m_text;
};

QIcon themedIcon(const char *name, QStyle::StandardPixmap fallback, const QWidget *w)
{
    return QIcon::fromTheme(QString::fromLatin1(name), w->style()->standardIcon(fallback));
}

void setButtonText(QToolButton *button, const QString &text)
{
    // The buttons show only an icon, so the tooltip and the accessible name are where their
    // meaning is put into words.
    button->setToolTip(text);
    button->setAccessibleName(text);
}

} // namespace

QString TransferRowView::formatByteCount(qint64 bytes)
{
    return ByteCountFormatter::string(bytes);
}

TransferRowView::TransferRowView(TransferTaskPtr task, QWidget *parent)
    : QWidget(parent), m_task(std::move(task)), m_titleLabel(new MiddleElidedLabel),
      m_progressBar(new QProgressBar), m_detailLabel(new MiddleElidedLabel),
      m_errorLines(new ErrorLines), m_pauseButton(new QToolButton), m_cancelButton(new QToolButton)
{
    QFont titleFont = m_titleLabel->font();
    titleFont.setPointSize(12);
    titleFont.setWeight(QFont::Medium);
    m_titleLabel->setFont(titleFont);

    QFont detailFont = m_detailLabel->font();
    detailFont.setPointSize(11);
    m_detailLabel->setFont(detailFont);
    QPalette secondary = m_detailLabel->palette();
    // Borrows the placeholder colour to make the status line look secondary while still following
    // the theme.
    secondary.setColor(QPalette::WindowText, secondary.color(QPalette::PlaceholderText));
    m_detailLabel->setPalette(secondary);
    // The error text takes the status line's place, so it uses the same font.
    m_errorLines->setFont(detailFont);

    m_progressBar->setRange(0, progressScale);
    m_progressBar->setValue(0);
    m_progressBar->setTextVisible(false);
    m_progressBar->setMaximumHeight(10);

    for (QToolButton *button : {m_pauseButton, m_cancelButton}) {
        button->setAutoRaise(true);
        button->setFixedWidth(20);
        button->setIconSize({16, 16});
    }
    m_cancelButton->setIcon(themedIcon("process-stop", QStyle::SP_DialogCancelButton, this));
    setButtonText(m_cancelButton, L10n::tr(QStringLiteral("Cancelar"), QStringLiteral("Cancel")));
    connect(m_pauseButton, &QToolButton::clicked, this, &TransferRowView::pauseClicked);
    connect(m_cancelButton, &QToolButton::clicked, this, &TransferRowView::cancelClicked);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(4);
    top->addWidget(m_titleLabel, 1);
    top->addSpacing(2);
    top->addWidget(m_pauseButton);
    top->addWidget(m_cancelButton);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 4);
    layout->setSpacing(3);
    layout->addLayout(top);
    layout->addWidget(m_progressBar);
    layout->addWidget(m_detailLabel);
    layout->addWidget(m_errorLines);

    // Needs every child widget to exist; it fills the row in before it is first shown.
    refresh();
}

void TransferRowView::refresh()
{
    const TransferTask &t = *m_task;
    m_titleLabel->setText(t.title());
    // With no total yet, or only empty files, this avoids dividing by zero and leaves the bar
    // empty.
    const double ratio = t.totalBytes < 1 ? 0.0 : double(t.completedBytes) / double(t.totalBytes);
    const QString doneOfTotal = QStringLiteral("%1 %2 %3")
                                    .arg(formatByteCount(t.completedBytes),
                                         L10n::tr(QStringLiteral("de"), QStringLiteral("of")),
                                         formatByteCount(t.totalBytes));
    const QString separator = QStringLiteral(" · ");
    // Both flags start true and the phases switch them off, so each refresh sets every visibility
    // afresh and nothing lingers from an earlier phase.
    bool buttons = true;
    bool bar = true;
    switch (t.state.phase) {
    case TransferTask::Phase::queued:
        m_progressBar->setValue(0);
        m_detailLabel->setText(L10n::tr(QStringLiteral("En cola…"), QStringLiteral("Queued…")));
        // A task that has not started offers neither pause nor cancel in its row.
        buttons = false;
        break;
    case TransferTask::Phase::preparing:
        m_progressBar->setValue(0);
        m_detailLabel->setText(
            L10n::tr(QStringLiteral("Preparando…"), QStringLiteral("Preparing…")));
        break;
    case TransferTask::Phase::running: {
        // 300 of 400 bytes gives 750. The clamp keeps the bar full if more bytes are copied than
        // the total foresaw.
        m_progressBar->setValue(int(std::lround(std::clamp(ratio, 0.0, 1.0) * progressScale)));
        QString line = doneOfTotal;
        // The speed is left out while it is zero, as it is before a first measurement has been
        // taken.
        if (t.bytesPerSecond > 0)
            line += separator + formatByteCount(qint64(t.bytesPerSecond)) + QStringLiteral("/s");
        if (!t.currentFileName.isEmpty())
            line += separator + PathCodec::displayName(t.currentFileName);
        m_detailLabel->setText(line);
        break;
    }
    case TransferTask::Phase::paused:
        m_progressBar->setValue(int(std::lround(std::clamp(ratio, 0.0, 1.0) * progressScale)));
        m_detailLabel->setText(doneOfTotal + separator
                               + L10n::tr(QStringLiteral("En pausa"), QStringLiteral("Paused")));
        break;
    case TransferTask::Phase::done:
        buttons = false;
        if (t.skippedEverything()) {
            // Nothing was written: no full bar that would say otherwise.
            bar = false;
            m_detailLabel->setText(
                t.kind == FileOperations::Kind::copy
                    ? L10n::tr(QStringLiteral("No se copió nada"), QStringLiteral("Nothing copied"))
                    : L10n::tr(QStringLiteral("No se movió nada"),
                               QStringLiteral("Nothing moved")));
            break;
        }
        // Set directly instead of from the ratio, which would be 0 for a finished task whose files
        // were all empty.
        m_progressBar->setValue(progressScale);
        m_detailLabel->setText(L10n::tr(QStringLiteral("Completado"), QStringLiteral("Done"))
                               + separator + formatByteCount(t.totalBytes));
        break;
    case TransferTask::Phase::cancelled:
        // The bar stays where the task stopped.
        m_detailLabel->setText(L10n::tr(QStringLiteral("Cancelado"), QStringLiteral("Cancelled")));
        buttons = false;
        break;
    case TransferTask::Phase::failed:
        // The header knows this widget only as a QPlainTextEdit because ErrorLines is local to
        // this file; the cast holds as long as the constructor creates an ErrorLines.
        static_cast<ErrorLines *>(m_errorLines)
            ->showText(QStringLiteral("Error: ") + t.state.failureText);
        buttons = false;
        break;
    }
    const bool failed = t.state.phase == TransferTask::Phase::failed;
    // Exactly one of the status line and the error text is visible at a time.
    m_detailLabel->setVisible(!failed);
    m_errorLines->setVisible(failed);
    m_progressBar->setVisible(bar);
    m_pauseButton->setVisible(buttons);
    m_cancelButton->setVisible(buttons);
    if (t.state.phase == TransferTask::Phase::paused) {
        m_pauseButton->setIcon(themedIcon("media-playback-start", QStyle::SP_MediaPlay, this));
        setButtonText(m_pauseButton,
                      L10n::tr(QStringLiteral("Reanudar"), QStringLiteral("Resume")));
    } else {
        m_pauseButton->setIcon(themedIcon("media-playback-pause", QStyle::SP_MediaPause, this));
        setButtonText(m_pauseButton, L10n::tr(QStringLiteral("Pausar"), QStringLiteral("Pause")));
    }
}

void TransferRowView::pauseClicked()
{
    TransferQueue::shared().togglePause(m_task);
    // Still valid if the queue change rebuilt the rows meanwhile: rebuildRows() only hides this
    // row and defers its deletion.
    refresh();
}

void TransferRowView::cancelClicked()
{
    TransferQueue::shared().cancel(m_task);
    refresh();
}
