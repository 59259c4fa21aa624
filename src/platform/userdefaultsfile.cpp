#include "platform/userdefaultsfile.h"

#include "platform/pathcodec.h"
#include "platform/userdefaults.h"

#include <QDate>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QScopeGuard>
#include <QThread>

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace UserDefaultsFile {

namespace {

// Each value is stored as {"type": ..., "value": ...} so that a read gives back the
// type that was written: ints stay ints and an empty list stays an empty list.
QJsonValue undecodedJson(const UserDefaults::Undecoded &value)
{
    return QJsonDocument::fromJson('[' + value.json + ']').array().at(0);
}

QJsonValue encode(const QVariant &v)
{
    if (v.metaType() == QMetaType::fromType<UserDefaults::Undecoded>())
        return undecodedJson(v.value<UserDefaults::Undecoded>());
    QJsonObject o;
    switch (v.typeId()) {
    case QMetaType::Bool:
        o[u"type"] = QStringLiteral("bool");
        o[u"value"] = v.toBool();
        break;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        o[u"type"] = QStringLiteral("int");
        o[u"value"] = QString::number(v.toLongLong());
        break;
    case QMetaType::Double:
        o[u"type"] = QStringLiteral("double");
        o[u"value"] = v.toDouble();
        break;
    case QMetaType::QStringList:
        o[u"type"] = QStringLiteral("stringList");
        o[u"value"] = QJsonArray::fromStringList(v.toStringList());
        break;
    case QMetaType::QByteArray:
        o[u"type"] = QStringLiteral("data");
        o[u"value"] = QString::fromLatin1(v.toByteArray().toBase64());
        break;
    default:
        o[u"type"] = QStringLiteral("string");
        o[u"value"] = v.toString();
        break;
    }
    return o;
}

// A value whose wrapper is missing or does not match its content is kept as its own JSON
// (UserDefaults::Undecoded), never read as a stand-in such as an empty string, so that
// neither a read nor the next write of the file can lose it.
QVariant decode(const QJsonValue &j)
{
    const QJsonObject o = j.toObject();
    const QString type = o[u"type"].toString();
    const QJsonValue v = o[u"value"];
    if (j.isObject() && o.size() == 2) {
        if (type == u"bool" && v.isBool())
            return v.toBool();
        if (type == u"int" && v.isString()) {
            bool ok = false;
            const qint64 n = v.toString().toLongLong(&ok);
            if (ok)
                return n;
        }
        if (type == u"double" && v.isDouble())
            return v.toDouble();
        if (type == u"stringList" && v.isArray()) {
            QStringList list;
            bool allStrings = true;
            for (const auto &e : v.toArray()) {
                allStrings = allStrings && e.isString();
                list << e.toString();
            }
            if (allStrings)
                return list;
        }
        if (type == u"data" && v.isString()) {
            auto bytes = QByteArray::fromBase64Encoding(v.toString().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
            if (bytes)
                return *bytes;
        }
        if (type == u"string" && v.isString())
            return v.toString();
    }
    // A one-element array carries any value, scalars included, through QJsonDocument.
    QByteArray json = QJsonDocument(QJsonArray{j}).toJson(QJsonDocument::Compact);
    json = json.mid(1, json.size() - 2);
    return QVariant::fromValue(UserDefaults::Undecoded{json});
}

// Reads at most limit + 1 bytes from a descriptor opened without blocking.
QByteArray readBounded(int fd, qint64 limit)
{
    QByteArray bytes;
    char buffer[64 * 1024];
    while (bytes.size() <= limit) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.append(buffer, qsizetype(n));
    }
    return bytes;
}

// A small note file of our own: a regular file, read without blocking.
QByteArray readSmall(const QByteArray &name)
{
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {};
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return readBounded(fd, 64 * 1024).left(64 * 1024);
}

} // namespace

Read read(const QString &path, const std::optional<Stamp> &known)
{
    const QByteArray name = PathCodec::encode(path);
    Read result;
    // Without blocking: a FIFO or a device put in place of the file must not hold the
    // reader (and the lock every thread takes) for good.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        struct stat st;
        if (error == ENOENT && ::lstat(name.constData(), &st) != 0) {
            result.state = Read::State::absent;
        } else if (error == ENOENT || error == ELOOP || error == ENXIO
                   || (::stat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode))) {
            // A link to nowhere (a write would create whatever it points at), or something
            // that is no file and that open refuses (a UNIX socket gives ENXIO).
            result.state = Read::State::damaged;
        } else {
            result.state = Read::State::unreadable;
            result.error = errnoDescription(error);
        }
        return result;
    }
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        result.state = Read::State::unreadable;
        result.error = errnoDescription(errno);
        return result;
    }
    result.stamp = FileStamp::of(st);
    if (!S_ISREG(st.st_mode) || st.st_size > maxBytes) {
        result.state = Read::State::damaged;
        return result;
    }
    if (known && *known == *result.stamp) {
        result.state = Read::State::unchanged;
        return result;
    }
    const QByteArray bytes = readBounded(fd, maxBytes);
    if (bytes.size() > maxBytes) { // grew past the bound while read
        result.state = Read::State::damaged;
        return result;
    }
    if (bytes.trimmed().isEmpty()) {
        result.state = Read::State::empty;
        return result;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        result.state = Read::State::damaged;
        return result;
    }
    const QJsonObject root = doc.object();
    for (auto it = root.begin(); it != root.end(); ++it)
        result.values.insert(it.key(), decode(it.value()));
    result.state = Read::State::usable;
    return result;
}

