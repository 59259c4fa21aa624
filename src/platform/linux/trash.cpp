#include "platform/trash.h"

#include <QFile>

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
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            return Status::failure(errnoDescription(errno));
        QFile file(path);
        if (!file.moveToTrash())
            return Status::failure(file.errorString());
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
