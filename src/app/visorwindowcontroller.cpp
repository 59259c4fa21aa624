#include "app/visorwindowcontroller.h"

#include "app/dualpaneviewcontroller.h"
#include "platform/windowhints.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace {

const char *const performCloseAction = "performClose:";
constexpr int slideMilliseconds = 180;

// The panel: Esc and a close request call onDismiss instead of closing.
class VisorPanel : public QWidget
{
public:
    std::function<void()> onDismiss;

    VisorPanel() : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    {
        setAttribute(Qt::WA_DeleteOnClose, false);
        setObjectName(QStringLiteral("visorPanel"));
    }

protected:
    // A hairline along the top edge sets the panel off the windows behind it.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawLine(0, 0, width(), 0);
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape) {
            if (onDismiss)
                onDismiss();
            event->accept();
            return;
        }
        QWidget::keyPressEvent(event);
    }

    void closeEvent(QCloseEvent *event) override
    {
        event->ignore();
        if (onDismiss)
            onDismiss();
    }
};

} // namespace

int VisorWindowController::visorHeight(int usableHeight)
{
    // Integer arithmetic: 0.45 × h with halves away from zero, free of binary rounding.
    const qint64 scaled = qint64(usableHeight) * 45;
    return int(scaled >= 0 ? (scaled + 50) / 100 : -((-scaled + 50) / 100));
}

std::optional<VisorWindowController::Frames>
VisorWindowController::frames(const QPoint &mouse, const QList<QRect> &screens, int primaryIndex)
{
    if (screens.isEmpty())
        return std::nullopt;
    int chosen = -1;
    for (int i = 0; i < screens.size() && chosen < 0; ++i) {
        if (screens[i].contains(mouse))
            chosen = i;
    }
    if (chosen < 0)
        chosen = primaryIndex >= 0 && primaryIndex < screens.size() ? primaryIndex : 0;
    const QRect usable = screens[chosen];
    const int h = visorHeight(usable.height());
    Frames result;
    result.visible = QRect(usable.left(), usable.top() + usable.height() - h, usable.width(), h);
    result.hidden = result.visible.translated(0, h);
    return result;
}

VisorWindowController::VisorWindowController() : m_dualPane(new DualPaneViewController)
{
    auto *panel = new VisorPanel;
    m_panel = panel;
    panel->resize(800, 400);
    m_dualPane->setSidebarStartsVisible(false);
    m_dualPane->setShowsCommandBar(false);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 1, 0, 0);
    layout->addWidget(m_dualPane);
    m_dualPane->loadView();
    panel->onDismiss = [guard = QPointer<VisorWindowController>(this)] {
        if (guard)
            guard->hide();
    };
    m_slide = new QPropertyAnimation(panel, "geometry", this);
    m_slide->setDuration(slideMilliseconds);
    m_slide->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_slide, &QPropertyAnimation::finished, this, [this] {
        if (!m_isShown) {
            m_panel->QWidget::hide();
        } else {
            // Asked again of the managed window: a withdrawal the window manager handled
            // only after the properties were set (a quick hide and show) cleared them.
            WindowHints::makeStickyPanel(m_panel->windowHandle());
            m_dualPane->focusActivePane();
        }
        Q_EMIT slideFinished();
    });

    CommandResponder::registerForWindow(panel, this);
    panel->winId(); // a native window, so the hints are set before the first mapping
    WindowHints::makeStickyPanel(panel->windowHandle());
}

VisorWindowController::~VisorWindowController()
{
    delete m_panel;
}

std::optional<VisorWindowController::Frames> VisorWindowController::currentFrames() const
{
    QList<QRect> usable;
    const QList<QScreen *> screens = QGuiApplication::screens();
    int primary = 0;
    for (int i = 0; i < screens.size(); ++i) {
        usable << screens[i]->availableGeometry();
        if (screens[i] == QGuiApplication::primaryScreen())
            primary = i;
    }
    return frames(QCursor::pos(), usable, primary);
}

void VisorWindowController::show()
{
    const std::optional<Frames> f = currentFrames();
    if (!f)
        return;
    const quintptr active = WindowHints::activeWindow();
    m_previousWindow = active && active != m_panel->winId() ? active : 0;
    m_slide->stop();
    m_panel->setGeometry(f->hidden);
    // A window manager drops these states when the panel is withdrawn: ask again on every
    // show, before the panel is mapped (or while it still slides away).
    WindowHints::makeStickyPanel(m_panel->windowHandle());
    m_panel->QWidget::show();
    m_panel->raise();
    m_panel->activateWindow();
    m_isShown = true;
    m_slide->setStartValue(f->hidden);
    m_slide->setEndValue(f->visible);
    m_slide->start();
    m_dualPane->focusActivePane();
}

void VisorWindowController::hide()
{
    if (!m_isShown)
        return;
    const std::optional<Frames> f = currentFrames();
    m_isShown = false;
    m_slide->stop();
    if (f) {
        m_slide->setStartValue(m_panel->geometry());
        m_slide->setEndValue(f->hidden);
        m_slide->start();
    } else {
        m_panel->QWidget::hide();
        Q_EMIT slideFinished();
    }
    // The window that had the keyboard before gets it back.
    if (m_previousWindow)
        WindowHints::activateWindow(m_previousWindow);
    m_previousWindow = 0;
}

bool VisorWindowController::performAction(const QString &action)
{
    if (action != QLatin1String(performCloseAction))
        return false;
    hide();
    return true;
}
