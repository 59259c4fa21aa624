#include "tools/internalviewerwindowcontroller.h"

#include "model/fileoperations.h"
#include "model/l10n.h"
#include "platform/dispatch.h"
#include "platform/pathcodec.h"
#include "tools/viewercontent.h"

#include <QApplication>
#include <QButtonGroup>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include <sys/stat.h>

namespace {

std::vector<std::unique_ptr<InternalViewerWindowController>> &openViewers()
{
    static std::vector<std::unique_ptr<InternalViewerWindowController>> list;
    return list;
}

} // namespace

const std::vector<std::unique_ptr<InternalViewerWindowController>> &InternalViewerWindowController::viewers()
{
    return openViewers();
}

void InternalViewerWindowController::show(const QUrl &url)
{
    const QString path = PathCodec::fromUrl(url);
    struct stat st;
    // Only a regular file is ever opened: a FIFO would wait for a writer, a device
    // may never end.
    if (path.isEmpty() || ::stat(PathCodec::encode(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        QApplication::beep();
        return;
    }
    auto viewer = std::unique_ptr<InternalViewerWindowController>(new InternalViewerWindowController(url));
    InternalViewerWindowController *shown = viewer.get();
    openViewers().push_back(std::move(viewer));
    shown->m_window->show();
    shown->m_window->raise();
    shown->m_window->activateWindow();

    QPointer<InternalViewerWindowController> guard(shown);
    Dispatch::global([guard, path] {
        ViewerContent::Start start = ViewerContent::readStart(path);
        Dispatch::onMain([guard, start = std::move(start)]() mutable {
            if (guard)
                guard->setData(std::move(start.data), start.truncated);
        });
    });
}

InternalViewerWindowController::InternalViewerWindowController(const QUrl &url) : m_url(url)
{
    m_window = std::make_unique<QWidget>(nullptr, Qt::Window);
    m_window->setWindowTitle(L10n::tr(QStringLiteral("Visor"), QStringLiteral("Viewer")) + QStringLiteral(": ")
                             + PathCodec::displayName(FileOperations::lastPathComponent(PathCodec::fromUrl(url))));
    m_window->resize(720, 520);
    m_window->installEventFilter(this);
    buildContent();
    if (QScreen *screen = QApplication::primaryScreen())
        m_window->move(screen->availableGeometry().center() - m_window->rect().center());
}

InternalViewerWindowController::~InternalViewerWindowController() = default;

void InternalViewerWindowController::buildContent()
{
    auto makeSegment = [](const QString &title) {
        auto *button = new QToolButton;
        button->setText(title);
        button->setCheckable(true);
        button->setAutoRaise(false);
        return button;
    };
    m_textButton = makeSegment(L10n::tr(QStringLiteral("Texto"), QStringLiteral("Text")));
    m_hexButton = makeSegment(QStringLiteral("Hexadecimal"));
    auto *group = new QButtonGroup(m_window.get());
    group->setExclusive(true);
    group->addButton(m_textButton, 0);
    group->addButton(m_hexButton, 1);
    m_textButton->setChecked(true);
    connect(group, &QButtonGroup::idClicked, this, &InternalViewerWindowController::modeChanged);

    m_infoLabel = new QLabel(QStringLiteral("…"));
    QFont small = m_infoLabel->font();
    small.setPointSizeF(small.pointSizeF() * 11.0 / 13.0);
    m_infoLabel->setFont(small);
    m_infoLabel->setForegroundRole(QPalette::PlaceholderText);

    m_textView = new QPlainTextEdit;
    m_textView->setReadOnly(true);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(12);
    m_textView->setFont(mono);
    m_textView->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_textView->setFrameShape(QFrame::NoFrame);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(12, 10, 12, 0);
    top->setSpacing(0);
    top->addWidget(m_textButton);
    top->addWidget(m_hexButton);
    top->addSpacing(12);
    top->addWidget(m_infoLabel, 1);
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addLayout(top);
    layout->addWidget(m_textView, 1);
}

void InternalViewerWindowController::setData(QByteArray data, bool truncated)
{
    m_data = std::move(data);
    m_truncated = truncated;
    m_loaded = true;
    m_infoLabel->setText(ViewerContent::infoLine(m_data.size(), m_truncated));
    modeChanged();
    Q_EMIT loaded();
}

void InternalViewerWindowController::modeChanged()
{
    if (m_hexButton->isChecked())
        showHex();
    else
        showText();
}

void InternalViewerWindowController::showText()
{
    m_textView->setPlainText(ViewerContent::text(m_data, m_truncated));
    m_textView->moveCursor(QTextCursor::Start);
}

void InternalViewerWindowController::showHex()
{
    m_textView->setPlainText(ViewerContent::hexDump(m_data));
    m_textView->moveCursor(QTextCursor::Start);
}

bool InternalViewerWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window.get() && event->type() == QEvent::Close) {
        // Released once the close event is over, never from inside it.
        Dispatch::onMain([self = QPointer<InternalViewerWindowController>(this)] {
            if (!self)
                return;
            auto &list = openViewers();
            std::erase_if(list, [&](const auto &v) { return v.get() == self.data(); });
        });
    }
    return QObject::eventFilter(watched, event);
}
