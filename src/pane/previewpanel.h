#pragma once

#include <QPointer>
#include <QUrl>
#include <QWidget>

class FilePaneViewController;
class PreviewWidget;
class QLabel;
class QToolButton;

// The floating preview of a pane's selected items, shown and hidden with Space. One per
// process, made on first use and kept; the pane that last showed it controls it, and
// every key typed in it goes through that pane's key map first. Main thread.
class PreviewPanel : public QWidget
{
    Q_OBJECT
public:
    static PreviewPanel &shared();
    static bool exists();

    // Shows the panel for the pane's selection, or hides it when it shows that pane's.
    void toggle(FilePaneViewController *pane);
    // Reads the controlling pane's selection again.
    void reloadData();

    FilePaneViewController *controller() const { return m_pane; }
    // The controlling pane's selected items, read afresh on every call.
    int numberOfPreviewItems() const;
    // Empty when index is out of range.
    QUrl previewItem(int index) const;
    int currentIndex() const { return m_index; }
    void setCurrentIndex(int index);
    PreviewWidget *previewWidget() const { return m_preview; }

protected:
    bool event(QEvent *event) override;

private:
    PreviewPanel();
    void handleKey(QKeyEvent *event);
    void showCurrent();

    QPointer<FilePaneViewController> m_pane;
    int m_index = 0;
    bool m_placed = false;
    PreviewWidget *m_preview;
    QLabel *m_counter;
    QToolButton *m_previous;
    QToolButton *m_next;
};
