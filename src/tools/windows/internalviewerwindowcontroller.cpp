#include "tools/windows/internalviewerwindowcontroller.h"

#include "model/fileoperations.h"
#include "model/l10n.h"
#include "platform/dispatch.h"
#include "platform/pathcodec.h"
#include "platform/processend.h"
#include "tools/windows/viewercontent.h"
#include "tools/windows/viewerdocument.h"
#include "tools/windows/viewertextview.h"

#include <QApplication>
#include <QButtonGroup>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTextDocument>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

#include <sys/stat.h>

namespace {

using Viewers = std::vector<std::unique_ptr<InternalViewerWindowController>>;

QFont viewerFont()
{
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(12);
    return mono;
}

QString contentFor(InternalViewerWindowController::Mode mode, const QByteArray &data,
                   bool truncated, const CancelToken &token)
{
    return mode == InternalViewerWindowController::Mode::hex ? ViewerContent::hexDump(data, token)
                                                             : ViewerContent::text(data, truncated);
}

// A document built on a worker lives on the main thread; whichever thread lets go of it
// last, it is deleted there.
std::shared_ptr<QTextDocument> owned(std::unique_ptr<QTextDocument> document)
{
    if (!document)
        return {};
    return std::shared_ptr<QTextDocument>(document.release(), [](QTextDocument *d) {
        if (d->thread() == QThread::currentThread())
            delete d;
        else
            d->deleteLater();
    });
}

// What a read hands back: the kept bytes and the text's document.
struct Opened {
    ViewerContent::Start start;
    std::shared_ptr<QTextDocument> document;
};

} // namespace

// The lists live on the heap and are emptied when the application quits: windows must go
// while the application object still exists, never among the static destructors after it.
static Viewers &openViewers()
{
    static Viewers *list = [] {
        if (auto *app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, app,
                             &InternalViewerWindowController::closeAll);
        return new Viewers;
    }();
    return *list;
}

// Viewers whose file is still being read; their windows are not shown yet.
static Viewers &readingViewers()
{
    static auto *list = new Viewers;
    return *list;
}

const Viewers &InternalViewerWindowController::viewers()
{
    return openViewers();
}

void InternalViewerWindowController::closeAll()
{
    // Freeing a viewer stops its worker at the next step it checks.
    Viewers reading = std::move(readingViewers());
    readingViewers().clear();
    reading.clear();
    Viewers closing = std::move(openViewers());
    openViewers().clear();
    for (const auto &viewer : closing)
        viewer->m_window->close();
}

void InternalViewerWindowController::show(const QUrl &url)
{
    const QString path = PathCodec::fromUrl(url);
    struct stat st;
    // Only a regular file is ever opened: a FIFO would wait for a writer, a device
    // may never end.
    if (path.isEmpty() || ::stat(PathCodec::encode(path).constData(), &st) != 0
        || !S_ISREG(st.st_mode)) {
        QApplication::beep();
        return;
    }
    openViewers(); // quitting closes what this opens
    auto viewer = std::unique_ptr<InternalViewerWindowController>(
        new InternalViewerWindowController(url));
    InternalViewerWindowController *reading = viewer.get();
    readingViewers().push_back(std::move(viewer));
    reading->startRead();
}

void InternalViewerWindowController::startRead()
{
    QThread *mainThread = thread();
    m_builds[std::size_t(Mode::text)]->start(
        [path = PathCodec::fromUrl(m_url), mainThread](const CancelToken &token) {
            Opened opened;
            opened.start = ViewerContent::readStart(path, token);
            // A read given up at the application's end builds nothing more.
            if (token.isCancelled() || ProcessEnd::hasBegun())
                return opened;
            opened.document = owned(
                ViewerDocument::build(ViewerContent::text(opened.start.data,
                                                          opened.start.truncated),
                                      viewerFont(), true, mainThread, token));
            return opened;
        },
        [this](Opened opened) {
            auto &reading = readingViewers();
            const auto it = std::find_if(reading.begin(), reading.end(),
                                         [this](const auto &v) { return v.get() == this; });
            if (it == reading.end())
                return;
            openViewers().push_back(std::move(*it));
            reading.erase(it);
            setData(std::move(opened.start.data), opened.start.truncated,
                    std::move(opened.document));
            m_window->show();
            m_window->raise();
            m_window->activateWindow();
        });
}

InternalViewerWindowController::InternalViewerWindowController(const QUrl &url) : m_url(url)
{
    for (auto &build : m_builds)
        build = std::make_unique<BackgroundWork>(this);
    m_window = std::make_unique<QWidget>(nullptr, Qt::Window);
    m_window->setWindowTitle(
        L10n::tr(QStringLiteral("Visor"), QStringLiteral("Viewer")) + QStringLiteral(": ")
        + PathCodec::displayName(FileOperations::lastPathComponent(PathCodec::fromUrl(url))));
    m_window->installEventFilter(this);
    buildContent();
    // Wide enough for a whole dump line: offset, 16 bytes and their characters.
    const QPlainTextEdit *hex = m_views[std::size_t(Mode::hex)];
    const int dumpWidth =
        QFontMetrics(hex->font()).horizontalAdvance(QString(ViewerContent::hexLineLength, u'0'))
        + 2 * int(hex->document()->documentMargin()) + 2 * hex->frameWidth()
        + hex->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8;
    m_window->resize(std::max(720, dumpWidth), 520);
    if (QScreen *screen = QApplication::primaryScreen())
        m_window->move(screen->availableGeometry().center() - m_window->rect().center());
}

