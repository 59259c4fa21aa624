#include "widgets/popupescape.h"

#include <QApplication>
#include <QKeyEvent>

namespace PopupEscape {

namespace {

// Qt offers one key as a shortcut to several receivers before the press itself is
// delivered; the first offer comes while the pop-up is still open, the press after it
// closed. Only the first offer of each key counts.
class Watcher : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ShortcutOverride) {
            const auto *key = static_cast<const QKeyEvent *>(event);
            if (m_firstOffer && key->key() == Qt::Key_Escape)
                m_popupWasOpen = QApplication::activePopupWidget() != nullptr;
            m_firstOffer = false;
        } else if (event->type() == QEvent::KeyPress) {
            m_firstOffer = true;
        }
        return QObject::eventFilter(watched, event);
    }

    bool closedPopup(const QKeyEvent *press) const
    {
        return press->key() == Qt::Key_Escape && m_popupWasOpen;
    }

private:
    bool m_firstOffer = true;
    bool m_popupWasOpen = false;
};

Watcher *&watcher()
{
    static Watcher *w = nullptr;
    return w;
}

} // namespace

void install()
{
    if (watcher() || !qApp)
        return;
    watcher() = new Watcher;
    watcher()->setParent(qApp);
    qApp->installEventFilter(watcher());
}

bool closedPopup(const QKeyEvent *press)
{
    return watcher() && watcher()->closedPopup(press);
}

} // namespace PopupEscape
