#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QToolButton;
class TabBarView;
class TabItemView;

// What the strip reports to its pane (the pane is the one implementer). Main thread.
class TabBarViewDelegate
{
public:
    virtual ~TabBarViewDelegate() = default;
    virtual void tabBarDidSelectTab(TabBarView *tabBar, int index) = 0;
    virtual void closeTab(int index) = 0;
    virtual void newTab() = 0;
    virtual void tabBarDidReceiveDraggedTab(TabBarView *tabBar, const QString &payload) = 0;
};

// The tab strip above a pane's views: one tile per tab, close buttons while there is more
// than one tab, a "+" button, and tab drags within the pane and to its partner pane. The
// strip holds no tab state; the pane pushes titles and the active index into it. Tiles
// are reused across updates, and surplus tiles are deleted later, because an update can
// come while a tile is handling its own mouse press. Main thread.
class TabBarView : public QWidget
{
    Q_OBJECT
public:
    static constexpr const char *paneTabType = "com.talvorandix.pane-tab";
    static constexpr int stripHeight = 28;

    explicit TabBarView(QWidget *parent = nullptr);
    ~TabBarView() override;

    void setDelegate(TabBarViewDelegate *delegate) { m_delegate = delegate; }
    void setPaneID(const QString &paneID) { m_paneID = paneID; }
    QString paneID() const { return m_paneID; }

    using QWidget::update;
    // Rebuilds the tiles: one per title, the one at selectedIndex highlighted.
    void update(const QStringList &titles, int selectedIndex);

    int count() const;
    // The tile of a tab, for tests and accessibility; nothing when out of range.
    QWidget *tabWidget(int index) const;
    QToolButton *addButton() const { return m_addButton; }
    bool isTabSelected(int index) const;
    bool isTabClosable(int index) const;

    // "paneID|index".
    static QString payload(const QString &paneID, int index);
    // The source pane's identifier and the index, or nothing when the payload is not of
    // the strict form: an identifier, "|", then an optionally signed decimal integer.
    struct ParsedPayload {
        QString paneID;
        qint64 index = 0;
    };
    static std::optional<ParsedPayload> parsePayload(const QString &payload);

Q_SIGNALS:
    // A tab drag has begun with this payload.
    void tabDragStarted(const QString &payload);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    friend class TabItemView;
    void tabPressed(int index);
    void tabCloseClicked(int index);
    void tabDragged(int index, const QPixmap &image, const QPoint &hotSpot);
    void startDrag(int index, const QPixmap &image, const QPoint &hotSpot);

    TabBarViewDelegate *m_delegate = nullptr;
    QString m_paneID;
    QHBoxLayout *m_stack = nullptr;
    QToolButton *m_addButton = nullptr;
    QList<QPointer<TabItemView>> m_tiles;
};