QByteArray serialize(const Values &values)
{
    QJsonObject root;
    for (auto it = values.begin(); it != values.end(); ++it)
        root.insert(it.key(), encode(it.value()));
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

Result<Stamp> write(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return Result<Stamp>::failure(file.errorString());
    struct stat st;
    if (::stat(PathCodec::encode(path).constData(), &st) != 0)
        return Result<Stamp>::failure(errnoDescription(errno));
    return FileStamp::of(st);
}

Result<QString> moveAside(const QString &path)
{
    const QByteArray from = PathCodec::encode(path);
    const QString base = path + QStringLiteral(".damaged-")
                         + QDate::currentDate().toString(Qt::ISODate);
    int error = EEXIST;
    for (int n = 1; n < 1000 && error == EEXIST; ++n) {
        const QString candidate = n == 1 ? base : base + QLatin1Char('-') + QString::number(n);
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD,
                        PathCodec::encode(candidate).constData(), RENAME_NOREPLACE)
            == 0)
            return candidate;
        error = errno;
    }
    return Result<QString>::failure(errnoDescription(error));
}

namespace {
QByteArray noteName(const QString &path)
{
    return PathCodec::encode(path + QStringLiteral(".untold"));
}

// Whether name is one moveAside() gives for a file called base: base, ".damaged-", a date
// and perhaps "-" and a number.
bool isAsideName(const QByteArray &name, const QByteArray &base)
{
    const QByteArray prefix = base + ".damaged-";
    if (!name.startsWith(prefix))
        return false;
    const QByteArray rest = name.mid(prefix.size());
    const QByteArray date = rest.left(10);
    if (!QDate::fromString(QString::fromLatin1(date), Qt::ISODate).isValid() || date.size() != 10)
        return false;
    const QByteArray number = rest.mid(10);
    if (number.isEmpty())
        return true;
    if (number.size() < 2 || number.size() > 4 || number[0] != '-' || number[1] == '0')
        return false;
    for (qsizetype i = 1; i < number.size(); ++i) {
        if (number[i] < '0' || number[i] > '9')
            return false;
    }
    return true;
}
} // namespace

void noteMovedAside(const QString &path, const QString &aside)
{
    const int fd = ::open(noteName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC,
                          0600);
    if (fd < 0)
        return;
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 16 * 1024)
        return;
    // The copies sit beside the file: their names are enough, and hold no new line.
    const QByteArray line = PathCodec::encode(aside.mid(aside.lastIndexOf(QLatin1Char('/')) + 1))
                            + '\n';
    [[maybe_unused]] const ssize_t written = ::write(fd, line.constData(), size_t(line.size()));
}

QStringList takeNotedAside(const QString &path)
{
    const QByteArray name = noteName(path);
    const QByteArray bytes = readSmall(name);
    ::unlink(name.constData());
    const QString folder = path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
    const QByteArray base = PathCodec::encode(path.mid(folder.size()));
    QStringList asides;
    for (const QByteArray &line : bytes.split('\n')) {
        if (!isAsideName(line, base))
            continue;
        const QString aside = folder + PathCodec::decode(line);
        struct stat st;
        if (!asides.contains(aside) && ::lstat(PathCodec::encode(aside).constData(), &st) == 0)
            asides << aside;
    }
    return asides;
}

Lock::Lock(const QString &path)
{
    m_fd = ::open(PathCodec::encode(path + QStringLiteral(".lock")).constData(),
                  O_RDWR | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd < 0)
        return;
    struct stat st;
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool Lock::take(int ms)
{
    if (m_fd < 0 || m_held)
        return m_held;
    QDeadlineTimer deadline(ms);
    for (;;) {
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
            m_held = true;
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(quint64(std::min<qint64>(5, deadline.remainingTime())));
    }
}

Lock::~Lock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace UserDefaultsFile
