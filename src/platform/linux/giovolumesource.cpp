#include "platform/linux/giovolumesource.h"

#include "platform/pathcodec.h"

#include <cerrno>

#include <QStorageInfo>

#include <gio/gio.h>

namespace {

struct EjectRequest {
    VolumeSource::Completion completion;
};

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

void finish(GObject *source, GAsyncResult *result, gpointer data, bool eject)
{
    std::unique_ptr<EjectRequest> request(static_cast<EjectRequest *>(data));
    GError *error = nullptr;
    const gboolean ok = eject ? g_mount_eject_with_operation_finish(G_MOUNT(source), result, &error)
                              : g_mount_unmount_with_operation_finish(G_MOUNT(source), result,
                                                                      &error);
    Status status;
    if (!ok) {
        status = Status::failure(error ? QString::fromUtf8(error->message) : QString());
        if (error)
            g_error_free(error);
    }
    if (request->completion)
        request->completion(status);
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
    GMount *mount = findMount(static_cast<GVolumeMonitor *>(m_monitor),
                              PathCodec::fromUrl(mountPoint));
    if (!mount) {
        if (completion)
            completion(Status::failure(errnoDescription(ENOENT)));
        return;
    }
    auto *request = new EjectRequest{std::move(completion)};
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
