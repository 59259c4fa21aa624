/*
 * Loads a known-hosts file, compares a server's key with what is recorded for its host, and adds
 * new lines. read() takes in the bytes within a size limit and hands them to parse(), which turns
 * each usable line into an Entry and skips the rest. check() and recordedTypes() walk those
 * entries through matchesHost(), with the host given in the form hostName() builds. append()
 * writes straight to the file and leaves objects already loaded as they were, so a new read() is
 * needed to see its line.
 */
#include "sftp/knownhosts.h"

#include "platform/pathcodec.h"
#include "sftp/sftpmessages.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QList<QByteArray> fields(const QByteArray &line)
{
    QList<QByteArray> out;
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n) {
        while (i < n && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        const qsizetype start = i;
        while (i < n && line[i] != ' ' && line[i] != '\t')
            ++i;
        // Blanks at the end of the line leave start at n, so they add no empty field.
        if (i > start)
            out.append(line.mid(start, i - start));
    }
    return out;
}

// The key's base64 without the white space that OpenSSH's decoder passes over: fields
// end only at blanks and tabs, so a stray CR, form feed or vertical tab (a file edited on
// another system) stays in the key, and a key read as garbage would make a changed key
// look unknown.
QByteArray base64OfKey(const QByteArray &field)
{
    QByteArray text = field;
    text.removeIf([](char c) { return c == '\r' || c == '\f' || c == '\v' || c == '\n'; });
    return text;
}

// '*' and '?' as OpenSSH's host patterns use them; both sides already in lower case.
bool globMatch(const char *text, const char *pattern)
{
    // Only the latest '*' is remembered. On a mismatch it swallows one more character and matching
    // resumes behind it: for "abcbd" against "a*bd", the '*' first takes nothing and "bd" fails at
    // 'c', then it grows to "bc" and "bd" fits.
    const char *starText = nullptr, *starPattern = nullptr;
    while (*text) {
        if (*pattern == '*') {
            starPattern = ++pattern;
            starText = text;
        } else if (*pattern == '?' || *pattern == *text) {
            ++pattern;
            ++text;
        } else if (starPattern) {
            pattern = starPattern;
            text = ++starText;
        } else {
            return false;
        }
    }
    // The text is used up, so what remains of the pattern may only be stars, which match nothing.
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}

bool hashedMatch(const QByteArray &pattern, const QByteArray &hostName)
{
    // "|1|" base64(salt) "|" base64(HMAC-SHA1(salt, host))
    const QList<QByteArray> parts = pattern.split('|');
    // The leading '|' makes the first of the four parts empty.
    if (parts.size() != 4 || !parts.at(0).isEmpty() || parts.at(1) != "1")
        return false;
    const QByteArray salt = QByteArray::fromBase64(parts.at(2));
    const QByteArray mac = QByteArray::fromBase64(parts.at(3));
    // An HMAC-SHA1 is 20 bytes long, so any other length cannot be a match.
    if (salt.isEmpty() || mac.size() != 20)
        return false;
    return QMessageAuthenticationCode::hash(hostName, salt, QCryptographicHash::Sha1) == mac;
}

Status failure(const QString &path, const QString &description)
{
    return Status::failure(itemError(PathCodec::displayName(path), description));
}

} // namespace

