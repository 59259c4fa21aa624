#include "platform/linux/giovolumesource.h"

#include "platform/pathcodec.h"
#include "platform/platformtext.h"

#include <QScopeGuard>
#include <QStorageInfo>

#include <gio/gio.h>

#include <memory>
#include <utility>

namespace {

// How long an eject tries again while the volume is busy. The desktop's file-system
// service counts every request in flight on a share as keeping it busy (the listings of
// other programs, our own folder-size walks winding down after they were stopped), not
// the files held open, and refuses at once: such a refusal passes within moments.
// (Asking it to wait instead, through a mount operation that answers its question about
// the programs in the way, leaves its service reading a freed task once it has asked
// twice.)
constexpr gint64 busyRetryMs = 8000;
constexpr guint retryIntervalMs = 400;

// One eject under way; it looks up its mount afresh at each try.
struct EjectRequest {
    EjectRequest(VolumeSource::Completion c, GVolumeMonitor *m, QString p, gint64 d)
        : completion(std::move(c)), monitor(G_VOLUME_MONITOR(g_object_ref(m))), path(std::move(p)),
          deadline(d)
    {
    }
    ~EjectRequest() { g_object_unref(monitor); }
    EjectRequest(const EjectRequest &) = delete;
    EjectRequest &operator=(const EjectRequest &) = delete;

    VolumeSource::Completion completion;
    GVolumeMonitor *monitor;
    QString path;
    gint64 deadline; // monotonic, in microseconds
};

QString notMounted()
{
    return PlatformText::tr(QStringLiteral("El volumen ya no está montado."),
                            QStringLiteral("The volume is no longer mounted."));
}

// What the user can do about a failed eject, in the interface's language: the system's
// own texts come in the language of its service, which may not be the interface's.
QString describe(const GError *error)
{
    if (error && error->domain == G_IO_ERROR) {
        switch (error->code) {
        case G_IO_ERROR_BUSY:
            return PlatformText::tr(
                QStringLiteral("El volumen sigue ocupado. Cierra los archivos abiertos en él y "
                               "las ventanas de otros programas que muestren sus carpetas, y "
                               "vuelve a intentarlo."),
                QStringLiteral("The volume is still busy. Close the files open on it and other "
                               "programs' windows that show its folders, then try again."));
        case G_IO_ERROR_PERMISSION_DENIED:
            return PlatformText::tr(QStringLiteral("No tienes permiso para expulsar este volumen."),
                                    QStringLiteral("You are not allowed to eject this volume."));
        case G_IO_ERROR_NOT_MOUNTED:
        case G_IO_ERROR_NOT_FOUND:
            return notMounted();
        case G_IO_ERROR_TIMED_OUT:
            return PlatformText::tr(
                QStringLiteral("El volumen no respondió a tiempo. Vuelve a intentarlo."),
                QStringLiteral("The volume did not answer in time. Try again."));
        default:
            break;
        }
    }
    return PlatformText::tr(QStringLiteral("El sistema respondió: %1"),
                            QStringLiteral("The system answered: %1"))
        .arg(error ? QString::fromUtf8(error->message) : QString());
}

// A path GIO gives back: its bytes, losslessly.
QString takePath(char *s)
{
    const QString result = s ? PathCodec::decode(QByteArray(s)) : QString();
    g_free(s);
    return result;
}

QString takeString(char *s)
{
    const QString result = QString::fromUtf8(s);
    g_free(s);
    return result;
}

GMount *findMount(GVolumeMonitor *monitor, const QString &path);
void attempt(EjectRequest *request);

void finish(GObject *source, GAsyncResult *result, gpointer data, bool eject)
{
    std::unique_ptr<EjectRequest> request(static_cast<EjectRequest *>(data));
    GError *error = nullptr;
    const gboolean ok = eject ? g_mount_eject_with_operation_finish(G_MOUNT(source), result, &error)
                              : g_mount_unmount_with_operation_finish(G_MOUNT(source), result,
                                                                      &error);
    const auto freeError = qScopeGuard([&error] {
        if (error)
            g_error_free(error);
    });
    if (!ok && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_BUSY)
        && g_get_monotonic_time() < request->deadline) {
        g_timeout_add(
            retryIntervalMs,
            [](gpointer d) -> gboolean {
                attempt(static_cast<EjectRequest *>(d));
                return G_SOURCE_REMOVE;
            },
            request.release());
        return;
    }
    if (request->completion)
        request->completion(ok ? Status() : Status::failure(describe(error)));
}

