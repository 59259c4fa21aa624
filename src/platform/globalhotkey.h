#pragma once

#include "platform/result.h"

#include <QObject>

#include <memory>

// One system-wide key combination that reaches this process whichever window has the
// keyboard. The X11 implementation grabs the key on the root window through Qt's xcb
// connection (with every Caps Lock / Num Lock variant); elsewhere it is unavailable.
// Main thread.
class GlobalHotKey : public QObject
{
    Q_OBJECT
public:
    // The system's implementation for the running platform.
    static std::unique_ptr<GlobalHotKey> create();

    // Whether this session can grab keys at all (false on Wayland or without X).
    virtual bool isAvailable() const = 0;
    // Why a registration failed: one of these as the error text.
    static constexpr const char *unavailable = "unavailable"; // no global keys here
    static constexpr const char *noSuchKey = "no-such-key"; // not on this keyboard map
    static constexpr const char *taken = "taken"; // another client holds it

    // Replaces any earlier registration. Fails, and then holds nothing, when the platform
    // has no global keys, the keyboard lacks the key or another client holds the
    // combination.
    virtual Status registerKey(int qtKey, Qt::KeyboardModifiers modifiers) = 0;
    virtual void unregisterKey() = 0;

Q_SIGNALS:
    // Queued: emitted from the event loop after the press, never inside event dispatch.
    void pressed();
};
