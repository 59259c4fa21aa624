/*
 * Shows the beginning of a file in a window of its own, as wrapped text or as a hex dump. The
 * window appears empty at once while a worker reads the file, picks the mode from its bytes and
 * builds the first document; the main thread then stores the bytes and puts the document in its
 * view. The other mode's document is built from the stored bytes when its button is first clicked.
 * Worker results come back through a guarded pointer, because the window may have closed
 * meanwhile, and a document that arrives too late is deleted.
 */
#include "tools/internalviewerwindowcontroller.h"

#include "model/fileoperations.h"
#include "model/l10n.h"
#include "platform/dispatch.h"
#include "platform/pathcodec.h"
#include "tools/viewercontent.h"
#include "tools/viewerdocument.h"
#include "tools/viewertextview.h"

#include <QApplication>
#include <QButtonGroup>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QStackedWidget>
#include <QStyle>
#include <QTextDocument>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

#include <sys/stat.h>

namespace {

using Viewers = std::vector<std::unique_ptr<InternalViewerWindowController>>;

// Shared by the views and by the documents built on workers, so a dump line takes the width that
// the constructor measured from its view's font.
QFont viewerFont()
{
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(12);
    return mono;
}

QString contentFor(InternalViewerWindowController::Mode mode, const QByteArray &data,
                   bool truncated)
{
    return mode == InternalViewerWindowController::Mode::hex ? ViewerContent::hexDump(data)
                                                             : ViewerContent::text(data, truncated);
}

} // namespace

// The list lives on the heap and is emptied when the application quits: windows must go
// while the application object still exists, never among the static destructors after it.
static Viewers &openViewers()
{
    // The initializer runs once, so the quit signal is connected once however often the list is
    // asked for.
    static Viewers *list = [] {
        if (auto *app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, app,
                             &InternalViewerWindowController::closeAll);
        return new Viewers;
    }();
    return *list;
}

const Viewers &InternalViewerWindowController::viewers()
{
    return openViewers();
}

void InternalViewerWindowController::closeAll()
{
    // The controllers leave the shared list before any window closes, so nothing that runs during
    // close() can change the vector being walked. They are destroyed when this function returns,
    // and the releases that eventFilter() queued then find a null pointer.
    Viewers closing = std::move(openViewers());
    // A moved-from vector is only promised to be valid, not empty.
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
    // The constructor is private, out of reach of std::make_unique.
    auto viewer = std::unique_ptr<InternalViewerWindowController>(
        new InternalViewerWindowController(url));
    // The list takes ownership on the next line and leaves the unique_ptr null, hence the plain
    // pointer for the calls below.
    InternalViewerWindowController *shown = viewer.get();
    openViewers().push_back(std::move(viewer));
    shown->m_window->show();
    shown->m_window->raise();
    shown->m_window->activateWindow();

    // The worker only carries this pointer along. It is tested on the main thread, where
    // controllers are destroyed, so none can vanish between the test and the call.
    QPointer<InternalViewerWindowController> guard(shown);
    // The document ends up as a child of the controller, and Qt requires parent and child to live
    // in the same thread.
    QThread *mainThread = QCoreApplication::instance()->thread();
    Dispatch::global([guard, path, mainThread] {
        ViewerContent::Start start = ViewerContent::readStart(path);
        // Data no text holds opens as a dump.
        const Mode mode = ViewerContent::looksBinary(start.data) ? Mode::hex : Mode::text;
        // Ownership travels as a raw pointer from here on: the callback on the main thread must
        // either hand the document to setData() or delete it.
        QTextDocument *document = ViewerDocument::build(contentFor(mode, start.data,
                                                                   start.truncated),
                                                        viewerFont(), mode == Mode::text,
                                                        mainThread)
                                      .release();
        Dispatch::onMain([guard, start = std::move(start), mode, document]() mutable {
            if (guard)
                guard->setData(std::move(start.data), start.truncated, start.fileSize, mode,
                               document);
            else
                delete document;
        });
    });
}

