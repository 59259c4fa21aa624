#include "platform/userdefaultsfile.h"

#include "platform/pathcodec.h"
#include "platform/userdefaults.h"

#include <QDate>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QThread>

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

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

Stamp stampOf(const struct stat &st)
{
    auto ns = [](const struct timespec &t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; };
    return Stamp{quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size), ns(st.st_mtim),
                 ns(st.st_ctim)};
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

// Reads the open file fd into result; when known is its stamp still, gives unchanged
// without reading.
void readOpen(Descriptor fd, const std::optional<Stamp> &known, Read &result)
{
    struct stat st;
    if (::fstat(fd.fd(), &st) != 0) {
        result.state = Read::State::unreadable;
        result.error = errnoDescription(errno);
        return;
    }
    result.stamp = stampOf(st);
    if (!S_ISREG(st.st_mode) || st.st_size > maxBytes) {
        result.state = Read::State::damaged;
        return;
    }
    if (known && *known == *result.stamp) {
        result.state = Read::State::unchanged;
        return;
    }
    const QByteArray bytes = readBounded(fd.fd(), maxBytes);
    if (bytes.size() > maxBytes) { // grew past the bound while read
        result.state = Read::State::damaged;
        return;
    }
    if (bytes.trimmed().isEmpty()) {
        result.state = Read::State::empty;
        result.file = std::move(fd);
        return;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        result.state = Read::State::damaged;
        return;
    }
    const QJsonObject root = doc.object();
    for (auto it = root.begin(); it != root.end(); ++it)
        result.values.insert(it.key(), decode(it.value()));
    result.state = Read::State::usable;
    result.file = std::move(fd);
}

} // namespace

Descriptor::~Descriptor()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

Descriptor &Descriptor::operator=(Descriptor &&other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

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
    readOpen(Descriptor(fd), known, result);
    return result;
}

QByteArray serialize(const Values &values)
{
    QJsonObject root;
    for (auto it = values.begin(); it != values.end(); ++it)
        root.insert(it.key(), encode(it.value()));
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

bool sameValue(const QVariant &a, const QVariant &b)
{
    return encode(a) == encode(b);
}

namespace {

// The file a write replaces: where path is a link, the file it names (as QSaveFile did:
// a settings file kept elsewhere and linked in stays where it is).
QByteArray targetOf(const QByteArray &path)
{
    char *resolved = ::realpath(path.constData(), nullptr);
    if (!resolved)
        return path;
    const QByteArray target(resolved);
    std::free(resolved);
    return target;
}

// Whether st is still the file of stamp: the same inode, neither grown nor written since.
// Its change time is left out: a rename moves it on.
bool sameFile(const struct stat &st, const Stamp &stamp)
{
    const Stamp now = stampOf(st);
    return now.device == stamp.device && now.inode == stamp.inode && now.size == stamp.size
           && now.modified == stamp.modified;
}

// Whether the file at name is still the file of stamp; opened without blocking, as the
// file system may have put anything there meanwhile.
bool stillThere(const QByteArray &name, const Stamp &stamp)
{
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    const bool same = ::fstat(fd, &st) == 0 && sameFile(st, stamp);
    ::close(fd);
    return same;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// The file system cannot do what renameat2 was asked (NFS, some FUSE file systems).
bool renameFlagsRefused(int error)
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTTY;
}

} // namespace

namespace {

// After an exchange, the temporary's name holds what stood there: base, or another write
// that came in between (anything, where there was no base), which ours has just taken the
// place of and which is given back.
void lookAtDisplaced(const QString &path, const QByteArray &temporary, const Known *base,
                     Written &written)
{
    struct stat st;
    if (::lstat(temporary.constData(), &st) == 0
        && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode)
            || S_ISBLK(st.st_mode))) {
        // A FIFO, a socket or a device holds nothing to keep.
        written.outcome = Written::Outcome::displaced;
        written.theirs.state = Read::State::damaged;
        ::unlink(temporary.constData());
        return;
    }
    const int fd = ::open(temporary.constData(),
                          O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (base && fd >= 0 && ::fstat(fd, &st) == 0 && sameFile(st, base->stamp)) {
        ::close(fd);
        ::unlink(temporary.constData());
        return;
    }
    written.outcome = Written::Outcome::displaced;
    if (fd >= 0)
        readOpen(Descriptor(fd), std::nullopt, written.theirs);
    else
        written.theirs.state = Read::State::damaged;
    if (written.theirs.state == Read::State::usable) {
        ::unlink(temporary.constData());
        return;
    }
    // A file that holds no settings (or a link, a folder): kept aside, never lost (else
    // left where it is).
    if (const Result<QString> aside = moveAside(path, PathCodec::decode(temporary)))
        written.aside = aside.value();
}

// Puts the temporary where no file stood when the write's read was made. Where another
// write made one meanwhile, ours is exchanged with it, which is then looked at as any file
// ours takes the place of; "changed" where the file system cannot exchange.
Status placeNew(const QString &path, const QByteArray &temporary, const QByteArray &name,
                Written &written)
{
    int error = ::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, name.constData(),
                            RENAME_NOREPLACE)
                        == 0
                    ? 0
                    : errno;
    if (error == EEXIST
        && ::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, name.constData(), RENAME_EXCHANGE)
               == 0) {
        lookAtDisplaced(path, temporary, nullptr, written);
        return {};
    }
    if (renameFlagsRefused(error)) {
        error = ::link(temporary.constData(), name.constData()) == 0 ? 0 : errno;
        if (error == 0) {
            ::unlink(temporary.constData());
        } else if (error != EEXIST) {
            // A file system without hard links either: looked at just before.
            struct stat st;
            error = ::lstat(name.constData(), &st) == 0                      ? EEXIST
                    : ::rename(temporary.constData(), name.constData()) == 0 ? 0
                                                                             : errno;
        }
    }
    if (error == EEXIST)
        written.outcome = Written::Outcome::changed;
    else if (error != 0)
        return Status::failure(errnoDescription(error));
    return {};
}

