/*
 * Previews one file as a picture, as text or as a card with icon, name and details. setItem()
 * empties the view and starts a read; read() identifies the file and fills a Content without
 * touching a widget, and present() puts that into one of three stacked pages. The kind stays none
 * from clear() until present() runs, which marks a result as still awaited. A file that cannot be
 * read or decoded ends as a card, so present() needs no error path.
 */
#include "pane/previewwidget.h"

#include "model/fileitem.h"
#include "model/fileoperations.h"
#include "pane/fileicons.h"
#include "platform/mediumfile.h"
#include "platform/pathcodec.h"

#include <QFontDatabase>
#include <QIODevice>
#include <QImageReader>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStackedLayout>
#include <QStringDecoder>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include <poppler-qt6.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

constexpr int longestSide = 1600; // decoded images never exceed this
constexpr qint64 textHeadBytes = 64 * 1024;

// The size is asked for before decoding, so a large picture can be decoded straight to the smaller
// one: 4000 by 3000 becomes 1600 by 1200. A format that does not tell its size is decoded as it
// is. Failure gives a null image.
QImage readImage(QIODevice *device)
{
    QImageReader reader(device);
    // Applies the orientation stored in the file, without which many camera photos would lie on
    // their side.
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && std::max(size.width(), size.height()) > longestSide)
        reader.setScaledSize(size.scaled(longestSide, longestSide, Qt::KeepAspectRatio));
    return reader.read();
}

QImage renderSvg(QIODevice *device)
{
    QSvgRenderer renderer(device->readAll());
    if (!renderer.isValid())
        return {};
    QSize size = renderer.defaultSize();
    // A drawing without a usable size of its own is taken as square.
    if (size.isEmpty())
        size = QSize(512, 512);
    // Scales up as well as down, since vectors lose nothing by it: 200 by 100 becomes 1024 by 512.
    size = size.scaled(1024, 1024, Qt::KeepAspectRatio);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, which would show wherever the drawing leaves gaps.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

QImage renderPdfFirstPage(QIODevice *device)
{
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(device);
    // A document that needs a password counts as unreadable and falls back to the card.
    if (!doc || doc->isLocked() || doc->numPages() < 1)
        return {};
    doc->setRenderHint(Poppler::Document::Antialiasing);
    doc->setRenderHint(Poppler::Document::TextAntialiasing);
    std::unique_ptr<Poppler::Page> page = doc->page(0);
    if (!page)
        return {};
    const QSizeF points = page->pageSizeF();
    const double longest = std::max(points.width(), points.height());
    // Aims for 900 pixels on the longer side, at 150 dpi at most. A page 842 points tall gets
    // about 77 dpi and comes out near 900 pixels; one of 300 points would need 216, is held at 150
    // and comes out at 625.
    const double dpi = longest > 0 ? std::min(150.0, 72.0 * 900.0 / longest) : 72.0;
    return page->renderToImage(dpi, dpi);
}

// The head of a text file, or nothing when it holds binary data. A text file that is not
// UTF-8 is read as Latin-1 when its type says it is text.
std::optional<QString> readTextHead(QIODevice *device, bool typedAsText)
{
    if (!device->seek(0))
        return std::nullopt;
    QByteArray bytes = device->read(textHeadBytes);
    // A zero byte is taken as the sign of binary data. UTF-16 text usually contains some and is
    // refused too.
    if (bytes.contains('\0'))
        return std::nullopt;
    if (!device->atEnd()) {
        // Cut at the last line end so a multi-byte character is never split.
        const int cut = int(bytes.lastIndexOf('\n'));
        // The line end itself is kept. A head without one, or with one only as its first byte,
        // stays whole.
        if (cut > 0)
            bytes.truncate(cut + 1);
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    if (!decoder.hasError())
        return text;
    if (!typedAsText)
        return std::nullopt;
    // Latin-1 has a character for every byte, so this cannot fail.
    return QString::fromLatin1(bytes);
}

} // namespace

// What a read hands to present(). The kind starts as card, so returning early needs nothing filled
// in.
struct PreviewWidget::Content {
    Kind kind = Kind::card;
    QImage image;
    QString text;
};

PreviewWidget::PreviewWidget(QWidget *parent) : QWidget(parent)
{
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);

    m_imageLabel = new QLabel;
    m_imageLabel->setAlignment(Qt::AlignCenter);
    m_imageLabel->setMinimumSize(1, 1);
    // With its size hint ignored, the label does not impose the pixmap's size on the layout, and
    // the panel can be made smaller than the picture it shows.
    m_imageLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_stack->addWidget(m_imageLabel);

    m_text = new QPlainTextEdit;
    m_text->setReadOnly(true);
    m_text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_stack->addWidget(m_text);

    m_card = new QWidget;
    auto *cardLayout = new QVBoxLayout(m_card);
    cardLayout->addStretch(1);
    m_cardIcon = new QLabel;
    m_cardIcon->setAlignment(Qt::AlignCenter);
    m_cardName = new QLabel;
    m_cardName->setAlignment(Qt::AlignCenter);
    m_cardName->setWordWrap(true);
    QFont nameFont = m_cardName->font();
    nameFont.setBold(true);
    m_cardName->setFont(nameFont);
    m_cardDetails = new QLabel;
    m_cardDetails->setAlignment(Qt::AlignCenter);
    m_cardDetails->setWordWrap(true);
    m_cardDetails->setForegroundRole(QPalette::PlaceholderText);
    cardLayout->addWidget(m_cardIcon);
    cardLayout->addWidget(m_cardName);
    cardLayout->addWidget(m_cardDetails);
    cardLayout->addStretch(1);
    m_stack->addWidget(m_card);
}

