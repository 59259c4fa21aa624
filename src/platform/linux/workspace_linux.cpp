// Workspace on GIO's application registry (GAppInfo), the freedesktop FileManager1
// D-Bus interface and Debian's x-terminal-emulator alternative.
#include "platform/workspace.h"

#include "platform/bytecommand.h"
#include "platform/pathcodec.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <gio/gio.h>

namespace {

// Takes over the reference it is given without adding one, and drops it at the end of the scope.
// Copying is disabled because two holders of one reference would release it twice. Null is
// accepted, so callers test ptr after construction.
template <typename T>
struct GObjectRef {
    T *ptr = nullptr;
    explicit GObjectRef(T *p) : ptr(p) {}
    ~GObjectRef()
    {
        if (ptr)
            g_object_unref(ptr);
    }
    GObjectRef(const GObjectRef &) = delete;
    GObjectRef &operator=(const GObjectRef &) = delete;
};

// Consumes the error: the message is copied first, then the error is freed, so the caller must not
// use the pointer again. Null gives an empty string.
QString errorText(GError *error)
{
    const QString text = error ? QString::fromUtf8(error->message) : QString();
    if (error)
        g_error_free(error);
    return text;
}

// Asks GIO for the type and blocks until it is known. An empty result means the query failed or
// gave no type, and callers treat that as having no applications. The returned string belongs to
// info, so it is copied before info is released.
QString contentType(const QString &path)
{
    GObjectRef<GFile> file(g_file_new_for_path(PathCodec::encode(path).constData()));
    GObjectRef<GFileInfo> info(g_file_query_info(file.ptr, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                                 G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
    if (!info.ptr)
        return {};
    const char *type = g_file_info_get_content_type(info.ptr);
    return type ? QString::fromUtf8(type) : QString();
}

// The URI handed to other programs: a local item's with its exact bytes.
QByteArray uriBytes(const QUrl &url)
{
    const QString path = url.isLocalFile() ? PathCodec::fromUrl(url) : QString();
    // An empty path covers both non-local URLs and local ones that yield no path; these fall back
    // to Qt's own encoding.
    return path.isEmpty() ? url.toEncoded() : PathCodec::toUriBytes(path);
}

// Returns either a theme icon name or a file path, depending on the kind of icon, so the user of
// the result must handle both. Other kinds of icon, or no icon, give an empty string.
QString iconName(GAppInfo *app)
{
    GIcon *icon = g_app_info_get_icon(app); // not owned
    if (!icon)
        return {};
    if (G_IS_THEMED_ICON(icon)) {
        const gchar *const *names = g_themed_icon_get_names(G_THEMED_ICON(icon));
        // A themed icon lists its names from most to least preferred; only the first is passed on.
        return names && names[0] ? QString::fromUtf8(names[0]) : QString();
    }
    if (G_IS_FILE_ICON(icon)) {
        GFile *file = g_file_icon_get_file(G_FILE_ICON(icon)); // not owned
        char *path = file ? g_file_get_path(file) : nullptr;
        const QString result = path ? PathCodec::decode(QByteArray(path)) : QString();
        // Unlike the icon and the file, the path is a fresh allocation that belongs to this
        // function. g_free accepts null, so the case without a path needs no branch.
        g_free(path);
        return result;
    }
    return {};
}

ApplicationInfo describe(GAppInfo *app)
{
    ApplicationInfo info;
    const char *id = g_app_info_get_id(app);
    info.id = id ? QString::fromUtf8(id) : QString();
    const char *name = g_app_info_get_display_name(app);
    // An application without a display name is shown under its identifier.
    info.name = name ? QString::fromUtf8(name) : info.id;
    info.iconName = iconName(app);
    return info;
}

// Looks the identifier up among the applications of the first item's type, then all.
GAppInfo *findApplication(const QString &applicationID, const QList<QUrl> &urls)
{
    const QByteArray wanted = applicationID.toUtf8();
    // Consumes the list: every element is released along with it, whether or not there was a
    // match. The match gets its own reference first, so it outlives the list, and the caller of
    // findApplication must release it. The first match wins.
    auto search = [&](GList *list) -> GAppInfo * {
        GAppInfo *found = nullptr;
        for (GList *l = list; l; l = l->next) {
            GAppInfo *app = G_APP_INFO(l->data);
            const char *id = g_app_info_get_id(app);
            if (!found && id && wanted == id)
                found = G_APP_INFO(g_object_ref(app));
        }
        g_list_free_full(list, g_object_unref);
        return found;
    };
    GAppInfo *app = nullptr;
    // Only the first item decides the type, even when several are opened. The full list is still
    // searched afterwards, so an application not registered for that type can be found too.
    if (!urls.isEmpty() && urls.first().isLocalFile()) {
        const QString type = contentType(PathCodec::fromUrl(urls.first()));
        if (!type.isEmpty())
            app = search(g_app_info_get_all_for_type(type.toUtf8().constData()));
    }
    if (!app)
        app = search(g_app_info_get_all());
    return app;
}

} // namespace

namespace Workspace {

std::optional<ApplicationInfo> defaultApplication(const QString &path)
{
    const QString type = contentType(path);
    if (type.isEmpty())
        return std::nullopt;
    GObjectRef<GAppInfo> app(g_app_info_get_default_for_type(type.toUtf8().constData(), FALSE));
    if (!app.ptr)
        return std::nullopt;
    return describe(app.ptr);
}

QList<ApplicationInfo> applications(const QString &path)
{
    QList<ApplicationInfo> result;
    const QString type = contentType(path);
    // An unknown type gives an empty list, the same answer as a type with no applications.
    if (type.isEmpty())
        return result;
    GList *list = g_app_info_get_all_for_type(type.toUtf8().constData());
    for (GList *l = list; l; l = l->next)
        result.append(describe(G_APP_INFO(l->data)));
    g_list_free_full(list, g_object_unref);
    return result;
}

// Opens all the items in one launch request. An empty list counts as success and starts nothing.
// Success means that GIO accepted the launch, not that the application could read the items.
Status openWithApplication(const QString &applicationID, const QList<QUrl> &urls)
{
    if (urls.isEmpty())
        return {};
    GObjectRef<GAppInfo> app(findApplication(applicationID, urls));
    if (!app.ptr)
        return Status::failure(QStringLiteral("%1: application not found").arg(applicationID));
    // The GList below stores bare pointers into these byte arrays, so they must all be in place
    // before it is built and stay unchanged until the launch returns.
    QList<QByteArray> encoded;
    for (const QUrl &url : urls)
        encoded.append(uriBytes(url));
    GList *uris = nullptr;
    for (const QByteArray &uri : std::as_const(encoded))
        uris = g_list_append(uris, const_cast<char *>(uri.constData()));
    GError *error = nullptr;
    const gboolean ok = g_app_info_launch_uris(app.ptr, uris, nullptr, &error);
    // Frees only the list nodes; the strings still belong to encoded.
    g_list_free(uris);
    if (!ok)
        return Status::failure(errorText(error));
    return {};
}

Status open(const QUrl &url)
{
    GError *error = nullptr;
    if (!g_app_info_launch_default_for_uri(uriBytes(url).constData(), nullptr, &error))
        return Status::failure(errorText(error));
    return {};
}

// Asks the file manager to show the items selected in their folders. It returns before the answer
// arrives, so failure is not reported to the caller; the fallback folder is opened instead, either
// at once or when the call comes back with an error.
void revealItems(const QList<QUrl> &urls, const QUrl &fallbackFolder)
{
    static const QString service = QStringLiteral("org.freedesktop.FileManager1");
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusConnectionInterface *registry = bus.isConnected() ? bus.interface() : nullptr;
    // A file manager that is not running still counts if the bus can start it on demand. Without a
    // session bus registry is null, and the short circuit keeps it from being used.
    const bool available = registry
                           && (registry->isServiceRegistered(service).value()
                               || registry->activatableServiceNames().value().contains(service));
    if (!available || urls.isEmpty()) {
        open(fallbackFolder);
        return;
    }
    QStringList uris;
    for (const QUrl &url : urls)
        uris << QString::fromLatin1(uriBytes(url));
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
                                       service, QStringLiteral("ShowItems"));
    call << uris << QString();
    // The watcher has no parent and must outlive this function, so the handler deletes it once the
    // answer is in. The fallback URL is captured by value for the same reason.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), nullptr);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [fallbackFolder](auto *w) {
        if (w->isError())
            open(fallbackFolder);
        w->deleteLater();
    });
}

Status openTerminal(const QString &folder)
{
    // No arguments at all: the folder reaches the terminal as its working directory,
    // entered by its bytes.
    const Status started = ByteCommand::startDetached(QStringLiteral("x-terminal-emulator"),
                                                      PathCodec::encode(folder));
    // Only a failure to start is reported; what the terminal does later is not followed.
    if (!started)
        return Status::failure(QStringLiteral("x-terminal-emulator could not be started: ")
                               + started.error());
    return {};
}

} // namespace Workspace
