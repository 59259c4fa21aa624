#include "platform/pathcodec.h"

#include <algorithm>

namespace {

constexpr char16_t escapeBase = 0xDC00;

bool isEscape(char16_t unit)
{
    return unit >= 0xDC80 && unit <= 0xDCFF;
}

// Length of the valid UTF-8 sequence starting at p (1..4), or 0 when it is not one:
// overlong forms, surrogates and code points above U+10FFFF are invalid, as in the
// strict decoders of the C library and of other file managers.
int validSequence(const unsigned char *p, qsizetype left, char32_t *code)
{
    const unsigned char b0 = p[0];
    if (b0 < 0x80) {
        *code = b0;
        return 1;
    }
    int len;
    char32_t cp;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (left < len)
        return 0;
    for (int i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    *code = cp;
    return len;
}

} // namespace

namespace PathCodec {

QString decode(const char *bytes, qsizetype length)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes);
    qsizetype i = 0;
    while (i < length && p[i] < 0x80)
        ++i;
    if (i == length)
        return QString::fromLatin1(bytes, length);

    // Written in place: a name never needs more UTF-16 units than it has bytes.
    QString out(length, Qt::Uninitialized);
    char16_t *dst = reinterpret_cast<char16_t *>(out.data());
    qsizetype o = 0;
    for (qsizetype k = 0; k < i; ++k)
        dst[o++] = p[k];
    while (i < length) {
        if (p[i] < 0x80) {
            dst[o++] = p[i++];
            continue;
        }
        char32_t cp;
        const int len = validSequence(p + i, length - i, &cp);
        if (len == 0) {
            dst[o++] = char16_t(escapeBase + p[i]);
            ++i;
            continue;
        }
        if (cp < 0x10000) {
            dst[o++] = char16_t(cp);
        } else {
            dst[o++] = QChar::highSurrogate(cp);
            dst[o++] = QChar::lowSurrogate(cp);
        }
        i += len;
    }
    out.truncate(o);
    return out;
}

QString decode(const QByteArray &bytes)
{
    return decode(bytes.constData(), bytes.size());
}

bool hasEscapes(const QString &path)
{
    const char16_t *u = reinterpret_cast<const char16_t *>(path.utf16());
    const qsizetype n = path.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (isEscape(u[i]) && (i == 0 || !QChar::isHighSurrogate(u[i - 1])))
            return true;
    }
    return false;
}

QByteArray encode(const QString &path)
{
    if (!hasEscapes(path))
        return path.toUtf8();
    QByteArray out;
    out.reserve(path.size() * 2);
    const char16_t *u = reinterpret_cast<const char16_t *>(path.utf16());
    const qsizetype n = path.size();
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const bool pairedLow = i > 0 && QChar::isHighSurrogate(u[i - 1]);
        if (!isEscape(u[i]) || pairedLow)
            continue;
        out.append(QStringView(u + runStart, i - runStart).toUtf8());
        out.append(char(u[i] - escapeBase));
        runStart = i + 1;
    }
    out.append(QStringView(u + runStart, n - runStart).toUtf8());
    return out;
}

QString displayName(const QString &path)
{
    if (!hasEscapes(path))
        return path;
    QString out = path;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const char16_t c = out.at(i).unicode();
        if (isEscape(c) && (i == 0 || !out.at(i - 1).isHighSurrogate()))
            out[i] = QChar::ReplacementCharacter;
    }
    return out;
}

QString toStoredText(const QString &path)
{
    return hasEscapes(path) ? QString::fromLatin1(toUriBytes(path)) : path;
}

QString fromStoredText(const QString &text)
{
    // Paths stored are absolute, so one written as a URI is told by its scheme.
    if (text.startsWith(QLatin1String("file:")))
        return fromUrl(QUrl::fromEncoded(text.toLatin1(), QUrl::StrictMode));
    return text;
}

QString restoreEscapes(const QString &edited, const QString &original)
{
    if (!hasEscapes(original))
        return edited;
    // The shown form has one unit for each unit of the original, so the unchanged head
    // and tail found on the shown form can be taken from the original itself.
    const QString shown = displayName(original);
    const qsizetype limit = std::min(shown.size(), edited.size());
    qsizetype head = 0;
    while (head < limit && shown.at(head) == edited.at(head))
        ++head;
    qsizetype tail = 0;
    while (tail < limit - head
           && shown.at(shown.size() - 1 - tail) == edited.at(edited.size() - 1 - tail))
        ++tail;
    return original.left(head) + edited.mid(head, edited.size() - head - tail)
           + original.right(tail);
}

QByteArray toUriBytes(const QString &path)
{
    // Unreserved characters and "/" stay; everything else, every non-ASCII byte included,
    // is percent-encoded, so the URI is pure ASCII and carries the exact bytes.
    return "file://" + encode(path).toPercentEncoding("/");
}

QUrl toUrl(const QString &path)
{
    // A valid name gets the very URL Qt makes for it, so URLs made here and elsewhere
    // compare equal; only names holding raw bytes need the byte-exact form.
    if (!hasEscapes(path))
        return QUrl::fromLocalFile(path);
    return QUrl::fromEncoded(toUriBytes(path), QUrl::StrictMode);
}

QString fromUrl(const QUrl &url)
{
    if (!url.isValid() || url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0)
        return QString();
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        return QString();
    const QByteArray encoded = url.path(QUrl::FullyEncoded).toLatin1();
    if (encoded.isEmpty())
        return QString();
    return decode(QByteArray::fromPercentEncoding(encoded));
}

} // namespace PathCodec
