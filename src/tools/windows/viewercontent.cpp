#include "tools/windows/viewercontent.h"

#include "model/bytecountformatter.h"
#include "model/l10n.h"
#include "platform/mediumfile.h"

#include <QStringDecoder>

#include <algorithm>
#include <memory>

namespace ViewerContent {

namespace {

// Bytes at the end of data that begin a UTF-8 sequence the data does not finish.
qsizetype incompleteTail(const QByteArray &data)
{
    const qsizetype n = data.size();
    for (qsizetype back = 1; back <= 3 && back <= n; ++back) {
        const auto byte = uchar(data.at(n - back));
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte: look further back for the lead
        const int length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

} // namespace

Start readStart(const QString &path, const CancelToken &token)
{
    Start start;
    const std::unique_ptr<MediumFile> file = MediumFile::openFile(path, token.flag());
    if (!file)
        return start;
    // Every read is a round trip to the file's own thread, which a busy machine takes a
    // while to run: once the size the open found is read, no further read asks for the
    // end, and a file the open found longer than what is kept is not read past it. A file
    // that reported no size or a wrong one (/proc, sysfs) is read to its end, one byte
    // more than is kept telling a longer one apart.
    const qint64 sizeAtOpen = file->size();
    const bool longerAtOpen = sizeAtOpen > keptBytes;
    QByteArray buffer(longerAtOpen ? keptBytes : keptBytes + 1, Qt::Uninitialized);
    qint64 got = 0;
    while (got < buffer.size()) {
        // Asked for what the open found left, the reading thread fills no more than that
        // (it makes a buffer of the asked size for every read).
        const qint64 want = got < sizeAtOpen ? std::min(sizeAtOpen, buffer.size()) - got
                                             : buffer.size() - got;
        const qint64 n = file->read(buffer.data() + got, want);
        if (n <= 0)
            break;
        got += n;
        if (got == sizeAtOpen)
            break;
    }
    start.truncated = got > keptBytes || (longerAtOpen && got == keptBytes);
    buffer.truncate(std::min(got, keptBytes));
    start.data = std::move(buffer);
    return start;
}

QString text(const QByteArray &data, bool truncated)
{
    const QByteArrayView whole(data);
    const QByteArrayView checked = truncated ? whole.first(whole.size() - incompleteTail(data))
                                             : whole;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = utf8.decode(checked);
    if (!utf8.hasError())
        return decoded;
    return QString::fromLatin1(data);
}

QString hexDump(const QByteArray &data, const CancelToken &token)
{
    static const char digits[] = "0123456789abcdef";
    const qsizetype length = std::min<qsizetype>(data.size(), hexBytes);
    QString out;
    out.reserve((length / 16 + 1) * 78);
    for (qsizetype offset = 0; offset < length; offset += 16) {
        if (offset % (16 * 4096) == 0 && token.isCancelled())
            return {};
        if (offset > 0)
            out += QLatin1Char('\n');
        const qsizetype run = std::min<qsizetype>(16, length - offset);
        out += QStringLiteral("%1  ").arg(quint32(offset), 8, 16, QLatin1Char('0'));
        QString hex;
        for (qsizetype i = 0; i < run; ++i) {
            const auto byte = uchar(data.at(offset + i));
            if (i > 0)
                hex += QLatin1Char(' ');
            hex += QLatin1Char(digits[byte >> 4]);
            hex += QLatin1Char(digits[byte & 15]);
        }
        out += hex.leftJustified(47, QLatin1Char(' '));
        out += QLatin1String("  ");
        for (qsizetype i = 0; i < run; ++i) {
            const auto byte = uchar(data.at(offset + i));
            out += byte >= 32 && byte <= 126 ? QChar(QLatin1Char(char(byte))) : QChar(0x00B7);
        }
    }
    if (data.size() > hexBytes) {
        out += QLatin1Char('\n');
        out += L10n::tr(QStringLiteral("… (volcado limitado a 1 MB)"),
                        QStringLiteral("… (dump limited to 1 MB)"));
    }
    return out;
}

QString infoLine(qint64 keptSize, bool truncated)
{
    QString line = ByteCountFormatter::string(keptSize);
    if (truncated)
        line += L10n::tr(QStringLiteral(" (mostrando solo el inicio)"),
                         QStringLiteral(" (showing beginning only)"));
    return line;
}

} // namespace ViewerContent
