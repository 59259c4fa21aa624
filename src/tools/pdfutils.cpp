#include "tools/pdfutils.h"

#include "model/l10n.h"
#include "platform/pathcodec.h"
#include "tools/pendingoutput.h"
#include "tools/qpdfoutput.h"
#include "tools/toolio.h"

#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QThread>

#include <poppler-qt6.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <sys/resource.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace PDFUtils {

namespace {

constexpr const char *pdfMarker = "PDF: ";
constexpr const char *pngMarker = "PNG: ";
constexpr const char *notReadable = ": no es un PDF legible";
constexpr double renderDpi = 144; // twice the page's size in points
constexpr int maxRenderThreads = 8;
constexpr qint64 inMemoryLimit = 64 * 1024 * 1024;
constexpr qint64 mib = 1024 * 1024;
// What rendering may hold at once, at most: poppler draws a page whole into one bitmap,
// so a 1 KB file of four 11,500-point pages asked for 2.6 GB per render thread.
constexpr qint64 mostRenderBytes = 2048 * mib;
// Poppler's bitmap: four bytes of colour and one of alpha per pixel (measured: a page of
// 8,000 x 8,000 pixels raised the peak by 312 MB).
constexpr qint64 bytesPerPixel = 5;
// What one more render thread costs besides its bitmap: its stack, its malloc arena and
// its own copy of the document (measured: about 74 MB).
constexpr qint64 threadCost = 80 * mib;
// What the rest of a render needs besides the bitmaps: encoding, fonts, poppler's caches.
constexpr qint64 otherNeeds = 64 * mib;

// source names a checked input (InputFile::procPath): each call opens it anew, with an
// offset of its own, as the threads that render in parallel need.
std::unique_ptr<Poppler::Document> openDocument(const QString &source)
{
    auto document = Poppler::Document::load(source);
    if (!document || document->isLocked())
        return nullptr;
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    document->setPaperColor(Qt::white);
    return document;
}

// One page's outcome: its encoded PNG waiting under a temporary name, or what failed.
struct RenderedPage {
    std::optional<PendingOutput> output;
    QString error;
};

QString renderError(int pageNumber)
{
    return L10n::tr(QStringLiteral("no se pudo representar la página %1"),
                    QStringLiteral("could not render page %1"))
        .arg(pageNumber);
}

// The pixels of a page rendered, and the bytes its bitmap takes.
struct PageSize {
    qint64 width = 0;
    qint64 height = 0;
    qint64 bytes = 0;
};

PageSize renderedSize(const Poppler::Page &page)
{
    const QSizeF size = page.pageSizeF() * (renderDpi / 72);
    // A size out of any range (a box of 10^30 points) counts as more than any budget.
    const double limit = double(std::numeric_limits<qint64>::max() / 16);
    const double width = std::clamp(std::ceil(size.width()), 0.0, limit);
    const double height = std::clamp(std::ceil(size.height()), 0.0, limit);
    const double bytes = (width + 1) * (height + 1) * bytesPerPixel;
    return {qint64(width), qint64(height), bytes >= limit ? qint64(limit) : qint64(bytes)};
}

// The address space the process may still take, when a limit is set on it (prlimit --as,
// ulimit -v): a bitmap that does not fit fails inside poppler, some of it by an abort.
std::optional<qint64> addressSpaceLeft()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    qint64 pages = 0;
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char text[64] = {};
        const ssize_t n = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        if (n > 0)
            pages = std::strtoll(text, nullptr, 10);
    }
    return qint64(std::min<rlim_t>(limit.rlim_cur, rlim_t(std::numeric_limits<qint64>::max())))
           - pages * qint64(::sysconf(_SC_PAGESIZE));
}

// What the bitmaps of pages rendered at once may take with this many render threads: at
// most mostRenderBytes and a quarter of the machine's memory, and what fits under an
// address-space limit besides the threads and the rest of the work.
qint64 renderBudget(int threads, const std::optional<qint64> &addressSpace)
{
    const qint64 memory = qint64(::sysconf(_SC_PHYS_PAGES)) * qint64(::sysconf(_SC_PAGESIZE));
    qint64 budget = memory > 0 ? std::min(mostRenderBytes, memory / 4) : mostRenderBytes;
    if (addressSpace)
        budget = std::min(budget, *addressSpace - otherNeeds - (threads - 1) * threadCost);
    return std::max<qint64>(budget, 0);
}

// Bytes of bitmaps the render threads may hold together; a thread takes its page's share
// before it renders and waits while the others hold too much of it. No share is larger
// than the whole, so every wait ends.
class RenderBudget
{
public:
    explicit RenderBudget(qint64 bytes) : m_free(bytes) {}

    void take(qint64 bytes)
    {
        std::unique_lock lock(m_mutex);
        m_freed.wait(lock, [&] { return m_free >= bytes; });
        m_free -= bytes;
    }
    void give(qint64 bytes)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_free += bytes;
        }
        m_freed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_freed;
    qint64 m_free;
};

