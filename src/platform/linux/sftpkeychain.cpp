#include <libsecret/secret.h>

#include "platform/platformtext.h"
#include "platform/sftpkeychain.h"

#include <QStringDecoder>

// Items are found by their service and account attributes alone, whatever schema name
// the tool that made them gave them (secret-tool, another program), so that a key
// stored from a terminal is the key the program uses and the other way round.

namespace SFTPKeychain {

namespace {

const SecretSchema &schema()
{
    static const SecretSchema s = [] {
        SecretSchema value{};
        // The generic schema is what secret-tool gives its items: ours look the same.
        value.name = "org.freedesktop.Secret.Generic";
        value.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        value.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        value.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return value;
    }();
    return s;
}

QString lockedText()
{
    return PlatformText::tr(
        QStringLiteral(
            "El almacén de secretos está bloqueado; desbloquéelo y vuelva a intentarlo."),
        QStringLiteral("The secret store is locked; unlock it and try again."));
}

QString errorText(const GError *error)
{
    if ((error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED)
        || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return lockedText();
    // No session bus, or a bus where no service answers for secrets: the D-Bus text
    // ("The name org.freedesktop.secrets was not provided by any .service files") tells a
    // person nothing, so say what it means.
    if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN)
        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)
        || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND)
        || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED))
        return PlatformText::tr(
            QStringLiteral("No hay ningún almacén de secretos en marcha (como GNOME Keyring o "
                           "KWallet), así que no se puede guardar ni leer la clave."),
            QStringLiteral("No secret store is running (such as GNOME Keyring or KWallet), so "
                           "the key cannot be stored or read."));
    GError *copy = g_error_copy(error);
    g_dbus_error_strip_remote_error(copy);
    const QString detail = QString::fromUtf8(copy->message);
    const bool unavailable = copy->domain == G_DBUS_ERROR || copy->domain == G_IO_ERROR;
    g_error_free(copy);
    if (unavailable)
        return PlatformText::tr(QStringLiteral(
                                    "El almacén de secretos del escritorio no está disponible: %1"),
                                QStringLiteral("The desktop's secret store is not available: %1"))
            .arg(detail);
    return PlatformText::tr(QStringLiteral("El almacén de secretos rechazó la operación: %1"),
                            QStringLiteral("The secret store refused the request: %1"))
        .arg(detail);
}

struct Attributes {
    explicit Attributes(const QString &account)
        : accountUtf8(account.toUtf8()),
          table(secret_attributes_build(&schema(), "service", service, "account",
                                        accountUtf8.constData(), nullptr))
    {
    }
    ~Attributes() { g_hash_table_unref(table); }
    Attributes(const Attributes &) = delete;
    Attributes &operator=(const Attributes &) = delete;

    QByteArray accountUtf8;
    GHashTable *table;
};

// The items of one account, in the store's order; owns the list.
struct Items {
    ~Items() { g_list_free_full(list, g_object_unref); }
    GList *list = nullptr;
    SecretItem *first() const { return list ? SECRET_ITEM(list->data) : nullptr; }
};

Status search(const QString &account, int flags, Items &items)
{
    const Attributes attributes(account);
    GError *error = nullptr;
    items.list = secret_service_search_sync(nullptr, &schema(), attributes.table,
                                            SecretSearchFlags(SECRET_SEARCH_ALL
                                                              | SECRET_SEARCH_UNLOCK | flags),
                                            nullptr, &error);
    if (error) {
        const QString text = errorText(error);
        g_error_free(error);
        return Status::failure(text);
    }
    return {};
}

} // namespace

Status save(const QString &secret, const QString &account)
{
    if (secret.isEmpty())
        return remove(account);
    Items items;
    if (Status found = search(account, 0, items); !found)
        return found;

    QByteArray bytes = secret.toUtf8();
    SecretValue *value = secret_value_new(bytes.constData(), bytes.size(), "text/plain");
    bytes.fill('\0');
    GError *error = nullptr;
    if (SecretItem *item = items.first()) {
        if (secret_item_get_locked(item)) {
            secret_value_unref(value);
            return Status::failure(lockedText());
        }
        // Setting the secret of the existing item is one call: the old secret stays
        // until the new one is in place.
        secret_item_set_secret_sync(item, value, nullptr, &error);
        // Other items of the same account would shadow or contradict the one just set.
        if (!error) {
            for (GList *other = items.list->next; other; other = other->next)
                secret_item_delete_sync(SECRET_ITEM(other->data), nullptr, nullptr);
        }
    } else {
        const Attributes attributes(account);
        const QByteArray label =
            QStringLiteral("%1 (%2)").arg(QLatin1String(service), account).toUtf8();
        secret_service_store_sync(nullptr, &schema(), attributes.table, SECRET_COLLECTION_DEFAULT,
                                  label.constData(), value, nullptr, &error);
    }
    secret_value_unref(value);
    if (error) {
        const QString text = errorText(error);
        g_error_free(error);
        return Status::failure(text);
    }
    return {};
}

Result<std::optional<QString>> load(const QString &account)
{
    using Answer = Result<std::optional<QString>>;
    Items items;
    if (Status found = search(account, SECRET_SEARCH_LOAD_SECRETS, items); !found)
        return Answer::failure(found.error());
    SecretItem *item = items.first();
    if (!item)
        return Answer(std::nullopt);
    if (secret_item_get_locked(item))
        return Answer::failure(lockedText());
    SecretValue *value = secret_item_get_secret(item);
    if (!value)
        return Answer(std::nullopt);
    gsize length = 0;
    const gchar *bytes = secret_value_get(value, &length);
    // A leading byte-order mark is part of what was stored, not a marker to drop.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(QByteArrayView(bytes, qsizetype(length)));
    secret_value_unref(value);
    if (decoder.hasError())
        return Answer(std::nullopt);
    return Answer(std::optional<QString>(std::move(text)));
}

Status remove(const QString &account)
{
    const Attributes attributes(account);
    GError *error = nullptr;
    secret_password_clearv_sync(&schema(), attributes.table, nullptr, &error);
    if (error) {
        const QString text = errorText(error);
        g_error_free(error);
        return Status::failure(text);
    }
    return {};
}

} // namespace SFTPKeychain
