#include "sftp/sftpquit.h"

#include "sftp/sftpclient.h"
#include "sftp/sftpmessages.h"
#include "sftp/sshwatchdog.h"
#include "sftp/sshworker.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace {

class QuitRequests : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit
            && !SFTPQuit::mayQuitNow([] { QCoreApplication::quit(); })) {
            event->ignore();
            return true;
        }
        return false;
    }
};

// The window that says what quit waits for; it polls until the commits have ended.
class QuitWait : public QWidget
{
public:
    QuitWait() : QWidget(nullptr, Qt::Window)
    {
        setAttribute(Qt::WA_DeleteOnClose, false);
        setWindowTitle(QStringLiteral("Talvorandix"));
        m_label = new QLabel(this);
        m_label->setWordWrap(true);
        m_label->setMinimumWidth(380);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(20, 16, 20, 16);
        layout->addWidget(m_label);
        connect(&m_poll, &QTimer::timeout, this, &QuitWait::poll);
        m_poll.start(100);
    }

    void show(const QStringList &commits, std::function<void()> quit)
    {
        m_quit = std::move(quit);
        m_label->setText(SFTPMessages::quitWaitsFor(commits));
        QWidget::show();
        raise();
    }

private:
    void poll()
    {
        const QStringList out = SFTPClient::commitsOut();
        if (!out.isEmpty()) {
            m_label->setText(SFTPMessages::quitWaitsFor(out));
            return;
        }
        m_poll.stop();
        hide();
        deleteLater();
        QTimer::singleShot(0, QCoreApplication::instance(), m_quit);
    }

    QLabel *m_label = nullptr;
    QTimer m_poll;
    std::function<void()> m_quit;
};

QPointer<QuitWait> &waiting()
{
    static QPointer<QuitWait> w;
    return w;
}

} // namespace

namespace SFTPQuit {

void install()
{
    QCoreApplication *app = QCoreApplication::instance();
    app->installEventFilter(new QuitRequests(app));
}

bool mayQuitNow(const std::function<void()> &quit)
{
    // Connections are cut only once quit is under way (endThreads): a quit that another
    // window refuses leaves them as they were.
    if (SFTPClient::commitsOut().isEmpty())
        return true;
    // While quit waits, no other call goes on and no other commit begins.
    SSHWatchdog::abortAll();
    const QStringList out = SFTPClient::commitsOut();
    if (out.isEmpty())
        return true;
    if (!waiting())
        waiting() = new QuitWait;
    waiting()->show(out, quit);
    return false;
}

void endThreads()
{
    SSHWatchdog::abortAll();
    SSHWorker::endAll();
    delete waiting();
}

} // namespace SFTPQuit
