#include "platform/trash.h"

#include "platform/pathcodec.h"

#include <gio/gio.h>

#include <atomic>
#include <cerrno>
#include <sys/stat.h>

namespace {

class DesktopTrash : public Trash
{
public:
    Status moveToTrash(const QString &path) override
    {
        // Qt's own message for a missing item says little; the system's says it all.
        struct stat st;
        const QByteArray native = PathCodec::encode(path);
        if (::lstat(native.constData(), &st) != 0)
            return Status::failure(errnoDescription(errno));
        GFile *file = g_file_new_for_path(native.constData());
        GError *error = nullptr;
        const bool trashed = g_file_trash(file, nullptr, &error);
        g_object_unref(file);
        if (!trashed) {
            const QString text = QString::fromUtf8(error->message);
            g_error_free(error);
            return Status::failure(text);
        }
        return {};
    }
};

std::atomic<Trash *> installed{nullptr};

} // namespace

Trash &Trash::shared()
{
    if (Trash *t = installed.load())
        return *t;
    static DesktopTrash desktop;
    return desktop;
}

void Trash::setShared(Trash *trash)
{
    installed.store(trash);
}
