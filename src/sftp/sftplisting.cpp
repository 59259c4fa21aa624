// Remote listings of SFTPClient. The folder's entries are read from the channel by us:
// the library hands names over as C strings, cut at the first NUL, so a name holding
// one would name another file. Opening and closing the folder stay with the library.
#include "sftp/sftpclient.h"

#include "sftp/sftpmessages.h"
#include "sftp/sftppacket.h"

#include <libssh/libssh.h>
#include <libssh/sftp.h>

namespace {

// A bound far above any real server's answer (OpenSSH sends at most 256 KiB).
constexpr quint32 maxPacket = 4 * 1024 * 1024;
// Our own request numbers, far from the library's, which counts up from 0.
constexpr quint32 firstRequestId = 0x7a000000;

// The attributes of version 3: only size and permissions are kept.
void readAttributes(SFTPFields &f, RemoteEntry &e)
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
    QByteArray packet;
    qint64 nameBytes = 0;
    for (quint32 id = firstRequestId;; ++id) {
        if (listing.entries.size() >= maxEntries || nameBytes >= maxNameBytes) {
            listing.truncated = true;
            return {};
        }
        const QByteArray request = SFTPPacket(SSH_FXP_READDIR).u32(id).str(handle).done();
        if (ssh_channel_write(channel, request.constData(), quint32(request.size()))
            != int(request.size()))
            return fail(ErrorKind::other, itemError(QString::fromUtf8(path), sshError()));
        if (!readSFTPPacket(channel, packet, 1 + 4, maxPacket)) {
            const QString why = m_watchdog->tripped() != SSHWatchdog::Trip::none
                                        || ssh_get_error_code(m_session) != SSH_NO_ERROR
                                    ? sshError()
                                    : SFTPMessages::malformedAnswer();
            return fail(ErrorKind::other, itemError(QString::fromUtf8(path), why));
        }
        SFTPFields f(packet);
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
