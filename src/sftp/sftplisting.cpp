// Remote listings of SFTPClient. The folder's entries are read from the channel by us:
// the library hands names over as C strings, cut at the first NUL, so a name holding
// one would name another file. Opening and closing the folder stay with the library.
#include "sftp/sftpclient.h"

#include "sftp/sftpmessages.h"

#include <libssh/libssh.h>
#include <libssh/sftp.h>

namespace {

// A bound far above any real server's answer (OpenSSH sends at most 256 KiB).
constexpr quint32 maxPacket = 4 * 1024 * 1024;
// Our own request numbers, far from the library's, which counts up from 0.
constexpr quint32 firstRequestId = 0x7a000000;

// Reads big-endian SFTP fields; any read past the end marks the whole packet broken.
class Fields
{
public:
    explicit Fields(const QByteArray &data) : m_data(data) {}
    bool ok() const { return m_ok; }
    bool atEnd() const { return m_at == m_data.size(); }
    quint8 u8() { return take(1) ? quint8(m_data[m_at - 1]) : 0; }
    quint32 u32()
    {
        if (!take(4))
            return 0;
        const auto *p = reinterpret_cast<const uchar *>(m_data.constData() + m_at - 4);
        return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3];
    }
    quint64 u64()
    {
        const quint64 high = u32();
        return (high << 32) | u32();
    }
    QByteArray string()
    {
        const quint32 n = u32();
        if (!m_ok || !take(n))
            return {};
        return m_data.mid(m_at - n, n);
    }
    void skipString()
    {
        const quint32 n = u32();
        take(n);
    }

private:
    bool take(qint64 n)
    {
        if (!m_ok || n > m_data.size() - m_at) {
            m_ok = false;
            return false;
        }
        m_at += n;
        return true;
    }
    const QByteArray &m_data;
    qint64 m_at = 0;
    bool m_ok = true;
};

void appendU32(QByteArray &out, quint32 v)
{
    out.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}

bool readExactly(ssh_channel channel, char *data, quint32 length)
{
    while (length > 0) {
        const int n = ssh_channel_read(channel, data, length, 0);
        if (n < 0)
            return false;
        if (n == 0) {
            // The library's read returns empty-handed at its own time-out; a stalled
            // server is ended by the watchdog, which makes the next read fail.
            if (ssh_channel_is_eof(channel) || !ssh_channel_is_open(channel))
                return false;
            continue;
        }
        data += n;
        length -= quint32(n);
    }
    return true;
}

bool readPacket(ssh_channel channel, QByteArray &packet)
{
    char head[4];
    if (!readExactly(channel, head, 4))
        return false;
    const auto *p = reinterpret_cast<const uchar *>(head);
    const quint32 length = (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8)
                           | p[3];
    if (length == 0 || length > maxPacket)
        return false;
    packet.resize(length);
    return readExactly(channel, packet.data(), length);
}

// The attributes of version 3: only size and permissions are kept.
void readAttributes(Fields &f, RemoteEntry &e)
{
    const quint32 flags = f.u32();
    if (flags & SSH_FILEXFER_ATTR_SIZE) {
        e.hasSize = true;
        e.size = f.u64();
    }
    if (flags & SSH_FILEXFER_ATTR_UIDGID) {
        f.u32();
        f.u32();
    }
    if (flags & SSH_FILEXFER_ATTR_PERMISSIONS) {
        e.hasPermissions = true;
        e.permissions = f.u32();
    }
    if (flags & SSH_FILEXFER_ATTR_ACMODTIME) {
        f.u32();
        f.u32();
    }
    if (flags & SSH_FILEXFER_ATTR_EXTENDED) {
        const quint32 count = f.u32();
        for (quint32 i = 0; i < count && f.ok(); ++i) {
            f.skipString();
            f.skipString();
        }
    }
}

} // namespace

Result<RemoteListing> SFTPClient::list(const QByteArray &path, qint64 maxEntries)
{
    using R = Result<RemoteListing>;
    if (!m_sftp)
        return R::failure(fail(ErrorKind::other, SFTPMessages::notConnected()).error());
    if (path.contains('\0'))
        return R::failure(SFTPMessages::unsafeRemoteName(path));
    const Watch watch(*this);
    sftp_dir dir = sftp_opendir(m_sftp, path.constData());
    if (!dir)
        return R::failure(sftpFailure(path).error());
    const QByteArray handle(static_cast<const char *>(ssh_string_data(dir->handle)),
                            qsizetype(ssh_string_len(dir->handle)));
    RemoteListing listing;
    const Status read = readDirectory(path, handle, maxEntries, listing);
    // Every answer we asked for is in: the library's next read starts on a packet.
    sftp_closedir(dir);
    if (!read)
        return R::failure(read.error());
    return listing;
}

Status SFTPClient::readDirectory(const QByteArray &path, const QByteArray &handle,
                                 qint64 maxEntries, RemoteListing &listing)
{
    ssh_channel channel = m_sftp->channel;
    QByteArray request;
    QByteArray packet;
    qint64 nameBytes = 0;
    for (quint32 id = firstRequestId;; ++id) {
        if (listing.entries.size() >= maxEntries || nameBytes >= maxNameBytes) {
            listing.truncated = true;
            return {};
        }
        request.clear();
        appendU32(request, quint32(1 + 4 + 4 + handle.size()));
        request.append(char(SSH_FXP_READDIR));
        appendU32(request, id);
        appendU32(request, quint32(handle.size()));
        request.append(handle);
        if (ssh_channel_write(channel, request.constData(), quint32(request.size()))
            != int(request.size()))
            return fail(ErrorKind::other, itemError(QString::fromUtf8(path), sshError()));
        if (!readPacket(channel, packet)) {
            const QString why = m_watchdog->tripped() != SSHWatchdog::Trip::none
                                        || ssh_get_error_code(m_session) != SSH_NO_ERROR
                                    ? sshError()
                                    : SFTPMessages::malformedAnswer();
            return fail(ErrorKind::other, itemError(QString::fromUtf8(path), why));
        }
        Fields f(packet);
        const quint8 type = f.u8();
        if (f.u32() != id || !f.ok())
            return fail(ErrorKind::other,
                        itemError(QString::fromUtf8(path), SFTPMessages::malformedAnswer()));
        if (type == SSH_FXP_STATUS) {
            const quint32 code = f.u32();
            if (code == SSH_FX_EOF)
                return {};
            return sftpStatusFailure(path, int(code));
        }
        if (type != SSH_FXP_NAME)
            return fail(ErrorKind::other,
                        itemError(QString::fromUtf8(path), SFTPMessages::malformedAnswer()));
        const quint32 count = f.u32();
        for (quint32 i = 0; i < count && f.ok(); ++i) {
            RemoteEntry e;
            e.name = f.string();
            f.skipString(); // the long name, meant for people
            readAttributes(f, e);
            nameBytes += e.name.size();
            listing.entries.append(std::move(e));
        }
        if (!f.ok())
            return fail(ErrorKind::other,
                        itemError(QString::fromUtf8(path), SFTPMessages::malformedAnswer()));
    }
}
