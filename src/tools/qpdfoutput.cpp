#include "tools/qpdfoutput.h"

#include "platform/pagebuffer.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

ToolResult<bool> writeQpdf(QPDF &pdf, PendingOutput &out)
{
    // qpdf writes in pieces of a few bytes to a few KiB; stdio gathers them here into
    // large page-aligned writes instead of its own small buffer. It outlives the stream.
    PageBuffer buffer(1024 * 1024);
    const int fd = ::dup(out.fd());
    FILE *file = fd < 0 ? nullptr : ::fdopen(fd, "wb");
    if (!file) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        return ToolError::posix(error);
    }
    std::setvbuf(file, buffer.data(), _IOFBF, buffer.size());
    try {
        QPDFWriter writer(pdf, "output", file, false);
        writer.write();
    } catch (const std::exception &) {
        std::fclose(file);
        return ToolError::tool(3, QStringLiteral("no se pudo crear el PDF"));
    }
    const bool flushed = std::fflush(file) == 0;
    const int error = errno;
    std::fclose(file);
    if (!flushed)
        return ToolError::posix(error);
    return true;
}
