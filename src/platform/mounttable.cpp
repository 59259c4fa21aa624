#include "platform/mounttable.h"

#include <QList>
#include <QScopeGuard>

#include <fcntl.h>
#include <unistd.h>

namespace MountTable {

namespace {

// Mount points in the table escape space, tab, new line and backslash as octal.
QByteArray unescape(const QByteArray &field)
{
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field.at(i) == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int c = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(char(c));
                i += 3;
                continue;
            }
        }
        out.append(field.at(i));
    }
    return out;
}

QByteArray readTable()
{
    const int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    QByteArray bytes;
    char buffer[16384];
    while (bytes.size() < (8 << 20)) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        bytes.append(buffer, qsizetype(n));
    }
    return bytes;
}

bool holds(const QByteArray &point, const QByteArray &path)
{
    if (point == "/")
        return path.startsWith('/');
    return path == point || (path.startsWith(point) && path.at(point.size()) == '/');
}

} // namespace

Mount mountOf(const QByteArray &path)
{
    Mount best;
    for (const QByteArray &line : readTable().split('\n')) {
        // id parent major:minor root point options [optional...] - type source super
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype dash = fields.indexOf("-");
        if (fields.size() < 5 || dash < 0 || dash + 1 >= fields.size())
            continue;
        QByteArray point = unescape(fields.at(4));
        // Later lines mount over earlier ones: the last of the longest wins.
        if (holds(point, path) && point.size() >= best.point.size())
            best = {std::move(point), fields.at(dash + 1), fields.at(2)};
    }
    return best;
}

} // namespace MountTable
