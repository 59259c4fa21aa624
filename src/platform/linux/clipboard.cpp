#include "platform/clipboard.h"

#include "platform/pathcodec.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace {

// Other file managers tell a cut from a copy by these.
constexpr const char *gnomeCopiedFilesType = "x-special/gnome-copied-files";
constexpr const char *uriListType = "text/uri-list";
constexpr const char *kdeCutSelectionType = "application/x-kde-cutselection";

// QClipboard on X11 or Wayland. The change count follows the clipboard's change signal,
// which fires for this process's writes and for every other owner's.
class DesktopClipboard : public Clipboard
{
public:
    DesktopClipboard()
    {
        if (QClipboard *c = QGuiApplication::clipboard()) {
            connect(c, &QClipboard::changed, this, [this](QClipboard::Mode mode) {
                if (mode == QClipboard::Clipboard && !m_writing)
                    ++m_count;
            });
        }
    }

    void writeFiles(const QList<QUrl> &urls, bool cut) override
    {
        QClipboard *c = QGuiApplication::clipboard();
        if (!c)
            return;
        auto *data = new QMimeData;
        // Both lists carry each local item's exact bytes, percent-encoded; the plain text
        // is for people and shows raw bytes of a name as U+FFFD.
        QByteArray uriList;
        QByteArray gnome = cut ? "cut" : "copy";
        QStringList paths;
        for (const QUrl &url : urls) {
            const QString path = url.isLocalFile() ? PathCodec::fromUrl(url) : QString();
            const QByteArray uri = path.isEmpty() ? url.toEncoded() : PathCodec::toUriBytes(path);
            uriList += uri + "\r\n";
            gnome += '\n' + uri;
            paths << (path.isEmpty() ? url.toString() : PathCodec::displayName(path));
        }
        data->setData(QLatin1String(uriListType), uriList);
        data->setData(QLatin1String(gnomeCopiedFilesType), gnome);
        data->setData(QLatin1String(kdeCutSelectionType), cut ? "1" : "0");
        data->setText(paths.join(QLatin1Char('\n')));
        // Our own write is one change, however many signals the platform sends for it.
        m_writing = true;
        c->setMimeData(data, QClipboard::Clipboard);
        m_writing = false;
        ++m_count;
    }

    QList<QUrl> fileURLs() const override
    {
        QList<QUrl> out;
        const QClipboard *c = QGuiApplication::clipboard();
        const QMimeData *data = c ? c->mimeData(QClipboard::Clipboard) : nullptr;
        if (!data || !data->hasUrls())
            return out;
        // Made again from the bytes, so that an item named by another program compares
        // equal to the same item listed here.
        for (const QUrl &url : data->urls()) {
            const QString path = PathCodec::fromUrl(url);
            if (!path.isEmpty())
                out.append(PathCodec::toUrl(path));
        }
        return out;
    }

    int changeCount() const override { return m_count; }

private:
    int m_count = 0;
    bool m_writing = false;
};

} // namespace

Clipboard *makeDesktopClipboard()
{
    return new DesktopClipboard;
}
