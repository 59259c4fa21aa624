#include "tools/toolio.h"

#include "model/l10n.h"
#include "platform/pathcodec.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QLoggingCategory>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace ToolIO {

namespace {
Capture *activeCapture = nullptr;

// Reads into data until size bytes or the end of the file: the count read, or -errno.
qint64 readFully(int fd, char *data, qint64 size, qint64 offset)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, data + done, size_t(size - done), offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -errno;
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

// Warnings of the JPEG decoder on this thread while a picture is decoded. Qt hands back
// whatever the decoder made of a truncated or corrupt file (the missing part grey) and
// only says so through such a warning. The category's warnings are kept on whatever the
// logging rules say (QT_LOGGING_RULES could switch them off and let a damaged picture
// pass as whole); outside a read they are shown only where the rules want them.
// Other formats' warnings (a PNG's colour profile) do not mean damage.
constexpr const char *jpegCategory = "qt.gui.imageio.jpeg";
thread_local bool collectingDecoderWarnings = false;
thread_local bool decoderWarned = false;
// While set, every warning is the decoder's and is kept off standard error.
thread_local bool quietDecoding = false;
QtMessageHandler previousHandler = nullptr;
QLoggingCategory::CategoryFilter previousFilter = nullptr;
std::atomic<bool> rulesShowJpegWarnings{true};

bool isJpegCategory(const char *name)
{
    return name && std::strcmp(name, jpegCategory) == 0;
}

void decoderWarningsAlwaysOn(QLoggingCategory *category)
{
    if (previousFilter)
        previousFilter(category);
    if (isJpegCategory(category->categoryName())) {
        rulesShowJpegWarnings = category->isWarningEnabled();
        category->setEnabled(QtWarningMsg, true);
    }
}

void decoderWarningCollector(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtWarningMsg && quietDecoding) {
        decoderWarned = decoderWarned || isJpegCategory(context.category);
        return;
    }
    if (type == QtWarningMsg && isJpegCategory(context.category)) {
        if (collectingDecoderWarnings) {
            decoderWarned = true;
            return;
        }
        if (!rulesShowJpegWarnings)
            return;
    }
    if (previousHandler)
        previousHandler(type, context, text);
}

// libpng reports a damaged file on standard error itself, through its own default error
// handler, past any Qt message handler: while a picture decodes, descriptor 2 points at
// /dev/null. Pictures decode on several threads at once, so the redirection is one for
// the process: the first decode to start makes it and the last to end undoes it (each
// thread doing its own would leave descriptor 2 on /dev/null whenever two overlap). The
// tools' own lines go to the saved descriptor meanwhile and are never lost.
std::mutex quietMutex;
int quietDepth = 0;
int savedStandardError = -1;

class QuietStandardError
{
public:
    QuietStandardError()
    {
        const std::lock_guard<std::mutex> lock(quietMutex);
        if (quietDepth++ > 0 || savedStandardError >= 0)
            return;
        std::fflush(stderr);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null < 0)
            return;
        savedStandardError = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        if (savedStandardError >= 0)
            ::dup2(null, STDERR_FILENO);
        ::close(null);
    }
    ~QuietStandardError()
    {
        const std::lock_guard<std::mutex> lock(quietMutex);
        if (--quietDepth > 0 || savedStandardError < 0)
            return;
        std::fflush(stderr);
        ::dup2(savedStandardError, STDERR_FILENO);
        ::close(savedStandardError);
        savedStandardError = -1;
    }
    QuietStandardError(const QuietStandardError &) = delete;
    QuietStandardError &operator=(const QuietStandardError &) = delete;
};

void writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        size -= size_t(n);
    }
}

void write(FILE *stream, const QByteArray &bytes)
{
    if (activeCapture) {
        (stream == stdout ? activeCapture->out : activeCapture->err) += bytes;
        return;
    }
    std::fflush(stream);
    if (stream != stderr) {
        writeAll(::fileno(stream), bytes.constData(), size_t(bytes.size()));
        return;
    }
    const std::lock_guard<std::mutex> lock(quietMutex);
    writeAll(savedStandardError >= 0 ? savedStandardError : STDERR_FILENO, bytes.constData(),
             size_t(bytes.size()));
}

void installDecoderWarningCollector()
{
    static std::once_flag once;
    std::call_once(once, [] {
        previousHandler = qInstallMessageHandler(decoderWarningCollector);
        previousFilter = QLoggingCategory::installFilter(decoderWarningsAlwaysOn);
    });
}

} // namespace

void printResult(const char *marker, const QString &name)
{
    // As on standard error, a name that is not UTF-8 keeps its bytes, so a script can
    // take the result line's name back to the file it names.
    write(stdout, QByteArray(marker) + PathCodec::encode(name) + '\n');
}

void printFailure(const QString &name, const QString &description)
{
    // Names are written in their own bytes, a name that is not UTF-8 included, also one
    // that the description quotes (a picture a document refers to).
    write(stderr, PathCodec::encode(name + QStringLiteral(": ") + description) + '\n');
}

void printMessage(const QString &text)
{
    write(stderr, text.toUtf8());
}

