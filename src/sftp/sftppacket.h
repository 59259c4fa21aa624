#pragma once

#include <QByteArray>

#include <sys/stat.h>

// The SFTP packets this client speaks itself (SFTPChannel): a packet is a length, a type
// and big-endian fields.

// A packet under construction; done() fills in the length.
class SFTPPacket
{
public:
    explicit SFTPPacket(quint8 type);
    SFTPPacket &u32(quint32 v);
    SFTPPacket &u64(quint64 v);
    SFTPPacket &str(const QByteArray &s) { return str(s.constData(), s.size()); }
    SFTPPacket &str(const char *data, qint64 size);
    QByteArray done();

private:
    QByteArray m_bytes;
};

// Reads the fields of a received packet. A read past the end reads as zero or empty and
// marks the whole packet broken, so a caller checks ok() once after its reads.
class SFTPFields
{
public:
    explicit SFTPFields(const QByteArray &data) : m_data(data) {}
    bool ok() const { return m_ok; }
    bool atEnd() const { return m_at >= m_data.size(); }
    quint8 u8();
    quint32 u32();
    quint64 u64();
    QByteArray string();
    void skipString();

private:
    bool take(qint64 n);

    const QByteArray &m_data;
    qint64 m_at = 0;
    bool m_ok = true;
};

// The attributes of version 3 that the client uses.
struct SFTPAttributes {
    bool hasSize = false;
    quint64 size = 0;
    bool hasPermissions = false;
    quint32 permissions = 0;
    bool hasModified = false;
    quint32 modified = 0; // seconds since the epoch
    // The S_IFMT bits; 0 when the server sent no permissions.
    quint32 type() const { return hasPermissions ? permissions & S_IFMT : 0; }
};
// Reads an attribute block; a block cut short marks f broken.
SFTPAttributes readSFTPAttributes(SFTPFields &f);
