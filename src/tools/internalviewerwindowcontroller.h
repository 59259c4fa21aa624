#pragma once

#include <QByteArray>
#include <QObject>
#include <QUrl>

#include <array>
#include <memory>
#include <vector>

class QAbstractButton;
class QLabel;
class QPlainTextEdit;
class QStackedWidget;
class QTextDocument;
class QWidget;
class ViewerTextView;

// The built-in read-only viewer of the beginning of a file, as text or as a hex dump.
// Each window is kept in a class-wide list until it closes or the application quits.
// The file is read, and each mode's document built, on a worker; each mode has its own
// view, so a switch lays nothing out again, and no view lays out more than a short block
// at a time, whatever the file holds. Main thread.
class InternalViewerWindowController : public QObject
{
    Q_OBJECT
public:
    enum class Mode { text = 0, hex = 1 };

    // Opens a viewer for a regular file (links followed); beeps for anything else.
    // Returns at once; the window shows its content when the read is done.
    static void show(const QUrl &url);

    static const std::vector<std::unique_ptr<InternalViewerWindowController>> &viewers();
    // Closes and frees every viewer; done when the application quits.
    static void closeAll();

    ~InternalViewerWindowController() override;

    QWidget *window() const { return m_window.get(); }
    // The view of the selected mode.
    QPlainTextEdit *textView() const;
    QLabel *infoLabel() const { return m_infoLabel; }
    QAbstractButton *textButton() const { return m_textButton; }
    QAbstractButton *hexButton() const { return m_hexButton; }
    // True once the file is read and the first mode's content is in the view.
    bool isLoaded() const { return m_loaded; }
    const QByteArray &data() const { return m_data; }
    bool truncated() const { return m_truncated; }
    Mode mode() const;
    // True once the selected mode's content is in its view (not a build in progress).
    bool isShowingMode() const;

Q_SIGNALS:
    void loaded();
    void modeShown();

private:
    explicit InternalViewerWindowController(const QUrl &url);
    void buildContent();
    void setData(QByteArray data, bool truncated, qint64 fileSize, Mode mode,
                 QTextDocument *document);
    void adopt(Mode mode, QTextDocument *document);
    void requestDocument(Mode mode);
    void showText();
    void showHex();
    void modeChanged();
    bool eventFilter(QObject *watched, QEvent *event) override;

    QUrl m_url;
    QByteArray m_data;
    bool m_truncated = false;
    bool m_loaded = false;
    std::unique_ptr<QWidget> m_window;
    QStackedWidget *m_stack = nullptr;
    std::array<ViewerTextView *, 2> m_views{}; // by mode
    QLabel *m_infoLabel = nullptr;
    QAbstractButton *m_textButton = nullptr;
    QAbstractButton *m_hexButton = nullptr;
    // Each mode's document once built (children of this controller).
    std::array<QTextDocument *, 2> m_documents{};
    std::array<bool, 2> m_building{};
};
