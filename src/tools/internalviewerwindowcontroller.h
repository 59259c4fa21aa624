#pragma once

#include <QByteArray>
#include <QObject>
#include <QUrl>

#include <memory>
#include <vector>

class QAbstractButton;
class QLabel;
class QPlainTextEdit;
class QWidget;

// The built-in read-only viewer of the beginning of a file, as text or as a hex dump.
// Each window is kept in a class-wide list until it closes; its file is read on a
// worker and shown when the bytes arrive. Main thread.
class InternalViewerWindowController : public QObject
{
    Q_OBJECT
public:
    // Opens a viewer for a regular file (links followed); beeps for anything else.
    // Returns at once; the window shows its content when the read is done.
    static void show(const QUrl &url);

    static const std::vector<std::unique_ptr<InternalViewerWindowController>> &viewers();

    ~InternalViewerWindowController() override;

    QWidget *window() const { return m_window.get(); }
    QPlainTextEdit *textView() const { return m_textView; }
    QLabel *infoLabel() const { return m_infoLabel; }
    QAbstractButton *textButton() const { return m_textButton; }
    QAbstractButton *hexButton() const { return m_hexButton; }
    bool isLoaded() const { return m_loaded; }
    const QByteArray &data() const { return m_data; }
    bool truncated() const { return m_truncated; }

Q_SIGNALS:
    void loaded();

private:
    explicit InternalViewerWindowController(const QUrl &url);
    void buildContent();
    void setData(QByteArray data, bool truncated);
    void showText();
    void showHex();
    void modeChanged();
    bool eventFilter(QObject *watched, QEvent *event) override;

    QUrl m_url;
    QByteArray m_data;
    bool m_truncated = false;
    bool m_loaded = false;
    std::unique_ptr<QWidget> m_window;
    QPlainTextEdit *m_textView = nullptr;
    QLabel *m_infoLabel = nullptr;
    QAbstractButton *m_textButton = nullptr;
    QAbstractButton *m_hexButton = nullptr;
};