// Where the file system cannot exchange two names (NFS): the file is looked at just
// before the rename, and just after it. A write that came first is read again; one that
// came right after may have dropped ours, which is then written again over it.
Status replaceWithoutExchange(const QByteArray &temporary, const QByteArray &name, int fd,
                              const Known &base, Written &written)
{
    if (!stillThere(name, base.stamp)) {
        written.outcome = Written::Outcome::changed;
        return {};
    }
    if (::rename(temporary.constData(), name.constData()) != 0)
        return Status::failure(errnoDescription(errno));
    struct stat ours;
    if (::fstat(fd, &ours) != 0)
        return Status::failure(errnoDescription(errno));
    if (!stillThere(name, stampOf(ours)))
        written.outcome = Written::Outcome::changed;
    return {};
}

} // namespace

Result<Written> write(const QString &path, const QByteArray &bytes, const Known *base)
{
    using R = Result<Written>;
    const QByteArray name = targetOf(PathCodec::encode(path));
    // Only a regular file is ever replaced, and only the one read: where a link now names
    // something else (a device), or another file stands there, the file is read again
    // (which keeps what is no settings file aside) before anything is written.
    Written written;
    struct stat st;
    const bool exists = ::lstat(name.constData(), &st) == 0;
    if ((exists && !S_ISREG(st.st_mode))
        || (base
            && (!exists || quint64(st.st_dev) != base->stamp.device
                || quint64(st.st_ino) != base->stamp.inode))) {
        written.outcome = Written::Outcome::changed;
        return written;
    }
    // Named beside the file, as QSaveFile named its own: "<name>." and six letters. The
    // settings keep their permissions; a new file gets those the umask leaves.
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = name + '.';
        for (int i = 0; i < 6; ++i)
            temporary += char('a' + QRandomGenerator::global()->bounded(26));
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    base ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST)
            return R::failure(errnoDescription(errno));
    }
    if (fd < 0)
        return R::failure(errnoDescription(EEXIST));
    Descriptor file(fd);
    if (::fstat(fd, &st) != 0)
        return R::failure(errnoDescription(errno));
    // The temporary's name is removed where it still names ours: after an exchange it
    // names what stood in the file's place.
    const auto removeTemporary = qScopeGuard([&, ours = st] {
        struct stat now;
        if (::lstat(temporary.constData(), &now) == 0 && now.st_dev == ours.st_dev
            && now.st_ino == ours.st_ino)
            ::unlink(temporary.constData());
    });
    if (base && ::fstat(base->file.fd(), &st) == 0)
        ::fchmod(fd, st.st_mode & 07777);
    if (!writeAll(fd, bytes) || ::fdatasync(fd) != 0)
        return R::failure(errnoDescription(errno));

    Status done;
    if (!base) {
        done = placeNew(path, temporary, name, written);
    } else if (::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, name.constData(),
                           RENAME_EXCHANGE)
               == 0) {
        lookAtDisplaced(path, temporary, base, written);
    } else if (renameFlagsRefused(errno)) {
        done = replaceWithoutExchange(temporary, name, fd, *base, written);
    } else if (errno == ENOENT) {
        written.outcome = Written::Outcome::changed; // removed meanwhile: read again
    } else {
        done = Status::failure(errnoDescription(errno));
    }
    if (!done)
        return R::failure(done.error());
    if (written.outcome == Written::Outcome::changed)
        return written;
    // A rename moves the change time on: the stamp is the file's as it now stands.
    if (::fstat(fd, &st) != 0)
        return R::failure(errnoDescription(errno));
    written.file = std::make_unique<Known>();
    written.file->stamp = stampOf(st);
    written.file->file = std::move(file);
    return written;
}

Result<QString> moveAside(const QString &path, const QString &fromPath)
{
    const QByteArray from = PathCodec::encode(fromPath.isEmpty() ? path : fromPath);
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
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK) {
            // It will not work later either: asked again, it would only spin.
            ::close(m_fd);
            m_fd = -1;
            return false;
        }
        if (deadline.hasExpired())
            return false;
        QThread::msleep(quint64(std::min<qint64>(5, deadline.remainingTime())));
    }
}

bool Lock::takeTurn(int ms)
{
    if (m_fd < 0 || m_turn)
        return m_turn;
    // An open file description's own record lock: on a local file system it neither waits
    // for the holder of the flock nor keeps it out.
    struct flock turn {};
    turn.l_type = F_WRLCK;
    turn.l_whence = SEEK_SET;
    turn.l_start = 0;
    turn.l_len = 1;
    QDeadlineTimer deadline(ms);
    for (;;) {
        if (::fcntl(m_fd, F_OFD_SETLK, &turn) == 0) {
            m_turn = true;
            return true;
        }
        if (errno == EINTR)
            continue;
        if ((errno != EAGAIN && errno != EACCES) || deadline.hasExpired())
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
