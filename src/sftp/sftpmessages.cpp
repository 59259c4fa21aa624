#include "sftp/sftpmessages.h"

#include "model/l10n.h"

#include <libssh/sftp.h>

namespace SFTPMessages {

QString unreachable()
{
    return L10n::tr(
        QStringLiteral("No se pudo contactar con el servidor: revisa el nombre, el puerto y tu "
                       "conexión."),
        QStringLiteral("Could not reach the server: check the name, the port and your "
                       "connection."));
}

QString authRejectedPassword()
{
    return L10n::tr(QStringLiteral("Autenticación rechazada: revisa usuario y contraseña."),
                    QStringLiteral("Authentication rejected: check user and password."));
}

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
    return L10n::tr(QStringLiteral("No se pudo leer la clave (OpenSSH o PEM, tipos ed25519 y RSA)."),
                    QStringLiteral("Could not read the key (OpenSSH or PEM, ed25519 and RSA types)."));
}

QString hostKeyChanged(const QString &host)
{
    return L10n::tr(
        QStringLiteral("La clave del servidor %1 ya no coincide con la registrada en "
                       "~/.ssh/known_hosts: conexión rechazada.")
            .arg(host),
        QStringLiteral("The key of server %1 no longer matches the one recorded in "
                       "~/.ssh/known_hosts: connection refused.")
            .arg(host));
}

QString hostKeyOtherType(const QString &host)
{
    return L10n::tr(
        QStringLiteral("El servidor %1 presenta una clave de otro tipo que la registrada en "
                       "~/.ssh/known_hosts: conexión rechazada.")
            .arg(host),
        QStringLiteral("Server %1 presents a key of another type than the one recorded in "
                       "~/.ssh/known_hosts: connection refused.")
            .arg(host));
}

QString hostKeyNotTrusted()
{
    return L10n::tr(
        QStringLiteral("Conexión cancelada: no se aceptó la clave del servidor."),
        QStringLiteral("Connection cancelled: the server's key was not accepted."));
}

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

QString unsafeRemoteName(const QString &name)
{
    return L10n::tr(
        QStringLiteral("«%1»: el nombre remoto no sirve como nombre de archivo local.").arg(name),
        QStringLiteral("“%1”: the remote name cannot be used as a local file name.").arg(name));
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

QString statusText(int code)
{
    switch (code) {
    case SSH_FX_EOF:
        return L10n::tr(QStringLiteral("fin de archivo inesperado"), QStringLiteral("unexpected end of file"));
    case SSH_FX_NO_SUCH_FILE:
    case SSH_FX_NO_SUCH_PATH:
        return L10n::tr(QStringLiteral("no existe"), QStringLiteral("no such file or folder"));
    case SSH_FX_PERMISSION_DENIED:
        return L10n::tr(QStringLiteral("permiso denegado"), QStringLiteral("permission denied"));
    case SSH_FX_FILE_ALREADY_EXISTS:
        return L10n::tr(QStringLiteral("ya existe"), QStringLiteral("already exists"));
    case SSH_FX_WRITE_PROTECT:
        return L10n::tr(QStringLiteral("protegido contra escritura"), QStringLiteral("write protected"));
    case SSH_FX_NO_CONNECTION:
    case SSH_FX_CONNECTION_LOST:
        return L10n::tr(QStringLiteral("conexión perdida"), QStringLiteral("connection lost"));
    case SSH_FX_OP_UNSUPPORTED:
        return L10n::tr(QStringLiteral("operación no admitida por el servidor"),
                        QStringLiteral("operation not supported by the server"));
    default:
        return L10n::tr(QStringLiteral("el servidor rechazó la operación"),
                        QStringLiteral("the server refused the operation"));
    }
}

} // namespace SFTPMessages
