#pragma once

#include "platform/globalhotkey.h"

#include <QAbstractNativeEventFilter>
#include <QList>

#include <cstdint>

// A passive key grab on the root window through Qt's xcb connection. Grabs every
// variant of the combination with Caps Lock and Num Lock, so the key works whatever the
// lock keys' state. Main thread.
class X11GlobalHotKey : public GlobalHotKey, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    X11GlobalHotKey();
    ~X11GlobalHotKey() override;

    bool isAvailable() const override;
    Status registerKey(int qtKey, Qt::KeyboardModifiers modifiers) override;
    void unregisterKey() override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    QList<uint16_t> lockVariants() const;

    QList<uint8_t> m_keycodes; // every keycode that produces the keysym
    uint16_t m_modifiers = 0;
    uint16_t m_numLockMask = 0;
    bool m_registered = false;
};
