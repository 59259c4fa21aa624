/*
 * Writes SFTP requests and reads answers as big-endian bytes. SFTPPacket appends fields behind
 * four bytes kept for the length, which done() fills in last. SFTPFields walks an answer with a
 * cursor that only moves forward, and once a read fails all later ones fail too.
 * readSFTPAttributes() therefore has to take its fields in wire order.
 */
#include "sftp/sftppacket.h"

#include <QtEndian>

#include <libssh/libssh.h>
#include <libssh/sftp.h>

SFTPPacket::SFTPPacket(quint8 type) : m_bytes(4, '\0')
{
    m_bytes.append(char(type));
}

SFTPPacket &SFTPPacket::u32(quint32 v)
{
    char b[4];
    qToBigEndian(v, b);
    m_bytes.append(b, 4);
    return *this;
}

SFTPPacket &SFTPPacket::u64(quint64 v)
{
    char b[8];
    qToBigEndian(v, b);
    m_bytes.append(b, 8);
    return *this;
}

SFTPPacket &SFTPPacket::str(const char *data, qint64 size)
{
    u32(quint32(size));
    m_bytes.append(data, size);
    return *this;
}

QByteArray SFTPPacket::done()
{
    // The length leaves out its own four bytes: a type, a u32 and a 4-byte string count 1 + 4 + 8
    // = 13, in a packet of 17.
    qToBigEndian(quint32(m_bytes.size() - 4), m_bytes.data());
    return m_bytes;
}

bool SFTPFields::take(qint64 n)
{
    if (!m_ok || n > m_data.size() - m_at) {
        m_ok = false;
        return false;
    }
    m_at += n;
    return true;
}

quint8 SFTPFields::u8()
{
    return take(1) ? quint8(m_data[m_at - 1]) : 0;
}

quint32 SFTPFields::u32()
{
    return take(4) ? qFromBigEndian<quint32>(m_data.constData() + m_at - 4) : 0;
}

quint64 SFTPFields::u64()
{
    return take(8) ? qFromBigEndian<quint64>(m_data.constData() + m_at - 8) : 0;
}

QByteArray SFTPFields::string()
{
    const quint32 n = u32();
    if (!m_ok || !take(n))
        return {};
    return m_data.mid(m_at - n, n);
}

void SFTPFields::skipString()
{
    const quint32 n = u32();
    take(n);
}

SFTPAttributes readSFTPAttributes(SFTPFields &f)
{
    SFTPAttributes a;
    const quint32 flags = f.u32();
    if (flags & SSH_FILEXFER_ATTR_SIZE) {
        a.hasSize = true;
        a.size = f.u64();
    }
    // Both ids are read and dropped to bring the cursor to the permissions.
    if (flags & SSH_FILEXFER_ATTR_UIDGID) {
        f.u32();
        f.u32();
    }
    if (flags & SSH_FILEXFER_ATTR_PERMISSIONS) {
        a.hasPermissions = true;
        a.permissions = f.u32();
    }
    if (flags & SSH_FILEXFER_ATTR_ACMODTIME) {
        f.u32(); // access time
        a.modified = f.u32();
        a.hasModified = true;
    }
    if (flags & SSH_FILEXFER_ATTR_EXTENDED) {
        const quint32 count = f.u32();
        // Checking ok() ends the loop at the end of the data, however large the count claims to
        // be.
        for (quint32 i = 0; i < count && f.ok(); ++i) {
            f.skipString();
            f.skipString();
        }
    }
    return a;
}
