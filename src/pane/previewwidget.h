#pragma once

#include "platform/backgroundwork.h"

#include <QImage>
#include <QUrl>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QStackedLayout;

// A preview of one file: images and SVG drawings scaled to fit, the head of a text file,
// the first page of a PDF, and for anything else a card with the file's icon, name, size
// and date. Files are read on a worker thread, so a large file never freezes the window,
// through a MediumFile, so a share that hangs holds neither the window nor the
// application's end; only the latest request is shown. Main thread.
class PreviewWidget : public QWidget
{
    Q_OBJECT
public:
    enum class Kind { none, image, text, card };

    explicit PreviewWidget(QWidget *parent = nullptr);

    void setItem(const QUrl &url);
    void clear();
    QUrl item() const { return m_url; }
    // What is shown once loaded() has been emitted for the current item.
    Kind kind() const { return m_kind; }
    QString cardName() const;

Q_SIGNALS:
    void loaded();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Content;
    // Any thread.
    static Content read(const QString &path, const CancelToken &token);
    void present(const Content &content);
    void showCard();
    void updateImage();

    QUrl m_url;
    Kind m_kind = Kind::none;
    BackgroundWork m_read{this};
    QImage m_image;
    QStackedLayout *m_stack;
    QLabel *m_imageLabel;
    QPlainTextEdit *m_text;
    QWidget *m_card;
    QLabel *m_cardIcon;
    QLabel *m_cardName;
    QLabel *m_cardDetails;
};
