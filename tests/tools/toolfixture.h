#pragma once

// Inputs the tool tests make for themselves, and ways to read the outputs back.

#include "model/l10n.h"
#include "support/testsupport.h"
#include "tools/toolio.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QtTest>

#include <poppler-qt6.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QElapsedTimer>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace ToolFixture {

// A fresh folder that an unprivileged user can reach (for ReadOnlyFolder).
inline std::unique_ptr<TestSupport::TemporaryFolder> makeFolder()
{
    auto dir = std::make_unique<TestSupport::TemporaryFolder>(
        QStringLiteral("/tmp/tx-tools-XXXXXX"));
    ::chmod(QFile::encodeName(dir->path()).constData(), 0755);
    return dir;
}

inline QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// An image of one colour, with optional text drawn in DejaVu Sans.
inline bool makeImage(const QString &path, QSize size, QColor color, const QString &text = {},
                      int pixelSize = 48, const char *format = nullptr)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    if (!text.isEmpty()) {
        QPainter painter(&image);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(pixelSize);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(image.rect(), Qt::AlignCenter | Qt::TextWordWrap, text);
    }
    return image.save(path, format);
}

// A PDF made by Qt's writer: one page per size (in points), each with a black
// rectangle in its top left quarter and the text "Page n".
inline bool makePdf(const QString &path, const QList<QSizeF> &pages)
{
    QPdfWriter writer(path);
    writer.setResolution(72);
    writer.setPageLayout(QPageLayout(QPageSize(pages.first(), QPageSize::Point),
                                     QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    QPainter painter(&writer);
    for (int i = 0; i < pages.size(); ++i) {
        if (i > 0) {
            writer.setPageLayout(QPageLayout(QPageSize(pages[i], QPageSize::Point),
                                             QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
            writer.newPage();
        }
        painter.fillRect(QRectF(0, 0, pages[i].width() / 2, pages[i].height() / 2), Qt::black);
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 12));
        painter.drawText(QPointF(10, pages[i].height() - 20), QStringLiteral("Page %1").arg(i + 1));
    }
    return painter.end();
}

// A PDF made by qpdf with one empty page per media box ("[0 0 w h]"); no boxes gives a
// document without pages.
inline void makeQpdf(const QString &path, const QStringList &mediaBoxes)
{
    QPDF pdf;
    pdf.emptyPDF();
    QPDFPageDocumentHelper pages(pdf);
    for (const QString &box : mediaBoxes) {
        QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page /Resources << >> /MediaBox "
                                                        + box.toStdString() + " >>");
        page.replaceKey("/Contents",
                        QPDFObjectHandle::newStream(&pdf,
                                                    std::string("0 0 1 rg 0 0 10 10 re f\n")));
        pages.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
    }
    // The writer keeps the file name's pointer until write() opens the file.
    const QByteArray fileName = QFile::encodeName(path);
    QPDFWriter writer(pdf, fileName.constData());
    writer.write();
}

inline int pageCount(const QString &path)
{
    QPDF pdf;
    pdf.processFile(QFile::encodeName(path).constData());
    return int(QPDFPageDocumentHelper(pdf).getAllPages().size());
}

// The media box of page index as "[x0 y0 x1 y1]" with numbers as qpdf reads them.
inline QList<double> mediaBox(const QString &path, int index = 0)
{
    QPDF pdf;
    pdf.processFile(QFile::encodeName(path).constData());
    auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
    QPDFObjectHandle box = pages.at(size_t(index)).getObjectHandle().getKey("/MediaBox");
    QList<double> values;
    for (int i = 0; i < box.getArrayNItems(); ++i)
        values << box.getArrayItem(i).getNumericValue();
    return values;
}

inline QString pageText(const QString &path, int index = 0)
{
    auto document = Poppler::Document::load(path);
    if (!document)
        return {};
    auto page = document->page(index);
    return page ? page->text(QRectF()) : QString();
}

inline QImage renderPage(const QString &path, int index = 0, double dpi = 72)
{
    auto document = Poppler::Document::load(path);
    if (!document)
        return {};
    document->setPaperColor(Qt::white);
    auto page = document->page(index);
    return page ? page->renderToImage(dpi, dpi).convertToFormat(QImage::Format_RGB32) : QImage();
}

// What a run of the real executable gave back; status -1 when it did not end by itself.
struct ToolRun {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the executable with these arguments, given as bytes (a name that is not UTF-8
// reaches it unchanged), in folder, and collects both output streams. A run past
// timeoutMs is killed. Unprivileged: a root test process runs it as "nobody", for whom
// permissions count (see ReadOnlyFolder).
inline ToolRun runTool(QByteArray program, QList<QByteArray> arguments, const QString &folder,
                       int timeoutMs = 60000, bool unprivileged = false)
{
    if (unprivileged && ::geteuid() == 0) {
        // A settings folder of its own: the test's own one is not the unprivileged user's
        // to read, and the tool would say so.
        static TestSupport::TemporaryFolder config;
        ::chmod(QFile::encodeName(config.path()).constData(), 0777);
        arguments.prepend(program);
        arguments = QList<QByteArray>{"--reuid=65534", "--regid=65534", "--clear-groups",
                                      "/usr/bin/env",
                                      "XDG_CONFIG_HOME=" + QFile::encodeName(config.path())}
                    + arguments;
        program = "/usr/bin/setpriv";
    }
    ToolRun run;
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const QByteArray where = QFile::encodeName(folder);
    posix_spawn_file_actions_addchdir_np(&actions, where.constData());
    QList<QByteArray> all{program};
    all += arguments;
    std::vector<char *> argv;
    for (QByteArray &argument : all)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.constData(), &actions, nullptr, argv.data(),
                                    environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    QElapsedTimer clock;
    clock.start();
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = spawned == 0 ? 2 : 0;
    while (open > 0 && clock.elapsed() < timeoutMs) {
        if (::poll(fds, 2, 100) <= 0)
            continue;
        for (pollfd &p : fds) {
            if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP)))
                continue;
            char buffer[4096];
            const ssize_t n = ::read(p.fd, buffer, sizeof buffer);
            if (n > 0) {
                (p.fd == out[0] ? run.out : run.err).append(buffer, n);
            } else {
                ::close(p.fd);
                p.fd = -1;
                --open;
            }
        }
    }
    for (pollfd &p : fds) {
        if (p.fd >= 0)
            ::close(p.fd);
    }
    if (spawned != 0)
        return run;
    int status = 0;
    if (open > 0)
        ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    if (open == 0 && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    return run;
}

// The interface language for the life of the object; English again afterwards.
class Language
{
public:
    explicit Language(const char *code)
    {
        qputenv("LANGUAGE", code);
        L10n::resetForTesting();
    }
    ~Language()
    {
        qputenv("LANGUAGE", "en");
        L10n::resetForTesting();
    }
};

// Makes folder unwritable for the life of the object. Root ignores permissions, so a
// root test process also takes the unprivileged "nobody" as its effective user (a child
// it starts must then be run unprivileged, see runTool).
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder(const QString &folder) : m_folder(QFile::encodeName(folder))
    {
        ::chmod(m_folder.constData(), 0555);
        if (::geteuid() == 0)
            m_dropped = ::seteuid(65534) == 0;
    }
    ~ReadOnlyFolder()
    {
        if (m_dropped && ::seteuid(0) != 0)
            qFatal("could not return to the test's own user");
        ::chmod(m_folder.constData(), 0755);
    }

private:
    QByteArray m_folder;
    bool m_dropped = false;
};

} // namespace ToolFixture