QString PreviewWidget::cardName() const
{
    return m_cardName->text();
}

void PreviewWidget::clear()
{
    // Cancelled before the fields are emptied, so the read under way is given up along with the
    // item it was for.
    m_read.cancel();
    m_url = QUrl();
    m_kind = Kind::none;
    m_image = QImage();
    m_imageLabel->clear();
    m_text->clear();
    m_cardName->clear();
    m_cardDetails->clear();
    m_cardIcon->clear();
}

PreviewWidget::Content PreviewWidget::read(const QString &path, const CancelToken &token)
{
    Content content;
    // Opened by its bytes, never blocking on a FIFO; every read goes through the medium
    // file, so a share that stops answering lets go of this thread on cancel or at the
    // application's end, and what it read by then decides.
    const std::unique_ptr<MediumFile> file = MediumFile::openFile(path, token.flag());
    if (!file)
        return content;
    // Name and content are weighed together, so a file with a missing or misleading extension can
    // still be recognised.
    const QMimeDatabase db;
    const QMimeType type = db.mimeTypeForFileNameAndData(
        PathCodec::displayName(FileOperations::lastPathComponent(path)), file.get());
    // The decoders below expect the file at its start, wherever type detection left it.
    if (file->gaveUp() || !file->seek(0))
        return content;
    const QString mime = type.name();
    const bool isText = type.inherits(QStringLiteral("text/plain"));
    // SVG has to come before the general image test, which its type name would also pass.
    if (mime == QLatin1String("image/svg+xml")) {
        content.image = renderSvg(file.get());
    } else if (mime.startsWith(QLatin1String("image/"))) {
        content.image = readImage(file.get());
    } else if (mime == QLatin1String("application/pdf")) {
        content.image = renderPdfFirstPage(file.get());
    } else if (isText || file->size() == 0) {
        if (auto text = readTextHead(file.get(), isText)) {
            content.kind = Kind::text;
            content.text = *text;
        }
    }
    // A read broken off midway may have left half a picture or text, so the result is dropped for
    // a plain card.
    if (file->gaveUp())
        return {};
    if (!content.image.isNull())
        content.kind = Kind::image;
    return content;
}

void PreviewWidget::setItem(const QUrl &url)
{
    // Ignores an item already presented. While its read is still under way the kind is none, and
    // the same URL starts it over.
    if (url == m_url && m_kind != Kind::none)
        return;
    clear();
    m_url = url;
    // The path is worked out here and captured by value, so the reading function uses nothing of
    // the widget; only the second function does.
    m_read.start([path = PathCodec::fromUrl(url)](
                     const CancelToken &token) { return read(path, token); },
                 [this](const Content &content) { present(content); });
}

void PreviewWidget::present(const Content &content)
{
    m_kind = content.kind;
    switch (content.kind) {
    case Kind::image:
        m_image = content.image;
        updateImage();
        m_stack->setCurrentWidget(m_imageLabel);
        break;
    case Kind::text:
        m_text->setPlainText(content.text);
        m_stack->setCurrentWidget(m_text);
        break;
    case Kind::card:
    case Kind::none:
        // The kind never stays none after a result, or setItem() would read the same file again
        // each time it is given.
        m_kind = Kind::card;
        showCard();
        break;
    }
    Q_EMIT loaded();
}

void PreviewWidget::showCard()
{
    const QString path = PathCodec::fromUrl(m_url);
    // The item is looked up at this point, not carried over from the read. If that yields nothing,
    // the card still has an icon and a name, without details.
    const std::optional<FileItem> item = FileItem::fromPath(path);
    m_cardIcon->setPixmap(FileIcons::iconForPath(path, item && item->isDirectory).pixmap(128, 128));
    const QString name = FileOperations::lastPathComponent(path);
    // A path with no last component is shown whole.
    m_cardName->setText(PathCodec::displayName(name.isEmpty() ? path : name));
    QStringList details;
    if (item && item->size)
        details << QLocale().formattedDataSize(*item->size);
    if (item && item->dateModified())
        details << QLocale().toString(*item->dateModified(), QLocale::ShortFormat);
    m_cardDetails->setText(details.join(QLatin1Char('\n')));
    m_stack->setCurrentWidget(m_card);
}

// Fits the picture to the label without enlarging it: 1600 by 1200 in a label of 500 by 400
// becomes 500 by 375, while 100 by 50 stays as it is. It scales from the kept image, not from the
// last pixmap, so repeated resizing does not blur it.
void PreviewWidget::updateImage()
{
    if (m_image.isNull())
        return;
    const QSize target = m_imageLabel->size().boundedTo(m_image.size());
    // A label without an area yet would give an empty target, so the image's own size is used.
    m_imageLabel->setPixmap(
        QPixmap::fromImage(m_image.scaled(target.isEmpty() ? m_image.size() : target,
                                          Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void PreviewWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Text and card are laid out anew by their own widgets; only the pixmap has to be made again.
    if (m_kind == Kind::image)
        updateImage();
}
