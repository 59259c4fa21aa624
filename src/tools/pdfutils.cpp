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

#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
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
// own copy of the document (a poppler document is not shared between threads).
void renderAll(const QString &source, const QString &folder, Poppler::Document &first,
               std::vector<RenderedPage> &pages)
{
    const int count = int(pages.size());
    std::atomic<int> next{0};
    auto work = [&](Poppler::Document &document) {
        for (int i = next++; i < count; i = next++)
            renderPage(document, i, folder, pages[size_t(i)]);
    };
    const int threads = std::clamp(QThread::idealThreadCount(), 1,
                                   std::min(count, maxRenderThreads));
    std::vector<std::thread> workers;
    for (int t = 1; t < threads; ++t) {
        workers.emplace_back([&] {
            if (auto own = openDocument(source))
                work(*own);
        });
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