Result<KnownHosts> KnownHosts::read(const QString &path)
{
    using R = Result<KnownHosts>;
    // O_NONBLOCK lets the open of a FIFO without a writer return at once, so that the check on the
    // descriptor can refuse it.
    const int fd = ::open(PathCodec::encode(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return KnownHosts();
        return R::failure(failure(path, errnoDescription(errno)).error());
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxFileSize) {
        // Saved first, because close() may overwrite errno.
        const int e = errno;
        ::close(fd);
        // A mode of zero stands for a failed fstat(), which is reported further down with its
        // errno.
        if (!S_ISREG(st.st_mode) && st.st_mode != 0)
            return R::failure(failure(path, SFTPMessages::notRegularFile()).error());
        if (st.st_size > maxFileSize)
            return R::failure(failure(path, SFTPMessages::fileTooLarge(maxFileSize)).error());
        return R::failure(failure(path, errnoDescription(e)).error());
    }
    QByteArray text;
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), size_t(buffer.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int e = errno;
            ::close(fd);
            return R::failure(failure(path, errnoDescription(e)).error());
        }
        if (n == 0)
            break;
        text.append(buffer.constData(), n);
        if (text.size() > maxFileSize) { // grew while being read
            ::close(fd);
            return R::failure(failure(path, SFTPMessages::fileTooLarge(maxFileSize)).error());
        }
    }
    ::close(fd);
    return parse(text);
}

KnownHosts KnownHosts::parse(const QByteArray &text)
{
    KnownHosts hosts;
    int number = 0;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        QByteArray line = text.mid(start, end - start);
        start = end + 1;
        // Counted before any line is skipped, so that blank lines and comments keep the numbers
        // equal to those an editor shows.
        ++number;
        // A NUL ends the line for OpenSSH, which reads it as a C string.
        if (const qsizetype nul = line.indexOf('\0'); nul >= 0)
            line.truncate(nul);
        QList<QByteArray> f = fields(line);
        if (f.isEmpty() || f.first().startsWith('#'))
            continue;
        Entry e;
        e.line = number;
        if (f.first().startsWith('@')) {
            if (f.first() == "@revoked")
                e.marker = Marker::revoked;
            else if (f.first() == "@cert-authority")
                e.marker = Marker::certAuthority;
            else
                continue; // a marker we do not know: the line means nothing to us
            f.removeFirst();
        }
        // With the marker gone, patterns, type and key must be there; further fields, such as a
        // trailing comment, are ignored.
        if (f.size() < 3)
            continue;
        e.patterns = f.at(0);
        e.keyType = f.at(1);
        e.keyBlob = QByteArray::fromBase64(base64OfKey(f.at(2)),
                                           QByteArray::AbortOnBase64DecodingErrors);
        if (e.keyBlob.isEmpty())
            continue; // an old RSA1 line or garbage
        hosts.m_entries.append(std::move(e));
    }
    return hosts;
}

QByteArray KnownHosts::hostName(const QString &host, qint64 port)
{
    // Lower case keeps the name comparable with the patterns: "Example.org" on port 2222 becomes
    // "[example.org]:2222".
    const QByteArray h = host.toUtf8().toLower();
    return port == 22 ? h : '[' + h + "]:" + QByteArray::number(port);
}

bool KnownHosts::matchesHost(const QByteArray &patterns, const QByteArray &hostName)
{
    const QByteArray name = hostName.toLower();
    // A hashed field holds a single host and is not split at commas. The hash depends on case,
    // hence the lower-case name.
    if (patterns.startsWith('|'))
        return hashedMatch(patterns, name);
    // For "*.example.org,!old.example.org" the name old.example.org first matches the wildcard and
    // is then excluded by the negation. A field with nothing but negated patterns matches no host.
    bool matched = false;
    for (const QByteArray &raw : patterns.split(',')) {
        const bool negated = raw.startsWith('!');
        const QByteArray pattern = (negated ? raw.mid(1) : raw).toLower();
        if (pattern.isEmpty() || !globMatch(name.constData(), pattern.constData()))
            continue;
        if (negated)
            return false; // a negated match excludes the host whatever else matches
        matched = true;
    }
    return matched;
}

QString KnownHosts::fingerprint(const QByteArray &keyBlob)
{
    QByteArray digest = QCryptographicHash::hash(keyBlob, QCryptographicHash::Sha256).toBase64();
    // The 32-byte digest gives 44 base64 characters, the last one '=', so 43 remain.
    while (digest.endsWith('='))
        digest.chop(1);
    return QStringLiteral("SHA256:") + QString::fromLatin1(digest);
}