// Workers are told to stop first, and the views go before the documents they show.
InternalViewerWindowController::~InternalViewerWindowController()
{
    for (auto &build : m_builds)
        build->cancel();
    m_window.reset();
}

QPlainTextEdit *InternalViewerWindowController::textView() const
{
    return m_views[std::size_t(mode())];
}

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
    group->addButton(m_textButton, int(Mode::text));
    group->addButton(m_hexButton, int(Mode::hex));
    m_textButton->setChecked(true);
    connect(group, &QButtonGroup::idClicked, this, &InternalViewerWindowController::modeChanged);

    m_infoLabel = new QLabel(QStringLiteral("…"));
    QFont small = m_infoLabel->font();
    small.setPointSizeF(small.pointSizeF() * 11.0 / 13.0);
    m_infoLabel->setFont(small);
    m_infoLabel->setForegroundRole(QPalette::PlaceholderText);

    // Text wraps at the view's width; a dump line never wraps. Each view keeps its mode
    // for good: changing it would lay a whole document out again.
    m_stack = new QStackedWidget;
    for (const Mode mode : {Mode::text, Mode::hex}) {
        auto *view = new ViewerTextView;
        view->setReadOnly(true);
        view->setFont(viewerFont());
        view->setFrameShape(QFrame::NoFrame);
        view->setLineWrapMode(mode == Mode::hex ? QPlainTextEdit::NoWrap
                                                : QPlainTextEdit::WidgetWidth);
        m_views[std::size_t(mode)] = view;
        m_stack->addWidget(view);
    }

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
    layout->addWidget(m_stack, 1);
}

void InternalViewerWindowController::setData(QByteArray data, bool truncated, Document document)
{
    m_data = std::move(data);
    m_truncated = truncated;
    // The size of what is kept, not of the whole file.
    m_infoLabel->setText(ViewerContent::infoLine(m_data.size(), m_truncated));
    m_loaded = true;
    if (document)
        adopt(Mode::text, std::move(document));
    else
        requestDocument(Mode::text);
    Q_EMIT loaded();
}

InternalViewerWindowController::Mode InternalViewerWindowController::mode() const
{
    return m_hexButton->isChecked() ? Mode::hex : Mode::text;
}

bool InternalViewerWindowController::isShowingMode() const
{
    return m_loaded && m_documents[std::size_t(mode())];
}

bool InternalViewerWindowController::isBuilding() const
{
    return std::any_of(m_builds.cbegin(), m_builds.cend(),
                       [](const auto &build) { return build->isRunning(); });
}

void InternalViewerWindowController::adopt(Mode mode, Document document)
{
    ViewerTextView *view = m_views[std::size_t(mode)];
    if (view->document() != document.get())
        view->setDocument(document.get());
    m_documents[std::size_t(mode)] = std::move(document);
    view->moveCursor(QTextCursor::Start);
    view->verticalScrollBar()->setValue(0);
    view->horizontalScrollBar()->setValue(0);
    if (this->mode() == mode)
        Q_EMIT modeShown();
}

void InternalViewerWindowController::requestDocument(Mode mode)
{
    BackgroundWork &build = *m_builds[std::size_t(mode)];
    if (build.isRunning() || m_documents[std::size_t(mode)])
        return;
    build.start(
        [mode, data = m_data, truncated = m_truncated,
         mainThread = thread()](const CancelToken &token) {
            return owned(ViewerDocument::build(contentFor(mode, data, truncated, token),
                                               viewerFont(), mode == Mode::text, mainThread,
                                               token));
        },
        [this, mode](Document document) {
            if (document)
                adopt(mode, std::move(document));
        });
}

void InternalViewerWindowController::modeChanged()
{
    m_stack->setCurrentWidget(m_views[std::size_t(mode())]);
    if (!m_loaded)
        return; // the read's own document comes with the data
    if (mode() == Mode::hex)
        showHex();
    else
        showText();
}

// Each mode's document is built once, on first use, and stays with its view; every switch
// shows it from the beginning.
void InternalViewerWindowController::showText()
{
    if (m_documents[std::size_t(Mode::text)])
        adopt(Mode::text, m_documents[std::size_t(Mode::text)]);
    else
        requestDocument(Mode::text);
}

void InternalViewerWindowController::showHex()
{
    if (m_documents[std::size_t(Mode::hex)])
        adopt(Mode::hex, m_documents[std::size_t(Mode::hex)]);
    else
        requestDocument(Mode::hex);
}

bool InternalViewerWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window.get() && event->type() == QEvent::Close) {
        for (auto &build : m_builds)
            build->cancel();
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