void printPathFailure(const QString &path, const QString &description)
{
    write(stderr, PathCodec::encode(path) + ": " + description.toUtf8() + '\n');
}

QString fileName(const QString &path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
}

QString baseName(const QString &path)
{
    const QString name = fileName(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

QString suffix(const QString &path)
{
    const QString name = fileName(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot + 1).toLower() : QString();
}

QString absolutePath(const QString &path)
{
    if (path.startsWith(QLatin1Char('/')))
        return path;
    QByteArray cwd(4096, '\0');
    while (!::getcwd(cwd.data(), size_t(cwd.size()))) {
        if (errno != ERANGE)
            return path;
        cwd.resize(cwd.size() * 2);
    }
    QString base = PathCodec::decode(cwd.constData(), qsizetype(std::strlen(cwd.constData())));
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return base + path;
}

QString folderOf(const QString &path)
{
    QString absolute = absolutePath(path);
    while (absolute.size() > 1 && absolute.endsWith(QLatin1Char('/')))
        absolute.chop(1);
    const qsizetype slash = absolute.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : absolute.left(slash);
}

ToolError notRegularFile()
{
    return ToolError::tool(5, L10n::tr(QStringLiteral("no es un archivo normal"),
                                       QStringLiteral("not a regular file")));
}

ToolError tooLarge()
{
    return ToolError::tool(6,
                           L10n::tr(QStringLiteral("el archivo es demasiado grande (más de 1 GiB)"),
                                    QStringLiteral("the file is too large (over 1 GiB)")));
}

ToolResult<InputFile> InputFile::open(const QString &path)
{
    const QByteArray name = PathCodec::encode(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return ToolError::posix(errno);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return ToolError::posix(error);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return notRegularFile();
    }
    // Regular files ignore O_NONBLOCK for reads; cleared anyway for libraries that check.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return InputFile(fd, qint64(st.st_size));
}

InputFile::InputFile(InputFile &&other) noexcept : m_fd(other.m_fd), m_size(other.m_size)
{
    other.m_fd = -1;
}

InputFile::~InputFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QByteArray InputFile::procPath() const
{
    return "/proc/self/fd/" + QByteArray::number(m_fd);
}

ToolResult<QByteArray> InputFile::readAll() const
{
    if (m_size > maxInputBytes)
        return tooLarge();
    QByteArray bytes;
    // A size of 0 is also what system files that make their content on reading state.
    qint64 capacity = m_size > 0 ? m_size + 1 : qint64(1) << 16;
    bytes.resize(capacity);
    qint64 done = 0;
    for (;;) {
        if (done == capacity) {
            if (capacity > maxInputBytes)
                return tooLarge();
            capacity = std::min(capacity * 2, maxInputBytes + 1);
            bytes.resize(capacity);
        }
        const qint64 n = readFully(m_fd, bytes.data() + done, capacity - done, done);
        if (n < 0)
            return ToolError::posix(int(-n));
        done += n;
        if (done < capacity)
            break; // the end of the file
    }
    if (done > maxInputBytes)
        return tooLarge();
    bytes.truncate(done);
    return bytes;
}

ToolResult<QByteArray> InputFile::readAt(qint64 offset, qint64 size) const
{
    QByteArray bytes(size, Qt::Uninitialized);
    const qint64 done = readFully(m_fd, bytes.data(), size, offset);
    if (done < 0)
        return ToolError::posix(int(-done));
    bytes.truncate(done);
    return bytes;
}

void inheritInChild(int fd)
{
    ::fcntl(fd, F_SETFD, 0);
}

ToolResult<QByteArray> readFile(const QString &path)
{
    auto input = InputFile::open(path);
    if (!input)
        return input.error();
    return input.value().readAll();
}

ToolResult<QImage> readImage(const QString &path, const ToolError &undecodable, QSize fitInto)
{
    // A picture that is missing, may not be read, or is no regular file (a FIFO or a
    // device is refused before a byte is read) cannot be read as a picture either.
    auto input = InputFile::open(path);
    if (!input)
        return undecodable;
    QFile file;
    if (!file.open(input.value().fd(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return undecodable;

    installDecoderWarningCollector();
    const QuietStandardError quiet;
    QImageReader reader(&file);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (fitInto.isValid() && !stored.isEmpty()) {
        // The scaled size applies before the orientation tag turns the picture.
        const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
        const QSize shown = turned ? stored.transposed() : stored;
        const QSize target = shown.scaled(fitInto, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
        reader.setScaledSize(turned ? target.transposed() : target);
    }
    collectingDecoderWarnings = true;
    decoderWarned = false;
    QImage image = reader.read();
    collectingDecoderWarnings = false;
    if (image.isNull() || decoderWarned)
        return undecodable;
    return image;
}

QImage decodeImage(const QByteArray &bytes)
{
    installDecoderWarningCollector();
    const QuietStandardError quiet;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    quietDecoding = true;
    decoderWarned = false;
    QImage image = reader.read();
    quietDecoding = false;
    return decoderWarned ? QImage() : image;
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
