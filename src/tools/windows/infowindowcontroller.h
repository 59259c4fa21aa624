#pragma once

#include "model/fileitem.h"

#include <QDateTime>
#include <QMetaObject>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QGridLayout;
class QLabel;
class QWidget;

// A small window of facts about one item: icon, name, kind, size, dates, permissions
// and path. A folder's size fills in when the folder-size cache's walk finishes. Each
// window is kept in a class-wide list until it closes or the application quits. Main
// thread.
class InfoWindowController : public QObject
{
    Q_OBJECT
public:
    // Makes, keeps and shows one window for the item.
    static InfoWindowController *show(const FileItem &item);

    static const std::vector<std::unique_ptr<InfoWindowController>> &windows();
    // Closes and frees every information window; done when the application quits.
    static void closeAll();

    ~InfoWindowController() override;

    QWidget *window() const { return m_window.get(); }
    // The value shown in the row with this caption ("Size:"), or a null string.
    QString value(const QString &caption) const;
    QStringList captions() const;

    // What the item's metadata reads as in the window; separate for tests.
    struct Facts {
        std::optional<QDateTime> created; // none where the file system keeps no birth time
        std::optional<uint> permissions; // the mode's permission bits, setuid and friends included
        QString owner; // empty when the account has no name
    };
    static Facts readFacts(const QString &path);
    static QString permissionsText(const Facts &facts);
    static QString sizeText(const FileItem &item);

private:
    explicit InfoWindowController(const FileItem &item);
    void buildContent();
    void addRow(const QString &caption, const QString &value, bool wraps = false);
    bool eventFilter(QObject *watched, QEvent *event) override;

    FileItem m_item;
    std::unique_ptr<QWidget> m_window;
    QGridLayout *m_grid = nullptr;
    int m_rowCount = 0;
    QLabel *m_sizeLabel = nullptr;
    QMetaObject::Connection m_sizeObserver;
};