InternalViewerWindowController::InternalViewerWindowController(const QUrl &url) : m_url(url)
{
    m_window = std::make_unique<QWidget>(nullptr, Qt::Window);
    m_window->setWindowTitle(
        L10n::tr(QStringLiteral("Visor"), QStringLiteral("Viewer")) + QStringLiteral(": ")
        + PathCodec::displayName(FileOperations::lastPathComponent(PathCodec::fromUrl(url))));
    // This is how the controller learns that its window closes and that it can be released.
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

// Defined here because the header only forward-declares QWidget, which the unique_ptr must be able
// to delete. The window and its views go first, as a member; the documents follow as children in
// the QObject destructor.
InternalViewerWindowController::~InternalViewerWindowController() = default;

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
    // The ids are the mode values, and the group belongs to the window, not to the controller.
    auto *group = new QButtonGroup(m_window.get());
    group->setExclusive(true);
    group->addButton(m_textButton, int(Mode::text));
    group->addButton(m_hexButton, int(Mode::hex));
    m_textButton->setChecked(true);
    // idClicked comes from clicks and not from setChecked(), so selecting a button in code does
    // not run modeChanged().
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
        // The stack owns the view; the array finds it by mode.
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
    // Installing this layout makes the window the parent of the buttons, the label and the stack,
    // which were created without one.
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addLayout(top);
    layout->addWidget(m_stack, 1);
}

void InternalViewerWindowController::setData(QByteArray data, bool truncated, qint64 fileSize,
                                             Mode mode, QTextDocument *document)
{
    // Kept for the other mode, whose document is built from these bytes without reading the file
    // again.
    m_data = std::move(data);
    m_truncated = truncated;
    m_infoLabel->setText(ViewerContent::infoLine(fileSize, m_truncated));
    (mode == Mode::hex ? m_hexButton : m_textButton)->setChecked(true);
    // The detected mode replaces whatever was clicked during the read. setChecked() does not reach
    // modeChanged(), so the stack is switched here.
    m_stack->setCurrentWidget(m_views[std::size_t(mode)]);
    // This emits modeShown() while isLoaded() is still false; whoever listens to loaded() finds
    // both the document and the flag in place.
    adopt(mode, document);
    m_loaded = true;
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

void InternalViewerWindowController::adopt(Mode mode, QTextDocument *document)
{
    document->setParent(this);
    m_documents[std::size_t(mode)] = document;
    m_building[std::size_t(mode)] = false;
    ViewerTextView *view = m_views[std::size_t(mode)];
    view->setDocument(document);
    view->moveCursor(QTextCursor::Start);
    // The user may have switched away during the build: the document then waits in its hidden view
    // and no signal is sent. The parameter hides the method of the same name, hence this->.
    if (this->mode() == mode)
        Q_EMIT modeShown();
}

void InternalViewerWindowController::requestDocument(Mode mode)
{
    // Clicking back and forth during a build must not start a second one. Both arrays are touched
    // on the main thread alone, so they need no lock.
    if (m_building[std::size_t(mode)] || m_documents[std::size_t(mode)])
        return;
    m_building[std::size_t(mode)] = true;
    QPointer<InternalViewerWindowController> guard(this);
    QThread *mainThread = thread();
    // The byte array is implicitly shared: the capture copies no bytes, yet keeps them alive if
    // the controller goes before the build ends.
    Dispatch::global([guard, mode, data = m_data, truncated = m_truncated, mainThread] {
        QTextDocument *document = ViewerDocument::build(contentFor(mode, data, truncated),
                                                        viewerFont(), mode == Mode::text,
                                                        mainThread)
                                      .release();
        Dispatch::onMain([guard, mode, document] {
            if (guard)
                guard->adopt(mode, document);
            else
                delete document;
        });
    });
}

void InternalViewerWindowController::modeChanged()
{
    // The view changes at once, and stays blank until its document is adopted.
    m_stack->setCurrentWidget(m_views[std::size_t(mode())]);
    if (!m_loaded)
        return; // the read's own document comes with the data
    if (mode() == Mode::hex)
        showHex();
    else
        showText();
}

// Each mode's document is built once, on first use, and stays with its view.
void InternalViewerWindowController::showText()
{
    requestDocument(Mode::text);
}

void InternalViewerWindowController::showHex()
{
    requestDocument(Mode::hex);
}

bool InternalViewerWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window.get() && event->type() == QEvent::Close) {
        // Released once the close event is over, never from inside it.
        Dispatch::onMain([self = QPointer<InternalViewerWindowController>(this)] {
            if (!self)
                return;
            auto &list = openViewers();
            // After closeAll() the controller is no longer in the list; otherwise erasing its
            // entry destroys it.
            std::erase_if(list, [&](const auto &v) { return v.get() == self.data(); });
        });
    }
    // The event is only observed, not consumed, so the window closes as usual.
    return QObject::eventFilter(watched, event);
}
