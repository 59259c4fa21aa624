#pragma once

#include "platform/backgroundwork.h"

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
// The file is read, and its text document built, on a worker; the window shows once
// that is done and is kept in a class-wide list until it closes or the application
// quits. Each mode has its own view and document, built once on a worker, so a switch
// lays nothing out again; no document has more than a few thousand short blocks,
// whatever the file holds. Main thread.
class InternalViewerWindowController : public QObject
{
    Q_OBJECT
public:
    enum class Mode { text = 0, hex = 1 };

    // Opens a viewer for a regular file (links followed); beeps for anything else.
    // Returns at once; the window shows when the file is read.
    static void show(const QUrl &url);

    // The viewers whose windows are open.
    static const std::vector<std::unique_ptr<InternalViewerWindowController>> &viewers();
    // Closes and frees every viewer, and drops the reads still running; done when the
    // application quits.
    static void closeAll();

    ~InternalViewerWindowController() override;

    QWidget *window() const { return m_window.get(); }
    // The view of the selected mode.
    QPlainTextEdit *textView() const;
    QLabel *infoLabel() const { return m_infoLabel; }
    QAbstractButton *textButton() const { return m_textButton; }
    QAbstractButton *hexButton() const { return m_hexButton; }
    // True once the file is read and the text is in its view.
    bool isLoaded() const { return m_loaded; }
    const QByteArray &data() const { return m_data; }
    bool truncated() const { return m_truncated; }
    Mode mode() const;
    // True once the selected mode's content is in its view (not a build in progress).
    bool isShowingMode() const;
    // True while a document is being built on a worker.
    bool isBuilding() const;

Q_SIGNALS:
    void loaded();
    void modeShown();

private:
    using Document = std::shared_ptr<QTextDocument>;
    explicit InternalViewerWindowController(const QUrl &url);
    void startRead();
    void buildContent();
    void setData(QByteArray data, bool truncated, Document document);
    void adopt(Mode mode, Document document);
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
    // Each mode's document once built; their views show them while the window lives.
    std::array<Document, 2> m_documents{};
    // The read (with the text's document), then each mode's build: told to stop when the
    // viewer goes.
    std::array<std::unique_ptr<BackgroundWork>, 2> m_builds;
};