QByteArray KnownHosts::blobType(const QByteArray &keyBlob)
{
    if (keyBlob.size() < 4)
        return {};
    const auto *p = reinterpret_cast<const uchar *>(keyBlob.constData());
    // The encoding opens with a big-endian 32-bit length: 00 00 00 0b announces the 11 bytes of
    // "ssh-ed25519".
    const quint32 length = (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8)
                           | p[3];
    // Compared with the bytes after the length field; the size check above keeps that subtraction
    // from going below zero.
    if (length == 0 || length > quint32(keyBlob.size() - 4))
        return {};
    return keyBlob.mid(4, length);
}

KnownHosts::Match KnownHosts::check(const QByteArray &hostName, const QByteArray &keyBlob) const
{
    const QByteArray type = blobType(keyBlob);
    bool known = false;
    int changedLine = 0, otherTypeLine = 0;
    for (const Entry &e : m_entries) {
        if (e.marker == Marker::certAuthority || !matchesHost(e.patterns, hostName))
            continue; // a certificate authority signs host certificates, not plain keys
        if (e.marker == Marker::revoked) {
            // A revoked line concerns its own key alone; with a different key it counts neither as
            // changed nor as another type.
            if (e.keyBlob == keyBlob)
                return {Verdict::revoked, e.line};
            continue;
        }
        // The type is looked for both inside the recorded key and in the line's type field, so
        // either one is enough for changed. The first line of each kind is the one reported.
        if (e.keyBlob == keyBlob)
            known = true;
        else if (blobType(e.keyBlob) == type || e.keyType == type)
            changedLine = changedLine ? changedLine : e.line;
        else
            otherTypeLine = otherTypeLine ? otherTypeLine : e.line;
    }
    if (known)
        return {Verdict::known, 0};
    if (changedLine)
        return {Verdict::changed, changedLine};
    if (otherTypeLine)
        return {Verdict::otherType, otherTypeLine};
    return {};
}

QList<QByteArray> KnownHosts::recordedTypes(const QByteArray &hostName) const
{
    QList<QByteArray> types;
    for (const Entry &e : m_entries) {
        // The host comparison comes last because a hashed pattern costs an HMAC per line.
        if (e.marker == Marker::none && !types.contains(e.keyType)
            && matchesHost(e.patterns, hostName))
            types.append(e.keyType);
    }
    return types;
}

Status KnownHosts::append(const QString &path, const QByteArray &hostName,
                          const QByteArray &keyBlob)
{
    const QByteArray file = PathCodec::encode(path);
    const QByteArray folder = file.left(file.lastIndexOf('/'));
    // mkdir() makes the last folder of the path only; a missing folder above it is a failure.
    if (!folder.isEmpty() && ::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
        return failure(PathCodec::decode(folder), errnoDescription(errno));
    // Opened for reading too, since the last byte is looked at below. O_APPEND puts each write at
    // the end of the file even if another program has added lines meanwhile.
    const int fd = ::open(file.constData(), O_RDWR | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC,
                          0600);
    if (fd < 0)
        return failure(path, errnoDescription(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return failure(path, SFTPMessages::notRegularFile());
    }
    QByteArray line = hostName + ' ' + blobType(keyBlob) + ' ' + keyBlob.toBase64() + '\n';
    char last = '\n';
    // A last line without its newline would otherwise run together with the new one and spoil
    // both.
    if (st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n')
        line.prepend('\n');
    const char *data = line.constData();
    qsizetype left = line.size();
    // write() may take only part of the line, so the rest is offered again from where it stopped.
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int e = errno;
            ::close(fd);
            return failure(path, errnoDescription(e));
        }
        data += n;
        left -= n;
    }
    // Some file systems report a failed write only at close(), so its result decides success as
    // well.
    if (::close(fd) != 0)
        return failure(path, errnoDescription(errno));
    return {};
}
