#include "tools/toolio.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ToolIO {

namespace {
Capture *activeCapture = nullptr;

void write(FILE *stream, const QByteArray &bytes)
{
    if (activeCapture) {
        (stream == stdout ? activeCapture->out : activeCapture->err) += bytes;
        return;
    }
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}
} // namespace

void printResult(const char *marker, const QString &name)
{
    write(stdout, QByteArray(marker) + name.toUtf8() + '\n');
}

void printFailure(const QString &name, const QString &description)
{
    write(stderr, name.toUtf8() + ": " + description.toUtf8() + '\n');
}

void printMessage(const QString &text)
{
    write(stderr, text.toUtf8());
}

QString baseName(const QString &path)
{
    QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

ToolResult<QByteArray> readFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return ToolError::posix(errno);
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return ToolError::posix(EISDIR);
    }
    QByteArray bytes;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return ToolError::posix(error);
        }
        if (n == 0)
            break;
        bytes.append(buffer, n);
    }
    ::close(fd);
    return bytes;
}

ToolResult<QImage> readImage(const QString &path, const ToolError &undecodable, QSize fitInto)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const int fd = ::open(QFile::encodeName(absolute).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return ToolError::posix(errno);
    struct stat st;
    const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    ::close(fd);
    if (folder)
        return ToolError::posix(EISDIR);

    QImageReader reader(absolute);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (fitInto.isValid() && !stored.isEmpty()) {
        // The scaled size applies before the orientation tag turns the picture.
        const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
        const QSize shown = turned ? stored.transposed() : stored;
        const QSize target = shown.scaled(fitInto, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
        reader.setScaledSize(turned ? target.transposed() : target);
    }
    QImage image = reader.read();
    if (image.isNull())
        return undecodable;
    return image;
}

QByteArray encodePNG(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        return {};
    return bytes;
}

void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    // Never connects to a display: the tools draw into images and PDFs only.
    static int argc = 3;
    static char arg0[] = "talvorandix", arg1[] = "-platform", arg2[] = "offscreen";
    static char *argv[] = {arg0, arg1, arg2, nullptr};
    static QGuiApplication *app = new QGuiApplication(argc, argv);
    Q_UNUSED(app);
}

Capture::Capture()
{
    activeCapture = this;
}

Capture::~Capture()
{
    activeCapture = nullptr;
}

} // namespace ToolIO
