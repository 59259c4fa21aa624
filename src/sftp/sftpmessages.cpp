/*
 * Builds the sentences shown to the user about connections, listings, transfers and quitting. Each
 * function gives L10n::tr() the Spanish text first and the English one second, and returns what
 * comes back. Both texts are built complete before that call, so their markers (%1, %2) have to
 * stand for the same values in both. Some texts are whole sentences with a full stop, others
 * lower-case fragments without one; a changed text should keep its form, so that it still fits
 * where it is used. The functions keep no state and do not call each other.
 */
#include "sftp/sftpmessages.h"

#include "model/l10n.h"

#include <QLocale>

#include <libssh/sftp.h>

namespace SFTPMessages {

QString unreachable()
{
    return L10n::tr(QStringLiteral(
                        "No se pudo contactar con el servidor: revisa el nombre, el puerto y tu "
                        "conexión."),
                    QStringLiteral("Could not reach the server: check the name, the port and your "
                                   "connection."));
}

QString authRejectedPassword()
{
    return L10n::tr(QStringLiteral("Autenticación rechazada: revisa usuario y contraseña."),
                    QStringLiteral("Authentication rejected: check user and password."));
}

// An SSH server does not say why it refuses a key, so RSA is offered as a possible cause, with an
// “if”, and not as a finding.
QString authRejectedKey()
{
    return L10n::tr(
        QStringLiteral("Autenticación rechazada. Si tu clave es RSA, muchos servidores modernos "
                       "ya no aceptan sus firmas (SHA-1): usa una clave ed25519 (ssh-keygen -t "
                       "ed25519) o contraseña."),
        QStringLiteral("Authentication rejected. If your key is RSA, many modern servers no "
                       "longer accept its signatures (SHA-1): use an ed25519 key (ssh-keygen -t "
                       "ed25519) or a password."));
}

QString keyUnreadable()
{
    return L10n::tr(
        QStringLiteral("No se pudo leer la clave (OpenSSH o PEM, tipos ed25519 y RSA)."),
        QStringLiteral("Could not read the key (OpenSSH or PEM, ed25519 and RSA types)."));
}

QString hostKeyChanged(const QString &host, const QString &keyType, const QString &fingerprint,
                       int line)
{
    const QString n = QString::number(line);
    return L10n::tr(
        QStringLiteral("La clave del servidor %1 ya no coincide con la registrada en la línea %2 "
                       "de ~/.ssh/known_hosts: conexión rechazada. Clave nueva: %3 %4. Si el "
                       "cambio es legítimo, elimina esa línea y vuelve a conectar.")
            .arg(host, n, keyType, fingerprint),
        QStringLiteral("The key of server %1 no longer matches the one recorded on line %2 of "
                       "~/.ssh/known_hosts: connection refused. New key: %3 %4. If the change "
                       "is expected, remove that line and connect again.")
            .arg(host, n, keyType, fingerprint));
}

// The markers follow the order of hostKeyChanged(): host, line, key type, fingerprint. The type
// and fingerprint are those of the key now presented; the type of the recorded key is not named.
QString hostKeyOtherType(const QString &host, const QString &keyType, const QString &fingerprint,
                         int line)
{
    const QString n = QString::number(line);
    return L10n::tr(
        QStringLiteral("El servidor %1 presenta una clave de otro tipo que la registrada en la "
                       "línea %2 de ~/.ssh/known_hosts: conexión rechazada. Clave nueva: %3 %4. "
                       "Si el cambio es legítimo, elimina esa línea y vuelve a conectar.")
            .arg(host, n, keyType, fingerprint),
        QStringLiteral("Server %1 presents a key of another type than the one recorded on line "
                       "%2 of ~/.ssh/known_hosts: connection refused. New key: %3 %4. If the "
                       "change is expected, remove that line and connect again.")
            .arg(host, n, keyType, fingerprint));
}

// The order differs from the two texts above: here %2 is the fingerprint and %3 the line. The text
// does not suggest removing the line, because a revoked key is not a change to be accepted.
QString hostKeyRevoked(const QString &host, const QString &fingerprint, int line)
{
    const QString n = QString::number(line);
    return L10n::tr(QStringLiteral(
                        "La clave del servidor %1 (%2) figura como revocada en la línea %3 de "
                        "~/.ssh/known_hosts: conexión rechazada.")
                        .arg(host, fingerprint, n),
                    QStringLiteral("The key of server %1 (%2) is marked revoked on line %3 of "
                                   "~/.ssh/known_hosts: connection refused.")
                        .arg(host, fingerprint, n));
}

QString notRegularFile()
{
    return L10n::tr(QStringLiteral("no es un archivo normal"),
                    QStringLiteral("not a regular file"));
}

QString fileTooLarge(qint64 limit)
{
    // Whole-number division drops the rest: 10485760 bytes give “10”, but 1572864 (1.5 MiB) give
    // “1” and a limit under 1 MiB gives “0”. Only a limit of whole MiB is shown exactly.
    const QString mib = QString::number(limit / (1024 * 1024));
    return L10n::tr(QStringLiteral("ocupa más de %1 MiB").arg(mib),
                    QStringLiteral("larger than %1 MiB").arg(mib));
}

QString hostKeyNotTrusted()
{
    return L10n::tr(QStringLiteral("Conexión cancelada: no se aceptó la clave del servidor."),
                    QStringLiteral("Connection cancelled: the server's key was not accepted."));
}

// With no record of the host there is no line to point to, so the text carries the host alone.
QString hostKeyUnknownUnattended(const QString &host)
{
    return L10n::tr(
        QStringLiteral("El servidor %1 no figura en ~/.ssh/known_hosts: conexión rechazada.")
            .arg(host),
        QStringLiteral("Server %1 is not recorded in ~/.ssh/known_hosts: connection refused.")
            .arg(host));
}

QString invalidHost(const QString &host)
{
    return L10n::tr(QStringLiteral("Nombre de servidor no válido: «%1».").arg(host),
                    QStringLiteral("Invalid server name: “%1”.").arg(host));
}

// The result is for reading only: bytes that are not valid UTF-8 become replacement characters, so
// the name cannot be rebuilt from it. The quotes keep an empty name visible.
QString unsafeRemoteName(const QByteArray &name)
{
    // A NUL would end the text where it stands; show it as its own symbol.
    const QString shown = QString::fromUtf8(name).replace(QChar(0), QChar(0x2400));
    return L10n::tr(
        QStringLiteral("«%1»: el servidor envió un nombre que no puede nombrar un archivo (vacío, "
                       "«..», o con «/» o un byte NUL).")
            .arg(shown),
        QStringLiteral("“%1”: the server sent a name that cannot name a file (empty, “..”, or "
                       "holding “/” or a NUL byte).")
            .arg(shown));
}

// Version 3 of the protocol has no status of its own for a folder that still holds entries, so the
// text adds that condition as a hint.
QString folderNotRemoved()
{
    return L10n::tr(QStringLiteral("el servidor no eliminó la carpeta (solo se eliminan carpetas "
                                   "vacías)"),
                    QStringLiteral("the server did not remove the folder (only empty folders "
                                   "can be deleted)"));
}

QString stalled(std::chrono::milliseconds limit)
{
    // Dividing by 1000.0 keeps fractions of a second: 1500 ms read “1.5” and 30000 ms read “30”.
    // QString::number() writes a decimal point whatever the locale, in the Spanish text too.
    const QString seconds = QString::number(limit.count() / 1000.0);
    return L10n::tr(QStringLiteral("el servidor dejó de responder (%1 s sin avance): conexión "
                                   "cerrada")
                        .arg(seconds),
                    QStringLiteral("the server stopped answering (no progress for %1 s): "
                                   "connection closed")
                        .arg(seconds));
}

// Chained arg() calls fill the lowest marker left, so the rate must come before the seconds.
// Chaining does no harm here, since neither value can contain a marker.
QString tooSlow(std::chrono::milliseconds limit, unsigned bytesPerSecond)
{
    const QString seconds = QString::number(limit.count() / 1000.0);
    return L10n::tr(QStringLiteral("el servidor envía demasiado despacio (menos de %1 bytes por "
                                   "segundo durante %2 s): conexión cerrada")
                        .arg(bytesPerSecond)
                        .arg(seconds),
                    QStringLiteral("the server sends too slowly (under %1 bytes a second for "
                                   "%2 s): connection closed")
                        .arg(bytesPerSecond)
                        .arg(seconds));
}

QString malformedAnswer()
{
    return L10n::tr(QStringLiteral("respuesta del servidor no válida: conexión cerrada"),
                    QStringLiteral("malformed answer from the server: connection closed"));
}

QString endedEarly(qint64 at, qint64 size)
{
    // The default QLocale groups the digits, so 1234567 reads “1,234,567” under an English locale.
    // The grouping follows that locale and not the language of the chosen text.
    const QLocale locale;
    return L10n::tr(QStringLiteral("el archivo terminó tras %1 bytes, pero el servidor había "
                                   "indicado %2")
                        .arg(locale.toString(at), locale.toString(size)),
                    QStringLiteral("the file ended after %1 bytes, but the server had reported %2")
                        .arg(locale.toString(at), locale.toString(size)));
}

// The count should be that of the entries held, not the limit asked for. readDirectory() checks
// its limits only between answers: with a limit of 1000 and 950 entries held, an answer of 100
// ends the listing at 1050. The limit on name bytes can also end it earlier.
QString listingCut(qint64 entries)
{
    const QString n = QLocale().toString(entries);
    return L10n::tr(QStringLiteral("listado cortado tras %1 entradas").arg(n),
                    QStringLiteral("listing cut after %1 entries").arg(n));
}

QString notConnected()
{
    return L10n::tr(QStringLiteral("No hay conexión con el servidor."),
                    QStringLiteral("Not connected to the server."));
}

QString cancelled()
{
    return L10n::tr(QStringLiteral("Operación cancelada."), QStringLiteral("Operation cancelled."));
}

QString writingInPlace()
{
    return L10n::tr(QStringLiteral("el servidor no puede conservar el archivo anterior hasta tener "
                                   "el nuevo completo: se escribe directamente en él"),
                    QStringLiteral("the server cannot keep the old file until the new one is "
                                   "complete: writing into it directly"));
}

QString remoteIncomplete()
{
    return L10n::tr(QStringLiteral("el archivo remoto quedó incompleto"),
                    QStringLiteral("the remote file is incomplete"));
}

// For an outcome that is not known; remoteIncomplete() states the damage as a fact.
QString maybeIncomplete()
{
    return L10n::tr(QStringLiteral("no se sabe si el servidor terminó de poner el contenido "
                                   "nuevo: el archivo remoto puede estar incompleto"),
                    QStringLiteral("it is not known whether the server finished putting the new "
                                   "content in place: the remote file may be incomplete"));
}

// Here the limit covers the whole step of putting the content in place, while in stalled() it
// covers a stretch without progress.
QString commitStalled(std::chrono::milliseconds limit)
{
    const QString seconds = QString::number(limit.count() / 1000.0);
    return L10n::tr(QStringLiteral("el servidor no terminó de poner el contenido nuevo en %1 s: "
                                   "conexión cerrada")
                        .arg(seconds),
                    QStringLiteral("the server did not finish putting the new content in place "
                                   "within %1 s: connection closed")
                        .arg(seconds));
}

QString replacingOnServer()
{
    return L10n::tr(QStringLiteral("el servidor está poniendo el contenido nuevo en su sitio; "
                                   "esto no se puede detener"),
                    QStringLiteral("the server is putting the new content in place; this cannot "
                                   "be stopped"));
}

// The single arg() call leaves a path that holds “%1” as it is.
QString replacementGoesOn(const QString &path)
{
    return L10n::tr(QStringLiteral("el servidor termina de reemplazar «%1»; esto no se puede "
                                   "detener")
                        .arg(path),
                    QStringLiteral("the server is finishing the replacement of «%1»; this cannot "
                                   "be stopped")
                        .arg(path));
}

QString sourceChanged()
{
    return L10n::tr(QStringLiteral("el archivo local cambió mientras se subía"),
                    QStringLiteral("the local file changed while it was being uploaded"));
}

// This is a promise about the server's file, so it fits only where the old content is known to be
// untouched.
QString remoteKept()
{
    return L10n::tr(QStringLiteral("el archivo remoto queda como estaba"),
                    QStringLiteral("the remote file is left as it was"));
}

// Expects at least one commit, as an empty list would leave a gap in the sentence; mayQuitNow()
// and the window's poll both check for that first. Two commits “a” and “b” read “a, b”. The poll
// asks for the text again while commits remain, so the names shown shrink with the list.
QString quitWaitsFor(const QStringList &commits)
{
    return L10n::tr(QStringLiteral("Talvorandix se cerrará cuando el servidor termine de "
                                   "reemplazar %1. Esto no se puede detener.")
                        .arg(commits.join(QStringLiteral(", "))),
                    QStringLiteral("Talvorandix quits once the server has finished replacing "
                                   "%1. This cannot be stopped.")
                        .arg(commits.join(QStringLiteral(", "))));
}

QString statusText(int code)
{
    switch (code) {
    // Where the end is expected it does not get this far: readDirectory() takes this code as the
    // normal end of a listing. What is left is an end in the wrong place, hence “unexpected”.
    case SSH_FX_EOF:
        return L10n::tr(QStringLiteral("fin de archivo inesperado"),
                        QStringLiteral("unexpected end of file"));
    case SSH_FX_NO_SUCH_FILE:
    case SSH_FX_NO_SUCH_PATH:
        return L10n::tr(QStringLiteral("no existe"), QStringLiteral("no such file or folder"));
    case SSH_FX_PERMISSION_DENIED:
        return L10n::tr(QStringLiteral("permiso denegado"), QStringLiteral("permission denied"));
    case SSH_FX_FILE_ALREADY_EXISTS:
        return L10n::tr(QStringLiteral("ya existe"), QStringLiteral("already exists"));
    case SSH_FX_WRITE_PROTECT:
        return L10n::tr(QStringLiteral("protegido contra escritura"),
                        QStringLiteral("write protected"));
    case SSH_FX_NO_CONNECTION:
    case SSH_FX_CONNECTION_LOST:
        return L10n::tr(QStringLiteral("conexión perdida"), QStringLiteral("connection lost"));
    case SSH_FX_OP_UNSUPPORTED:
        return L10n::tr(QStringLiteral("operación no admitida por el servidor"),
                        QStringLiteral("operation not supported by the server"));
    // Takes the general failure code and every number without a case above. The code comes from
    // the server and can be any 32-bit value; cast to int as in readDirectory(), 4294967295
    // becomes -1 and lands here.
    default:
        return L10n::tr(QStringLiteral("el servidor rechazó la operación"),
                        QStringLiteral("the server refused the operation"));
    }
}

} // namespace SFTPMessages