QString tooLargeError(int pageNumber, const PageSize &size, qint64 budget)
{
    const auto inMiB = [](qint64 bytes) { return QString::number((bytes + mib - 1) / mib); };
    return L10n::tr(QStringLiteral("la página %1 es demasiado grande para representarla: %2 × %3 "
                                   "píxeles necesitan %4 MiB, y no hay más de %5 MiB para ello"),
                    QStringLiteral("page %1 is too large to render: %2 × %3 pixels need %4 MiB, "
                                   "and no more than %5 MiB are available for it"))
        .arg(QString::number(pageNumber), QString::number(size.width), QString::number(size.height),
             inMiB(size.bytes), inMiB(budget));
}

void renderPage(Poppler::Document &document, int index, const QString &folder, RenderedPage &result)
{
    const std::unique_ptr<Poppler::Page> page = document.page(index);
    QImage image = page ? page->renderToImage(renderDpi, renderDpi) : QImage();
    // Poppler answers a page too large to allocate with a 1 x 1 image, not an error.
    const QSizeF expected = page ? page->pageSizeF() * (renderDpi / 72) : QSizeF();
    if (image.isNull() || std::abs(image.width() - expected.width()) > 1
        || std::abs(image.height() - expected.height()) > 1) {
        result.error = renderError(index + 1);
        return;
    }
    if (image.hasAlphaChannel()) {
        QImage opaque(image.size(), QImage::Format_RGB32);
        opaque.fill(Qt::white);
        QPainter(&opaque).drawImage(0, 0, image);
        image = std::move(opaque);
    }
    auto out = PendingOutput::create(folder);
    if (!out) {
        result.error = out.error().message;
        return;
    }
    QFile file;
    if (!file.open(out.value().fd(), QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) {
        result.error = file.errorString();
        return;
    }
    QImageWriter writer(&file, "png");
    if (!writer.write(image) || !file.flush()) {
        result.error = file.error() != QFileDevice::NoError ? file.errorString()
                                                            : renderError(index + 1);
        return;
    }
    file.close();
    out.value().finishWriting(); // a long document must not hold a descriptor per page
    result.output.emplace(std::move(out.value()));
}

// Renders every page into pages[i], spreading them over threads that each open their
// own copy of the document (a poppler document is not shared between threads). The
// bitmaps held at once stay within the render budget: large pages take turns, fewer
// threads are started where a thread's own needs would not fit, and a page too large for
// the budget on its own is refused with its size.
void renderAll(const QString &source, const QString &folder, Poppler::Document &first,
               std::vector<RenderedPage> &pages)
{
    const int count = int(pages.size());
    std::vector<PageSize> sizes(pages.size());
    for (int i = 0; i < count; ++i) {
        if (const std::unique_ptr<Poppler::Page> page = first.page(i))
            sizes[size_t(i)] = renderedSize(*page);
    }
    const std::optional<qint64> addressSpace = addressSpaceLeft();
    const qint64 alone = renderBudget(1, addressSpace);
    qint64 largest = 0;
    for (int i = 0; i < count; ++i) {
        const PageSize &size = sizes[size_t(i)];
        if (size.bytes > alone)
            pages[size_t(i)].error = tooLargeError(i + 1, size, alone);
        else
            largest = std::max(largest, size.bytes);
    }
    int threads = std::clamp(QThread::idealThreadCount(), 1, std::min(count, maxRenderThreads));
    while (threads > 1 && renderBudget(threads, addressSpace) < largest)
        --threads;
    RenderBudget budget(renderBudget(threads, addressSpace));
    std::atomic<int> next{0};
    auto work = [&](Poppler::Document &document) {
        for (int i = next++; i < count; i = next++) {
            if (!pages[size_t(i)].error.isEmpty())
                continue;
            const qint64 bytes = sizes[size_t(i)].bytes;
            budget.take(bytes);
            renderPage(document, i, folder, pages[size_t(i)]);
            budget.give(bytes);
        }
    };
    std::vector<std::thread> workers;
    for (int t = 1; t < threads; ++t) {
        try {
            workers.emplace_back([&] {
                if (auto own = openDocument(source))
                    work(*own);
            });
        } catch (const std::system_error &) {
            break; // the threads already running do the rest
        }
    }
    work(first);
    for (auto &worker : workers)
        worker.join();
}

} // namespace

