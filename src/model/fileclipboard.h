#pragma once

#include <QList>
#include <QUrl>

#include <optional>

// Copy, Cut and Paste of files through the system clipboard, plus what the clipboard
// cannot hold: whether the files this application put there were cut. A paste moves
// only while the clipboard still holds exactly what was cut here. One shared instance;
// main thread.
class FileClipboard
{
public:
    static constexpr const char *changed = "Talvorandix.clipboardChanged";

    struct Paste {
        QList<QUrl> urls;
        bool move = false;
    };

    static FileClipboard &shared();

    // Puts the URLs on the clipboard; an empty list changes nothing.
    void store(const QList<QUrl> &urls, bool cut);
    // The file URLs on the clipboard now, whoever put them there; nothing without any.
    std::optional<Paste> pasteContents() const;
    // Ends the cut state once a paste has moved the items.
    void clearCut();

    bool isCut() const { return m_isCut; }
    QList<QUrl> urls() const { return m_urls; }
    // Cut here and not yet moved; such items are shown dimmed.
    bool isWaitingToMove(const QUrl &url) const { return m_isCut && m_urls.contains(url); }

private:
    FileClipboard() = default;

    bool m_isCut = false;
    QList<QUrl> m_urls;
    int m_changeCount = -1; // the clipboard's count right after our last write
};
