#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// The system clipboard as far as files are concerned. Main thread.
class Clipboard : public QObject
{
    Q_OBJECT
public:
    // The installed clipboard: the desktop's own unless a test installed another.
    static Clipboard &system();
    // Installs another clipboard (tests); nullptr goes back to the desktop's. Not owned.
    static void setSystem(Clipboard *clipboard);

    // Replaces the contents with these URLs as a file list, marked as cut or copied in
    // the forms other Linux file managers read.
    virtual void writeFiles(const QList<QUrl> &urls, bool cut) = 0;
    // The file URLs on the clipboard, whoever put them there; other URLs are left out.
    virtual QList<QUrl> fileURLs() const = 0;
    // Rises with every change of the contents, by this process or any other.
    virtual int changeCount() const = 0;

protected:
    using QObject::QObject;
};
