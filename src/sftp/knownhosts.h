#pragma once

#include "platform/result.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The user's OpenSSH known-hosts file, read by us rather than by the SSH library (whose
// reader gives up on long lines and then calls a changed key unknown). Plain, wildcard,
// negated, hashed ("|1|") and "[host]:port" patterns; "@revoked" and "@cert-authority"
// lines. A value type without shared state: any thread.
class KnownHosts
{
public:
    enum class Marker { none, revoked, certAuthority };
    struct Entry {
        Marker marker = Marker::none;
        QByteArray patterns;
        QByteArray keyType;
        QByteArray keyBlob; // the key's SSH wire encoding
        int line = 0; // counted from 1
    };

    enum class Verdict { known, unknown, changed, otherType, revoked };
    struct Match {
        Verdict verdict = Verdict::unknown;
        int line = 0; // the line that refuses the key (changed, otherType, revoked)
    };

    // Larger files are refused rather than read: the file is ours to read whole.
    static constexpr qint64 maxFileSize = 16 * 1024 * 1024;

    // A missing file holds no entries. Anything but a regular file (a FIFO would block
    // the connection), a file above maxFileSize, or a read error is a failure.
    static Result<KnownHosts> read(const QString &path);
    static KnownHosts parse(const QByteArray &text);

    // The name a host is recorded under: the host itself on port 22, else "[host]:port".
    static QByteArray hostName(const QString &host, qint64 port);
    // Whether the host-pattern field of a line names hostName (case ignored).
    static bool matchesHost(const QByteArray &patterns, const QByteArray &hostName);
    // "SHA256:" and the unpadded base64 of the key's SHA-256 digest, as OpenSSH prints it.
    static QString fingerprint(const QByteArray &keyBlob);
    // The type name at the head of a key's wire encoding ("ssh-ed25519"); empty if malformed.
    static QByteArray blobType(const QByteArray &keyBlob);

    // A revoked key is refused even where another line records it; a line with the same
    // key makes it known; a line of the same type with another key makes it changed.
    Match check(const QByteArray &hostName, const QByteArray &keyBlob) const;
    // The plain key types recorded for hostName, in file order, each once.
    QList<QByteArray> recordedTypes(const QByteArray &hostName) const;
    const QList<Entry> &entries() const { return m_entries; }

    // Appends one "hostName type base64" line, making the folder (0700) and the file
    // (0600) when missing; refuses a file that is not a regular file.
    static Status append(const QString &path, const QByteArray &hostName,
                         const QByteArray &keyBlob);

private:
    QList<Entry> m_entries;
};
