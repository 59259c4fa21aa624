#pragma once

#include "platform/clipboard.h"

// A clipboard in memory for tests: install it with Clipboard::setSystem(&fake), then play
// the other application with copyFilesElsewhere() and copyTextElsewhere().
class FakeClipboard : public Clipboard
{
public:
    void writeFiles(const QList<QUrl> &urls, bool cut) override
    {
        m_urls = urls;
        lastWriteWasCut = cut;
        ++m_count;
    }
    QList<QUrl> fileURLs() const override
    {
        QList<QUrl> out;
        for (const QUrl &url : m_urls) {
            if (url.isLocalFile())
                out << url;
        }
        return out;
    }
    int changeCount() const override { return m_count; }

    void copyFilesElsewhere(const QList<QUrl> &urls)
    {
        m_urls = urls;
        ++m_count;
    }
    void copyTextElsewhere()
    {
        m_urls.clear();
        ++m_count;
    }

    bool lastWriteWasCut = false;

private:
    QList<QUrl> m_urls;
    int m_count = 0;
};
