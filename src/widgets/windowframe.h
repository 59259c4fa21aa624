#pragma once

#include <QObject>
#include <QString>

class QTimer;
class QWidget;

// Keeps a top-level window's frame in the user defaults under one key: restores it on
// request, saves it shortly after the user stops moving or resizing the window and
// whenever the window hides or closes. Owned by the window's controller; main thread.
class WindowFrame : public QObject
{
    Q_OBJECT
public:
    WindowFrame(QWidget *window, const QString &key, QObject *parent = nullptr);

    // Gives the window the frame saved by an earlier run; false when there is none.
    bool restore();
    void save();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_window;
    QString m_key;
    QTimer *m_saveTimer;
};
