// Remote listings of SFTPClient. The folder's entries are read from the channel by us:
// the library hands names over as C strings, cut at the first NUL, so a name holding
// one would name another file. Opening and closing the folder stay with the library.
#include "sftp/sftpclient.h"

#include "sftp/sftpchannel.h"
#include "sftp/sftpmessages.h"
#include "sftp/sftppacket.h"

#include <libssh/libssh.h>
#include <libssh/sftp.h>

namespace {

// A bound far above any real server's answer (OpenSSH sends at most 256 KiB).
constexpr quint32 maxPacket = 4 * 1024 * 1024;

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
    // Every answer we asked for is in: the library's next read starts on a packet. After
    // an answer that could not be read the connection is already down, and closing only
    // frees the handle's memory.
    sftp_closedir(dir);
    if (!read)
        return R::failure(read.error());
    QList<QByteArray> &temporaries = m_listedTemporaries[path];
    temporaries.clear();
    for (const RemoteEntry &e : std::as_const(listing.entries)) {
        if (isOwnTemporary(e.name))
            temporaries.append(e.name);
    }
    if (temporaries.isEmpty())
        m_listedTemporaries.remove(path);
    return listing;
}

Status SFTPClient::readDirectory(const QByteArray &path, const QByteArray &handle,
                                 qint64 maxEntries, RemoteListing &listing)
{
    // Progress is an answer that adds entries: keep-alive messages, an answer that
    // trickles in, or answers without entries do not hold the listing beyond the stall
    // limit.
    const Watch watch(*this, nullptr, {.byAnswers = true});
    qint64 nameBytes = 0;
    for (;;) {
        if (listing.entries.size() >= maxEntries || nameBytes >= maxNameBytes) {
            listing.truncated = true;
            return {};
        }
        const quint32 id = m_requests->nextId();
        const Status sent = m_requests->send(SFTPPacket(SSH_FXP_READDIR).u32(id).str(handle).done(),
                                             path);
        if (!sent)
            return sent;
        const Result<SFTPChannel::Answer> a = m_requests->answerTo(id, path, maxPacket, false);
        if (!a)
            return Status::failure(a.error());
        if (a->type == SSH_FXP_STATUS) {
            const Result<quint32> code = m_requests->statusCode(*a, path);
            if (!code)
                return Status::failure(code.error());
            if (*code == SSH_FX_EOF)
                return {};
            return sftpStatusFailure(path, int(*code));
        }
        if (a->type != SSH_FXP_NAME)
            return m_requests->malformed(path);
        const QByteArray body = a->bytes();
        SFTPFields f(body);
        const quint32 count = f.u32();
        for (quint32 i = 0; i < count && f.ok(); ++i) {
            RemoteEntry e;
            e.name = f.string();
            f.skipString(); // the long name, meant for people
            const SFTPAttributes attributes = readSFTPAttributes(f);
            e.hasSize = attributes.hasSize;
            e.size = attributes.size;
            e.hasPermissions = attributes.hasPermissions;
            e.permissions = attributes.permissions;
            nameBytes += e.name.size();
            listing.entries.append(std::move(e));
        }
        if (!f.ok())
            return m_requests->malformed(path);
        if (count > 0)
            m_watchdog->answered();
    }
}
