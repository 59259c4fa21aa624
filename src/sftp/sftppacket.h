#pragma once

#include <QByteArray>

#include <functional>

struct ssh_channel_struct;

// The SFTP packets this client speaks itself on a channel, where the library's own calls
// fall short (names cut at a NUL, one write in flight at a time): a packet is a length,
// a type and big-endian fields.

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

// The attributes of version 3 that the client uses: size and permissions.
struct SFTPAttributes {
    bool hasSize = false;
    quint64 size = 0;
    bool hasPermissions = false;
    quint32 permissions = 0;
};
SFTPAttributes readSFTPAttributes(SFTPFields &f);

// How reading one packet went: malformed when its length is under the least or over the
// most the caller accepts; after failed or malformed the channel is out of step.
enum class SFTPRead { ok, failed, malformed };

// Reads one whole packet from the channel into `packet` (type and fields, without the
// length). A read that returns empty-handed at the library's own time-out is tried
// again; a stalled server is ended by the connection's watchdog, which makes the next
// read fail.
SFTPRead readSFTPPacket(ssh_channel_struct *channel, QByteArray &packet, quint32 minLength,
                        quint32 maxLength);
// The same into a buffer of the caller's that holds maxLength bytes; length gets the
// packet's length. arrived, when given, hears of every piece as it comes.
SFTPRead readSFTPPacket(ssh_channel_struct *channel, char *into, quint32 &length, quint32 minLength,
                        quint32 maxLength, const std::function<void(quint32)> &arrived = {});