int merge(const QStringList &paths)
{
    if (paths.size() < 2) {
        ToolIO::printMessage(L10n::tr(QStringLiteral("selecciona al menos dos PDFs"),
                                      QStringLiteral("select at least two PDFs")));
        return 1;
    }
    const QString cannotWrite = QStringLiteral("no se pudo escribir el PDF combinado");
    // The pages refer to their inputs (and those to their bytes) until the result is written.
    std::vector<std::unique_ptr<QPDF>> inputs;
    std::vector<QByteArray> contents;
    QPDF combined;
    combined.emptyPDF();
    // qpdf's warnings are its own words on standard error; what they mean reaches the user
    // as one line of ours per input that needed mending.
    combined.setSuppressWarnings(true);
    QPDFPageDocumentHelper combinedPages(combined);
    int pageCount = 0;
    std::vector<bool> mended;
    for (const QString &path : paths) {
        // A FIFO or a device is refused on the descriptor, before a byte is read; it is no
        // readable PDF, as a missing file is not.
        auto opened = ToolIO::InputFile::open(path);
        if (!opened) {
            ToolIO::printPathFailure(path, QLatin1String(notReadable).mid(2));
            return 1;
        }
        const ToolIO::InputFile &file = opened.value();
        auto input = std::make_unique<QPDF>();
        input->setSuppressWarnings(true);
        const QByteArray description = PathCodec::displayName(path).toUtf8();
        try {
            // Parsed from memory: qpdf reads a file in many small seeks and reads, which
            // cost more than reading it whole. Very large files are read through their
            // checked descriptor.
            if (file.size() <= inMemoryLimit) {
                auto bytes = file.readAll();
                if (!bytes)
                    throw std::runtime_error("unreadable");
                contents.push_back(std::move(bytes.value()));
                input->processMemoryFile(description.constData(), contents.back().constData(),
                                         size_t(contents.back().size()));
            } else {
                const int fd = ::dup(file.fd());
                FILE *stream = fd < 0 ? nullptr : ::fdopen(fd, "rb");
                if (!stream) {
                    if (fd >= 0)
                        ::close(fd);
                    throw std::runtime_error("unreadable");
                }
                input->processFile(description.constData(), stream, true);
            }
            // Damage met while the pages are copied is told by the copy.
            const size_t warnedBefore = combined.numWarnings();
            for (auto &page : QPDFPageDocumentHelper(*input).getAllPages()) {
                combinedPages.addPage(page, false);
                ++pageCount;
            }
            mended.push_back(combined.numWarnings() > warnedBefore);
        } catch (const std::exception &) {
            ToolIO::printPathFailure(path, QLatin1String(notReadable).mid(2));
            return 1;
        }
        inputs.push_back(std::move(input));
    }
    auto out = PendingOutput::create(ToolIO::folderOf(paths.first()));
    if (!out) {
        ToolIO::printMessage(cannotWrite);
        return 1;
    }
    std::optional<QString> written;
    try {
        if (writeQpdf(combined, out.value())) {
            auto published = out.value().publish(
                L10n::tr(QStringLiteral("combinado.pdf"), QStringLiteral("combined.pdf")));
            if (published)
                written = published.value();
        }
    } catch (const std::exception &) {
    }
    if (!written) {
        ToolIO::printMessage(cannotWrite);
        return 1;
    }
    // qpdf reads past damage (a broken cross-reference table, a bad stream length) with
    // warnings, some only while the pages are copied: the result holds what could be
    // recovered, and the user learns which input was mended.
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (inputs[i]->anyWarnings() || mended[i])
            ToolIO::printFailure(paths.at(qsizetype(i)),
                                 L10n::tr(QStringLiteral("PDF dañado, reparado"),
                                          QStringLiteral("damaged PDF, repaired")));
    }
    ToolIO::printResult(pdfMarker, ToolIO::fileName(*written) + QStringLiteral(" (")
                                       + QString::number(pageCount) + QStringLiteral(" páginas)"));
    return 0;
}

int toPNG(const QStringList &paths)
{
    ToolIO::ensureApplication();
    int failures = 0;
    for (const QString &path : paths) {
        const QString name = ToolIO::fileName(path);
        // Missing, unreadable, a FIFO or a device (refused before a byte is read): no
        // readable PDF either.
        auto input = ToolIO::InputFile::open(path);
        if (!input) {
            ToolIO::printFailure(name, QLatin1String(notReadable).mid(2));
            ++failures;
            continue;
        }
        const QString source = input.value().procPathString();
        auto document = openDocument(source);
        if (!document) {
            ToolIO::printFailure(name, QLatin1String(notReadable).mid(2));
            ++failures;
            continue;
        }
        const int count = document->numPages();
        std::vector<RenderedPage> pages(size_t(std::max(count, 0)));
        renderAll(source, ToolIO::folderOf(path), *document, pages);
        const QString base = ToolIO::baseName(path);
        for (int i = 0; i < count; ++i) {
            RenderedPage &page = pages[size_t(i)];
            // Joined, never formatted: a "%2" in the file name stays as it is.
            const QString wanted = count == 1 ? base + QStringLiteral(".png")
                                              : base + QStringLiteral(" p") + QString::number(i + 1)
                                                    + QStringLiteral(".png");
            if (!page.output) {
                ToolIO::printFailure(name, page.error.isEmpty() ? renderError(i + 1) : page.error);
                ++failures;
                continue;
            }
            const auto written = page.output->publish(wanted);
            if (!written) {
                ToolIO::printFailure(wanted, written.error().message);
                ++failures;
                continue;
            }
            ToolIO::printResult(pngMarker, ToolIO::fileName(written.value()));
        }
    }
    return failures > 0 ? 1 : 0;
}

} // namespace PDFUtils
