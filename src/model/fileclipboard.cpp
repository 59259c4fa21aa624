/*
 * Pairs what is written to the system clipboard with its change count, so that a later paste can
 * tell whether the cut files are still the ones there.
 */
#include "model/fileclipboard.h"

#include "platform/clipboard.h"
#include "platform/notificationcenter.h"

FileClipboard &FileClipboard::shared()
{
    static FileClipboard *clipboard = new FileClipboard;
    return *clipboard;
}

void FileClipboard::store(const QList<QUrl> &urls, bool cut)
{
    if (urls.isEmpty())
        return;
    Clipboard &system = Clipboard::system();
    system.writeFiles(urls, cut);
    m_changeCount = system.changeCount();
    m_urls = urls;
    m_isCut = cut;
    NotificationCenter::shared().post(QLatin1String(changed));
}

std::optional<FileClipboard::Paste> FileClipboard::pasteContents() const
{
    const Clipboard &system = Clipboard::system();
    QList<QUrl> urls = system.fileURLs();
    if (urls.isEmpty())
        return std::nullopt;
    // m_isCut stays set when something else replaces the clipboard, so the count has to match too
    // before the paste may move.
    return Paste{std::move(urls), m_isCut && system.changeCount() == m_changeCount};
}

void FileClipboard::clearCut()
{
    if (!m_isCut)
        return;
    m_isCut = false;
    m_urls.clear();
    NotificationCenter::shared().post(QLatin1String(changed));
}
