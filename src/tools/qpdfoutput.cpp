#include "tools/qpdfoutput.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

ToolResult<bool> writeQpdf(QPDF &pdf, PendingOutput &out)
{
    const int fd = ::dup(out.fd());
    FILE *file = fd < 0 ? nullptr : ::fdopen(fd, "wb");
    if (!file) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        return ToolError::posix(error);
    }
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