// Unmounts, or ejects where the device allows it; takes the request.
void attempt(EjectRequest *request)
{
    GMount *mount = findMount(request->monitor, request->path);
    if (!mount) {
        // Gone since the first try (unmounted by another program): what was asked is done.
        std::unique_ptr<EjectRequest> done(request);
        if (done->completion)
            done->completion(Status());
        return;
    }
    if (g_mount_can_eject(mount)) {
        g_mount_eject_with_operation(
            mount, G_MOUNT_UNMOUNT_NONE, nullptr, nullptr,
            [](GObject *s, GAsyncResult *r, gpointer d) { finish(s, r, d, true); }, request);
    } else {
        g_mount_unmount_with_operation(
            mount, G_MOUNT_UNMOUNT_NONE, nullptr, nullptr,
            [](GObject *s, GAsyncResult *r, gpointer d) { finish(s, r, d, false); }, request);
    }
    g_object_unref(mount);
}

void onChanged(GVolumeMonitor *, GMount *, gpointer self)
{
    Q_EMIT static_cast<GioVolumeSource *>(self)->changed();
}

void onPreUnmount(GVolumeMonitor *, GMount *mount, gpointer self)
{
    GFile *root = g_mount_get_root(mount);
    const QString path = takePath(g_file_get_path(root));
    g_object_unref(root);
    if (!path.isEmpty())
        Q_EMIT static_cast<GioVolumeSource *>(self)->unmounting(PathCodec::toUrl(path));
}

GMount *findMount(GVolumeMonitor *monitor, const QString &path)
{
    GMount *found = nullptr;
    GList *mounts = g_volume_monitor_get_mounts(monitor);
    for (GList *l = mounts; l; l = l->next) {
        GMount *mount = G_MOUNT(l->data);
        GFile *root = g_mount_get_root(mount);
        const QString rootPath = takePath(g_file_get_path(root));
        g_object_unref(root);
        if (!found && rootPath == path)
            found = G_MOUNT(g_object_ref(mount));
    }
    g_list_free_full(mounts, g_object_unref);
    return found;
}

} // namespace

GioVolumeSource::GioVolumeSource()
{
    GVolumeMonitor *monitor = g_volume_monitor_get();
    m_monitor = monitor;
    for (const char *signal : {"mount-added", "mount-removed", "mount-changed"})
        g_signal_connect(monitor, signal, G_CALLBACK(onChanged), this);
    g_signal_connect(monitor, "mount-pre-unmount", G_CALLBACK(onPreUnmount), this);
}

GioVolumeSource::~GioVolumeSource()
{
    auto *monitor = static_cast<GVolumeMonitor *>(m_monitor);
    g_signal_handlers_disconnect_by_data(monitor, this);
    g_object_unref(monitor);
}

QList<MountedVolume> GioVolumeSource::volumes() const
{
    QList<MountedVolume> result;
    // The root file system stands first, like a boot volume: never ejectable.
    const QStorageInfo root = QStorageInfo::root();
    result << MountedVolume{root.name(), PathCodec::toUrl(QStringLiteral("/")), false};

    GList *mounts = g_volume_monitor_get_mounts(static_cast<GVolumeMonitor *>(m_monitor));
    for (GList *l = mounts; l; l = l->next) {
        GMount *mount = G_MOUNT(l->data);
        if (g_mount_is_shadowed(mount))
            continue;
        GFile *rootFile = g_mount_get_root(mount);
        const QString path = takePath(g_file_get_path(rootFile));
        g_object_unref(rootFile);
        if (path.isEmpty() || path == QLatin1String("/"))
            continue; // no local path (gvfs without its FUSE bridge): nothing to open
        MountedVolume volume;
        volume.name = takeString(g_mount_get_name(mount));
        volume.url = PathCodec::toUrl(path);
        volume.isEjectable = g_mount_can_eject(mount) || g_mount_can_unmount(mount);
        result << volume;
    }
    g_list_free_full(mounts, g_object_unref);
    return result;
}

void GioVolumeSource::eject(const QUrl &mountPoint, Completion completion)
{
    const QString path = PathCodec::fromUrl(mountPoint);
    GMount *mount = findMount(static_cast<GVolumeMonitor *>(m_monitor), path);
    if (!mount) {
        if (completion)
            completion(Status::failure(notMounted()));
        return;
    }
    g_object_unref(mount);
    attempt(new EjectRequest(std::move(completion), static_cast<GVolumeMonitor *>(m_monitor), path,
                             g_get_monotonic_time() + busyRetryMs * 1000));
}
